// Font building (FreeType, once per font at start-up) and text printing with
// the precompiled glyph display lists. Main thread only.
#include "render/font.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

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

const CodePageLetter cp1250_letters[] = {
    {138, 352}, {141, 356}, {142, 381}, {154, 353}, {157, 357}, {158, 382},
    {200, 268}, {204, 282}, {207, 270}, {210, 327}, {216, 344}, {217, 366},
    {232, 269}, {236, 283}, {239, 271}, {242, 328}, {248, 345}, {249, 367},
};

// FreeType objects live only while a font is being built.
struct FreeTypeSession {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FreeTypeSession()
    {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

}  // namespace

int font_texture_side(int n)
{
    int side = 1;
    while (side < n)
        side <<= 1;
    return side;
}

void font_upload_glyph(const unsigned char *bitmap, int width, int rows, int pitch, int left,
                       int top, int advance, uint32_t texture, uint32_t list)
{
    const int w2 = font_texture_side(width), h2 = font_texture_side(rows);
    std::vector<unsigned char> texels(static_cast<size_t>(w2) * h2 * 2, 0);
    for (int j = 0; j < rows; j++) {
        const unsigned char *row =
            bitmap + (pitch >= 0 ? static_cast<ptrdiff_t>(j) * pitch
                                 : static_cast<ptrdiff_t>(rows - 1 - j) * -pitch);
        for (int i = 0; i < width; i++) {
            unsigned char *texel = &texels[(static_cast<size_t>(j) * w2 + i) * 2];
            texel[0] = texel[1] = row[i];
        }
    }

    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // A one-texel-wide glyph has 2-byte rows; the default 4-byte row
    // alignment would shear it.
    GLint old_alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &old_alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w2, h2, 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE,
                 texels.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, old_alignment);

    const float s = static_cast<float>(width) / static_cast<float>(w2);
    const float t = static_cast<float>(rows) / static_cast<float>(h2);
    glNewList(list, GL_COMPILE);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPushMatrix();
    glTranslatef(static_cast<GLfloat>(left), 0, 0);
    glTranslatef(0, static_cast<GLfloat>(top - rows), 0);
    // Texel row 0 is the bitmap's top row, so t = 0 goes with the quad's top.
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, static_cast<GLfloat>(rows));
    glTexCoord2f(0, t);
    glVertex2f(0, 0);
    glTexCoord2f(s, t);
    glVertex2f(static_cast<GLfloat>(width), 0);
    glTexCoord2f(s, 0);
    glVertex2f(static_cast<GLfloat>(width), static_cast<GLfloat>(rows));
    glEnd();
    glPopMatrix();
    glTranslatef(static_cast<GLfloat>(advance), 0, 0);
    glEndList();
}

// Renders character code c of the open face into textures[c] and list
// list_base + c.
// Returns the glyph's advance in whole pixels.
int font_make_glyph(FT_Face face, unsigned c, uint32_t list_base, const uint32_t *textures)
{
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_DEFAULT))
        throw std::runtime_error("FT_Load_Glyph failed");
    FT_Glyph glyph;
    if (FT_Get_Glyph(face->glyph, &glyph))
        throw std::runtime_error("FT_Get_Glyph failed");
    if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1)) {
        FT_Done_Glyph(glyph);
        throw std::runtime_error("FT_Glyph_To_Bitmap failed");
    }
    const FT_BitmapGlyph bitmap_glyph = reinterpret_cast<FT_BitmapGlyph>(glyph);
    const FT_Bitmap &bitmap = bitmap_glyph->bitmap;
    // The 26.6 advance in whole pixels; an arithmetic shift floors it.
    const int advance = static_cast<int>(face->glyph->advance.x >> 6);
    font_upload_glyph(bitmap.buffer, static_cast<int>(bitmap.width), static_cast<int>(bitmap.rows),
                      bitmap.pitch, bitmap_glyph->left, bitmap_glyph->top, advance, textures[c],
                      list_base + c);
    FT_Done_Glyph(glyph);
    return advance;
}

void font_release(FontFace *face)
{
    if (face->list_base)
        glDeleteLists(face->list_base, FONT_GLYPHS);
    glDeleteTextures(FONT_GLYPHS, face->textures);
    memset(face, 0, sizeof *face);
}

void font_init(FontFace *face, const char *path, unsigned height)
{
    memset(face, 0, sizeof *face);
    FreeTypeSession ft;
    if (FT_Init_FreeType(&ft.library))
        throw std::runtime_error("FT_Init_FreeType failed");
    if (FT_New_Face(ft.library, path, 0, &ft.face))
        throw std::runtime_error(
            "FT_New_Face failed (there is probably a problem with your font file)");
    FT_Set_Char_Size(ft.face, static_cast<FT_F26Dot6>(height) * 64,
                     static_cast<FT_F26Dot6>(height) * 64, 96, 96);

    face->list_base = glGenLists(FONT_GLYPHS);
    glGenTextures(FONT_GLYPHS, face->textures);
    try {
        for (unsigned c = 0; c < FONT_GLYPHS; c++)
            face->advances[c] =
                static_cast<int16_t>(font_make_glyph(ft.face, c, face->list_base, face->textures));
    } catch (...) {
        font_release(face);
        throw;
    }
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
    for (; text && text[n] && n < FONT_TEXT_BYTES - 1; n++) {
        const uint16_t code = font_char_code(static_cast<unsigned char>(text[n]));
        out->codes[n] = code;
        if (code == '\n') {
            out->lines[out->line_count++] = {static_cast<uint16_t>(line_start),
                                             static_cast<uint16_t>(n - line_start)};
            line_start = n + 1;
        }
    }
    out->codes[n] = 0;
    out->lines[out->line_count++] = {static_cast<uint16_t>(line_start),
                                     static_cast<uint16_t>(n - line_start)};
}

float font_line_spacing(const FontFace *face) { return face->height / 0.63f; }

namespace {

void print_layout(const FontFace *face, float x, float y, const FontText &text)
{
    // Text is placed in window pixels whatever projection the caller has.
    GLint viewport[4];
    glPushAttrib(GL_TRANSFORM_BIT);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluOrtho2D(viewport[0], viewport[2], viewport[1], viewport[3]);
    glPopAttrib();

    const float spacing = font_line_spacing(face);
    glPushAttrib(GL_LIST_BIT | GL_CURRENT_BIT | GL_ENABLE_BIT | GL_TRANSFORM_BIT);
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glListBase(face->list_base);
    GLfloat modelview[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    for (int i = 0; i < text.line_count; i++) {
        const FontLine &line = text.lines[i];
        glPushMatrix();
        glLoadIdentity();
        glTranslatef(x, y - spacing * static_cast<float>(i), 0);
        glMultMatrixf(modelview);
        if (line.length)
            glCallLists(line.length, GL_UNSIGNED_SHORT, text.codes + line.start);
        glPopMatrix();
    }
    glPopAttrib();

    glPushAttrib(GL_TRANSFORM_BIT);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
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
    const FontLine &line = layout.lines[0];
    int width = 0;
    for (int i = 0; i < line.length; i++)
        width += face->advances[layout.codes[line.start + i]];
    return static_cast<float>(width);
}
