// Font building (FreeType, once per font at start-up, into one atlas per font)
// and text printing as glyph quads in the frame's batch. Main thread only.
#include "render/font.h"

#include <GL/gl.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "render/batch.h"

// Zeroed until font_init builds them, so their texture and atlas sizes start at 0.
FontFace font_large;
FontFace font_medium;
FontFace font_small;

namespace {

// The Czech letters of Windows-1250 that differ from Latin-1, and the
// Latin Extended-A code points their glyphs are stored at.
struct CodePageLetter {
    unsigned char byte;
    uint16_t code;
};

// Searched linearly by font_char_code; a byte not listed prints as its own value.
const CodePageLetter cp1250_letters[] = {
    {138, 352}, {141, 356}, {142, 381}, {154, 353}, {157, 357}, {158, 382},
    {200, 268}, {204, 282}, {207, 270}, {210, 327}, {216, 344}, {217, 366},
    {232, 269}, {236, 283}, {239, 271}, {242, 328}, {248, 345}, {249, 367},
};

// FreeType objects live only while a font is being built.
struct FreeTypeSession {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // The face is done before the library it came from; either stays null if its call never
    // succeeded.
    ~FreeTypeSession()
    {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

}  // namespace

// Doubles from 1: n = 300 gives 512, n = 512 gives 512, and n of 1 or less gives 1.
int font_texture_side(int n)
{
    int side = 1;
    while (side < n)
        side <<= 1;
    return side;
}

void font_atlas_start(FontAtlas *atlas)
{
    atlas->width = FONT_ATLAS_WIDTH;
    atlas->height = 1;  // row 0 stays clear
    // One row of two-byte texels; the pen at (1, 1) leaves a clear column and row before the first
    // glyph.
    atlas->texels.assign(static_cast<size_t>(atlas->width) * 2, 0);
    atlas->pen_x = 1;
    atlas->pen_y = 1;
    atlas->row_height = 0;
}

void font_atlas_add(FontAtlas *atlas, const unsigned char *bitmap, int width, int rows, int pitch,
                    FontGlyph *glyph)
{
    // No glyph of a sensible size is wider than the atlas; one that is is
    // cut to it rather than written past the row.
    if (width > atlas->width - 2)
        width = atlas->width - 2;
    // A glyph plus its clear column that would pass the right edge opens a row below the row's
    // tallest glyph and one clear row: at pen_x 1000, width 30 needs 1031 > 1024.
    if (atlas->pen_x + width + 1 > atlas->width) {
        atlas->pen_y += atlas->row_height + 1;
        atlas->pen_x = 1;
        atlas->row_height = 0;
    }
    // Room for the glyph and a clear row under it, with new texels zero: pen_y 1 and 20 rows make
    // the height 22.
    const int32_t needed = atlas->pen_y + rows + 1;
    if (needed > atlas->height) {
        atlas->texels.resize(static_cast<size_t>(atlas->width) * needed * 2, 0);
        atlas->height = needed;
    }
    for (int j = 0; j < rows; j++) {
        // Rows are written top first; with a negative pitch, row j is read from stored row rows -
        // 1 - j.
        const unsigned char *row =
            bitmap + (pitch >= 0 ? static_cast<ptrdiff_t>(j) * pitch
                                 : static_cast<ptrdiff_t>(rows - 1 - j) * -pitch);
        const size_t first = static_cast<size_t>(atlas->pen_y + j) * atlas->width + atlas->pen_x;
        unsigned char *texel = &atlas->texels[first * 2];
        for (int i = 0; i < width; i++, texel += 2)
            texel[0] = texel[1] = row[i];
    }
    glyph->width = static_cast<uint16_t>(width);
    glyph->rows = static_cast<uint16_t>(rows);
    glyph->atlas_x = static_cast<uint16_t>(atlas->pen_x);
    glyph->atlas_y = static_cast<uint16_t>(atlas->pen_y);
    // The next glyph starts after one clear column; row_height keeps the row's tallest glyph for
    // the next break.
    atlas->pen_x += width + 1;
    if (rows > atlas->row_height)
        atlas->row_height = rows;
}

void font_atlas_upload(FontAtlas *atlas, FontFace *face)
{
    // Rounded up to a power of two with the new rows clear; print_layout divides texel rows by
    // this height.
    const int32_t height = font_texture_side(atlas->height);
    atlas->texels.resize(static_cast<size_t>(atlas->width) * height * 2, 0);
    atlas->height = height;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    GLint old_alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &old_alignment);
    // Texel rows are packed without padding; the previous alignment is restored after the upload
    // so other uploads see it unchanged.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, atlas->width, height, 0,
                 GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, atlas->texels.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, old_alignment);
    face->texture = texture;
    face->atlas_width = atlas->width;
    face->atlas_height = height;
}

// Renders character code c of the open face into the atlas and the face's
// glyph table. Returns the glyph's advance in whole pixels.
static int font_make_glyph(FT_Face face, unsigned c, FontAtlas *atlas, FontGlyph *glyph)
{
    // c is looked up in the face's selected character map; a code it lacks gets glyph index 0.
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_DEFAULT))
        throw std::runtime_error("FT_Load_Glyph failed");
    FT_Glyph ft_glyph;
    if (FT_Get_Glyph(face->glyph, &ft_glyph))
        throw std::runtime_error("FT_Get_Glyph failed");
    // With destroy set, ft_glyph becomes the bitmap glyph in place.
    if (FT_Glyph_To_Bitmap(&ft_glyph, FT_RENDER_MODE_NORMAL, nullptr, 1)) {
        FT_Done_Glyph(ft_glyph);
        throw std::runtime_error("FT_Glyph_To_Bitmap failed");
    }
    const FT_BitmapGlyph bitmap_glyph = reinterpret_cast<FT_BitmapGlyph>(ft_glyph);
    const FT_Bitmap &bitmap = bitmap_glyph->bitmap;
    // The 26.6 advance in whole pixels; an arithmetic shift floors it.
    const int advance = static_cast<int>(face->glyph->advance.x >> 6);
    font_atlas_add(atlas, bitmap.buffer, static_cast<int>(bitmap.width),
                   static_cast<int>(bitmap.rows), bitmap.pitch, glyph);
    glyph->left = static_cast<int16_t>(bitmap_glyph->left);
    glyph->top = static_cast<int16_t>(bitmap_glyph->top);
    FT_Done_Glyph(ft_glyph);
    return advance;
}

void font_release(FontFace *face)
{
    if (face->texture)
        glDeleteTextures(1, &face->texture);
    // Zeroed after the texture is deleted, so a second release deletes nothing and the face is
    // left with a zero-sized atlas.
    memset(face, 0, sizeof *face);
}

void font_init(FontFace *face, const char *path, unsigned height)
{
    // Zeroed first, so a throw below leaves the face empty and owning nothing.
    memset(face, 0, sizeof *face);
    // Frees the FreeType face and library on every way out, throws included.
    FreeTypeSession ft;
    if (FT_Init_FreeType(&ft.library))
        throw std::runtime_error("FT_Init_FreeType failed");
    if (FT_New_Face(ft.library, path, 0, &ft.face))
        throw std::runtime_error(
            "FT_New_Face failed (there is probably a problem with your font file)");
    // The size is in 26.6 points at 96 dpi both ways, so height 48 gives an em of 48 * 96 / 72 =
    // 64 pixels.
    FT_Set_Char_Size(ft.face, static_cast<FT_F26Dot6>(height) * 64,
                     static_cast<FT_F26Dot6>(height) * 64, 96, 96);

    FontAtlas atlas;
    font_atlas_start(&atlas);
    try {
        // Every code from 0 to FONT_GLYPHS - 1 is rendered, control codes too, each into its own
        // slot.
        for (unsigned c = 0; c < FONT_GLYPHS; c++)
            face->advances[c] =
                static_cast<int16_t>(font_make_glyph(ft.face, c, &atlas, &face->glyphs[c]));
    } catch (...) {
        // No texture exists yet, so the release only clears the glyphs made so far before the
        // error goes on to the caller.
        font_release(face);
        throw;
    }
    // Uploaded only after the last glyph, once the atlas height is final.
    font_atlas_upload(&atlas, face);
    face->height = static_cast<float>(height);
}

uint16_t font_char_code(unsigned char byte)
{
    for (const CodePageLetter &letter : cp1250_letters)
        if (letter.byte == byte)
            return letter.code;
    return byte;
}

void font_layout(const char *text, FontText *out)
{
    int n = 0;
    out->line_count = 0;
    int line_start = 0;
    // Stops at the terminator, at a null text or after 255 bytes, which leaves codes[255] for the
    // 0 written below.
    for (; text && text[n] && n < FONT_TEXT_BYTES - 1; n++) {
        const uint16_t code = font_char_code(static_cast<unsigned char>(text[n]));
        out->codes[n] = code;
        // The newline's code stays in codes but lies in no line's length: "ab\ncd" gives lines {0,
        // 2} and {3, 2}.
        if (code == '\n') {
            out->lines[out->line_count++] = {static_cast<uint16_t>(line_start),
                                             static_cast<uint16_t>(n - line_start)};
            line_start = n + 1;
        }
    }
    out->codes[n] = 0;
    // What follows the last newline is always a line, so empty text gives one empty line and a
    // trailing newline gives an empty last line.
    out->lines[out->line_count++] = {static_cast<uint16_t>(line_start),
                                     static_cast<uint16_t>(n - line_start)};
}

// Height 48 gives about 76.2 pixels.
float font_line_spacing(const FontFace *face) { return face->height / 0.63f; }

namespace {

// Glyph quads in the draw colour, alpha-blended like every sprite. Whole
// pixel bearings and advances keep each glyph on the texel grid wherever the
// pen starts on a whole pixel.
void print_layout(const FontFace *face, float x, float y, const FontText &text)
{
    const float spacing = font_line_spacing(face);
    // A released face's zero-sized atlas gives texture coordinates of 0 instead of a division by
    // zero.
    const float to_s = face->atlas_width ? 1.0f / static_cast<float>(face->atlas_width) : 0.0f;
    const float to_t = face->atlas_height ? 1.0f / static_cast<float>(face->atlas_height) : 0.0f;
    for (int i = 0; i < text.line_count; i++) {
        const FontLine &line = text.lines[i];
        float pen_x = x;
        // With y up, line i's baseline sits spacing * i below the first.
        const float baseline = y - spacing * static_cast<float>(i);
        for (int k = 0; k < line.length; k++) {
            const uint16_t code = text.codes[line.start + k];
            const FontGlyph &g = face->glyphs[code];
            // Empty glyphs, such as a space's, add no quad but still move the pen.
            if (g.width && g.rows) {
                const float left = pen_x + g.left, right = left + g.width;
                const float top = baseline + g.top, bottom = top - g.rows;
                const float s0 = g.atlas_x * to_s, s1 = (g.atlas_x + g.width) * to_s;
                // The atlas is uploaded top row first, so t0 is the glyph's top row and goes with
                // the quad's top corners, in upright_quad's corner order.
                const float t0 = g.atlas_y * to_t, t1 = (g.atlas_y + g.rows) * to_t;
                const BatchCorner corners[4] = {
                    {right, top, s1, t0}, {left, top, s0, t0}, {right, bottom, s1, t1},
                    {left, bottom, s0, t1}};
                batch_quad(&frame_batch, face->texture, BLEND_ALPHA, corners);
            }
            pen_x += face->advances[code];
        }
    }
}

}  // namespace

void font_print_text(const FontFace *face, float x, float y, const char *text)
{
    if (!text)
        return;
    FontText layout;
    font_layout(text, &layout);
    print_layout(face, x, y, layout);
}

void font_print(const FontFace *face, float x, float y, const char *format, ...)
{
    if (!format)
        return;
    // vsnprintf cuts the text to 255 characters, and passing it on as plain text keeps a '%' from
    // the arguments from being read as a format.
    char buffer[FONT_TEXT_BYTES];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    font_print_text(face, x, y, buffer);
}

float font_text_width(const FontFace *face, const char *text)
{
    FontText layout;
    font_layout(text ? text : "", &layout);
    // Only the first line counts: "ab\ncd" measures a and b alone, summing advances without
    // bearings.
    const FontLine &line = layout.lines[0];
    int width = 0;
    for (int i = 0; i < line.length; i++)
        width += face->advances[layout.codes[line.start + i]];
    return static_cast<float>(width);
}
