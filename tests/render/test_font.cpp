// Fonts and text: the Windows-1250 mapping, line splitting, the 255-character
// cut, the glyph atlas, FreeType failures, and what printing puts on screen.
#include <GL/gl.h>
#include <ft2build.h>
#include <unistd.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "render/batch.h"
#include "render/draw.h"
#include "render/font.h"
#include "tests/render/gl_fixture.h"

namespace {

std::string line_text(const FontText &t, int i)
{
    std::string s;
    for (int k = 0; k < t.lines[i].length; k++)
        s += static_cast<char>(t.codes[t.lines[i].start + k]);
    return s;
}

TEST(FontText, Windows1250LettersMapToLatinExtendedA)
{
    const struct {
        unsigned char byte;
        uint16_t code;
    } cases[] = {
        {138, 352}, {141, 356}, {142, 381}, {154, 353}, {157, 357}, {158, 382}, {200, 268},
        {204, 282}, {207, 270}, {210, 327}, {216, 344}, {217, 366}, {232, 269}, {236, 283},
        {239, 271}, {242, 328}, {248, 345}, {249, 367},
        // everything else keeps its value
        {65, 65}, {225, 225}, {10, 10}, {37, 37}, {139, 139}, {255, 255}, {1, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(font_char_code(c.byte), c.code) << "byte " << int(c.byte);
}

TEST(FontText, SplitsLinesAtNewlines)
{
    const struct {
        const char *text;
        std::vector<std::string> lines;
    } cases[] = {
        {"A\nB", {"A", "B"}},
        {"A\n", {"A", ""}},
        {"\n\nC", {"", "", "C"}},
        {"", {""}},
        {nullptr, {""}},
        {"Hi there", {"Hi there"}},
        {"a\n\nb\n", {"a", "", "b", ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        FontText t;
        font_layout(c.text, &t);
        ASSERT_EQ(t.line_count, static_cast<int>(c.lines.size()));
        for (int i = 0; i < t.line_count; i++)
            EXPECT_EQ(line_text(t, i), c.lines[i]) << "line " << i;
    }
}

TEST(FontText, LayoutKeepsAtMost255Characters)
{
    FontText t;
    const std::string exactly(255, 'x');
    font_layout(exactly.c_str(), &t);
    ASSERT_EQ(t.line_count, 1);
    EXPECT_EQ(t.lines[0].length, 255);

    const std::string longer = std::string(300, 'y') + "\nz";
    font_layout(longer.c_str(), &t);
    ASSERT_EQ(t.line_count, 1);  // the newline lies past the cut
    EXPECT_EQ(t.lines[0].length, 255);

    const std::string newlines(255, '\n');
    font_layout(newlines.c_str(), &t);
    EXPECT_EQ(t.line_count, 256);
}

TEST(FontText, CzechBytesBecomeGlyphCodesInLayout)
{
    FontText t;
    font_layout("\xC8\xE1", &t);  // C with caron, a with acute
    ASSERT_EQ(t.lines[0].length, 2);
    EXPECT_EQ(t.codes[0], 268);
    EXPECT_EQ(t.codes[1], 225);
}

TEST(FontGlyph, TextureSideIsNextPowerOfTwo)
{
    const int cases[][2] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {13, 16}, {20, 32}, {64, 64}, {65, 128}};
    for (const auto &c : cases)
        EXPECT_EQ(font_texture_side(c[0]), c[1]) << c[0];
}

// A 13 x 20 glyph whose top three rows are full coverage and the rest faint,
// stored with 16-byte rows whose padding is garbage.
std::vector<unsigned char> sample_glyph()
{
    std::vector<unsigned char> b(16 * 20, 0xAB);
    for (int j = 0; j < 20; j++)
        for (int i = 0; i < 13; i++)
            b[j * 16 + i] = j < 3 ? 255 : static_cast<unsigned char>(i + j);
    return b;
}

// The coverage at atlas texel (x, y).
unsigned char texel(const FontAtlas &atlas, int x, int y)
{
    return atlas.texels[(static_cast<size_t>(y) * atlas.width + x) * 2];
}

TEST(FontAtlas, GlyphsLandWholeWithAClearTexelAllRound)
{
    FontAtlas atlas;
    font_atlas_start(&atlas);
    const std::vector<unsigned char> bitmap = sample_glyph();
    FontGlyph a = {}, b = {}, flipped = {};
    font_atlas_add(&atlas, bitmap.data(), 13, 20, 16, &a);
    font_atlas_add(&atlas, bitmap.data(), 13, 20, 16, &b);
    // The same rows stored bottom row first, as a negative pitch says.
    std::vector<unsigned char> upward;
    for (int j = 19; j >= 0; j--)
        upward.insert(upward.end(), bitmap.begin() + j * 16, bitmap.begin() + (j + 1) * 16);
    font_atlas_add(&atlas, upward.data(), 13, 20, -16, &flipped);
    EXPECT_EQ(a.width, 13);
    EXPECT_EQ(a.rows, 20);
    EXPECT_EQ(b.atlas_x, a.atlas_x + 14);  // one clear column between
    EXPECT_EQ(b.atlas_y, a.atlas_y);
    for (const FontGlyph *g : {&a, &b, &flipped})
        for (int j = -1; j <= 20; j++)
            for (int i = -1; i <= 13; i++) {
                const bool inside = i >= 0 && i < 13 && j >= 0 && j < 20;
                const int x = g->atlas_x + i, y = g->atlas_y + j;
                ASSERT_EQ(texel(atlas, x, y), inside ? bitmap[j * 16 + i] : 0) << i << ", " << j;
                ASSERT_EQ(atlas.texels[(static_cast<size_t>(y) * atlas.width + x) * 2 + 1],
                          texel(atlas, x, y));
            }
}

TEST(FontAtlas, AFullRowOpensTheNextBelowItsTallestGlyph)
{
    FontAtlas atlas;
    font_atlas_start(&atlas);
    const std::vector<unsigned char> tall(10 * 40, 200), wide(400 * 5, 100);
    FontGlyph g = {};
    font_atlas_add(&atlas, tall.data(), 10, 40, 10, &g);
    FontGlyph last = {};
    for (int i = 0; i < 3; i++)
        font_atlas_add(&atlas, wide.data(), 400, 5, 400, &last);
    // 1 + 11 + 2 x 401 + 400 passes 1024: the third wide glyph starts a row.
    EXPECT_EQ(last.atlas_x, 1);
    EXPECT_EQ(last.atlas_y, 1 + 40 + 1);
    EXPECT_GE(atlas.height, last.atlas_y + 5 + 1);

    FontFace face = {};
    font_atlas_upload(&atlas, &face);
    EXPECT_EQ(face.atlas_width, FONT_ATLAS_WIDTH);
    EXPECT_EQ(face.atlas_height, 64);  // 48 rows in use, made a power of two
    glBindTexture(GL_TEXTURE_2D, face.texture);
    GLint w = 0, h = 0, min = 0, mag = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
    EXPECT_EQ(w, FONT_ATLAS_WIDTH);
    EXPECT_EQ(h, 64);
    EXPECT_EQ(min, GL_LINEAR);
    EXPECT_EQ(mag, GL_LINEAR);
    std::vector<unsigned char> uploaded(static_cast<size_t>(w) * h * 2);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, uploaded.data());
    EXPECT_TRUE(uploaded == atlas.texels);
    font_release(&face);
    EXPECT_EQ(face.texture, 0u);
}

// A face with one known glyph: the sample glyph as 'A', 2 px right of the
// pen and 15 px above the baseline, moving the pen 14 px.
FontFace sample_face()
{
    FontAtlas atlas;
    font_atlas_start(&atlas);
    const std::vector<unsigned char> bitmap = sample_glyph();
    FontFace face = {};
    face.height = 20;
    font_atlas_add(&atlas, bitmap.data(), 13, 20, 16, &face.glyphs['A']);
    face.glyphs['A'].left = 2;
    face.glyphs['A'].top = 15;
    face.advances['A'] = 14;
    font_atlas_upload(&atlas, &face);
    return face;
}

TEST(FontPrint, GlyphSitsAtItsBearingsAndThePenMovesWholePixels)
{
    FontFace face = sample_face();
    clear_frame();
    font_print_text(&face, 100, 400, "AA");  // a baseline 368 px below the top
    // The first quad spans x 102..115 and 15 px above to 5 px below the
    // baseline, its full-coverage rows at the top; the second is 14 px on.
    for (int x : {108, 122}) {
        EXPECT_TRUE(pixel_is(x, 768 - 400 - 14, {255, 255, 255}, 12)) << x;
        EXPECT_TRUE(pixel_is(x, 768 - 400 + 3, {0, 0, 0}, 40)) << x;
        EXPECT_TRUE(pixel_is(x, 768 - 400 - 17, {0, 0, 0})) << x;
    }
    EXPECT_TRUE(pixel_is(101, 768 - 400 - 14, {0, 0, 0}));
    EXPECT_TRUE(pixel_is(102, 768 - 400 - 14, {255, 255, 255}, 12));
    EXPECT_TRUE(pixel_is(115, 768 - 400 - 14, {0, 0, 0}));  // the clear column between
    font_release(&face);
}

TEST(FontInit, FailuresCarryTheFreeTypeMessage)
{
    char dir[] = "/tmp/kv-render-font-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string not_a_font = std::string(dir) + "/not-a-font.ttf";
    FILE *f = fopen(not_a_font.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("plain words, no outlines\n", f);
    fclose(f);
    for (const char *path : {"/nonexistent/bolide-regular.ttf", not_a_font.c_str()}) {
        FontFace face;
        try {
            font_init(&face, path, 33);
            ADD_FAILURE() << path << " built a font";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(),
                         "FT_New_Face failed (there is probably a problem with your font file)");
        }
        EXPECT_EQ(face.texture, 0u);
    }
    remove(not_a_font.c_str());
    rmdir(dir);
}

TEST(FontInit, BuildsOneAtlasHoldingEveryGlyphApart)
{
    FontFace face;
    font_init(&face, TEST_FONT_PATH, 33);
    EXPECT_FLOAT_EQ(face.height, 33.0f);
    EXPECT_NEAR(font_line_spacing(&face), 52.38f, 0.01f);
    ASSERT_TRUE(glIsTexture(face.texture));
    EXPECT_EQ(face.atlas_height, font_texture_side(face.atlas_height));

    // Each glyph keeps FreeType's own bitmap size and bearings.
    FT_Library lib;
    FT_Face ft;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    ASSERT_EQ(FT_New_Face(lib, TEST_FONT_PATH, 0, &ft), 0);
    FT_Set_Char_Size(ft, 33 * 64, 33 * 64, 96, 96);
    for (unsigned c : {65u, 103u, 268u, 225u, 382u}) {
        ASSERT_EQ(FT_Load_Char(ft, c, FT_LOAD_RENDER), 0);
        const FontGlyph &g = face.glyphs[c];
        EXPECT_EQ(g.width, ft->glyph->bitmap.width) << c;
        EXPECT_EQ(g.rows, ft->glyph->bitmap.rows) << c;
        EXPECT_EQ(g.left, ft->glyph->bitmap_left) << c;
        EXPECT_EQ(g.top, ft->glyph->bitmap_top) << c;
        EXPECT_EQ(face.advances[c], ft->glyph->advance.x >> 6) << c;
    }
    FT_Done_Face(ft);
    FT_Done_FreeType(lib);

    // No two glyphs share a texel, nor touch: filtering never mixes them.
    for (int a = 0; a < FONT_GLYPHS; a++) {
        const FontGlyph &p = face.glyphs[a];
        ASSERT_LE(p.atlas_x + p.width, face.atlas_width) << a;
        ASSERT_LE(p.atlas_y + p.rows, face.atlas_height) << a;
        if (!p.width || !p.rows)
            continue;
        for (int b = a + 1; b < FONT_GLYPHS; b++) {
            const FontGlyph &q = face.glyphs[b];
            if (!q.width || !q.rows)
                continue;
            const bool apart = p.atlas_x + p.width < q.atlas_x || q.atlas_x + q.width < p.atlas_x ||
                               p.atlas_y + p.rows < q.atlas_y || q.atlas_y + q.rows < p.atlas_y;
            ASSERT_TRUE(apart) << a << " and " << b;
        }
    }
    font_release(&face);
}

// A face whose glyphs are known: every code moves the pen 10 px; 'W' and '%'
// also draw a plain 6 x 6 square standing on the baseline.
FontFace probe_face(float height)
{
    FontFace face = {};
    face.height = height;
    for (int c = 0; c < FONT_GLYPHS; c++)
        face.advances[c] = 10;
    for (int c : {'W', '%'})
        face.glyphs[c] = {0, 6, 6, 6, 0, 0};
    return face;
}

// Whether a probe square's inside is lit, with its lower-left at window (x, y).
bool square_at(float x, float y)
{
    return read_pixel(static_cast<int>(x) + 3, 768 - static_cast<int>(y) - 3).r > 128;
}

TEST(FontPrint, LinesStepDownByHeightOverPointSixThree)
{
    FontFace face = probe_face(33);
    const float step = 33 / 0.63f;
    clear_frame();
    font_print(&face, 100, 600, "W\nW\n\nW");
    EXPECT_TRUE(square_at(100, 600));
    EXPECT_TRUE(square_at(100, 600 - step));
    EXPECT_FALSE(square_at(100, 600 - 2 * step));
    EXPECT_TRUE(square_at(100, 600 - 3 * step));
    EXPECT_FALSE(square_at(110, 600));  // each line starts again at x
}

TEST(FontPrint, TakesTheDrawColourAndLeavesIt)
{
    FontFace face = probe_face(10);
    clear_frame();
    set_draw_colour(1, 0, 0);
    font_print(&face, 200, 200, "%d W", 42);  // "42 W": the square is the fourth glyph
    EXPECT_FLOAT_EQ(frame_batch.colour.r, 1.0f);
    EXPECT_FLOAT_EQ(frame_batch.colour.g, 0.0f);
    EXPECT_TRUE(pixel_is(233, 768 - 203, {255, 0, 0}));
    // Text is blended: half-transparent white over black is half grey.
    set_draw_colour(1, 1, 1, 0.5f);
    font_print(&face, 300, 200, "W");
    EXPECT_TRUE(pixel_is(303, 768 - 203, {128, 128, 128}, 3));
}

TEST(FontPrint, FormattedTextIsCutAt255Characters)
{
    FontFace face = probe_face(10);
    // Glyph 256 would be the square; glyph 255 still is.
    for (int before : {254, 255, 400}) {
        clear_frame();
        const std::string text = std::string(before, ' ') + "W";
        font_print(&face, 100 - 10.0f * before, 100, "%s", text.c_str());
        EXPECT_EQ(square_at(100, 100), before < 255) << before << " characters before";
    }
}

TEST(FontPrint, PlainTextShowsPercentSigns)
{
    FontFace face = probe_face(10);
    clear_frame();
    font_print_text(&face, 100, 100, "%d%%");
    EXPECT_TRUE(square_at(100, 100));
    EXPECT_FALSE(square_at(110, 100));
    EXPECT_TRUE(square_at(120, 100));
    EXPECT_TRUE(square_at(130, 100));
    clear_frame();
    font_print(&face, 100, 100, nullptr);  // a null format prints nothing
    font_print_text(&face, 100, 100, nullptr);
    EXPECT_FALSE(square_at(100, 100));
}

// Sum of red over a window region (window coordinates, y up).
long ink(const std::vector<unsigned char> &p)
{
    long sum = 0;
    for (size_t i = 0; i < p.size(); i += 4)
        sum += p[i];
    return sum;
}

TEST(FontPrint, CzechByteDrawsTheLatinExtendedGlyph)
{
    FontFace face;
    font_init(&face, TEST_FONT_PATH, 48);
    clear_frame();
    font_print(&face, 100, 300, "\xC8");
    const std::vector<unsigned char> printed = read_rgba(90, 768 - 380, 80, 100);
    EXPECT_GT(ink(printed), 0);

    // The same picture as a plain letter given glyph 268's place and size.
    FontFace stand_in = face;
    stand_in.glyphs['C'] = face.glyphs[268];
    stand_in.advances['C'] = face.advances[268];
    clear_frame();
    font_print(&stand_in, 100, 300, "C");
    EXPECT_EQ(printed, read_rgba(90, 768 - 380, 80, 100));

    clear_frame();
    font_print(&face, 100, 300, "C");  // plain C differs from C with caron
    EXPECT_NE(printed, read_rgba(90, 768 - 380, 80, 100));
    font_release(&face);
}

}  // namespace
