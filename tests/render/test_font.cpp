// Fonts and text: the Windows-1250 mapping, line splitting, the 255-character
// cut, glyph textures and display lists, FreeType failures, and what printing
// puts on screen.
#include <GL/gl.h>
#include <ft2build.h>
#include <unistd.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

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

TEST(FontGlyph, ThirteenByTwentyGlyphGetsSixteenByThirtyTwoTexture)
{
    GLuint tex = 0;
    glGenTextures(1, &tex);
    const GLuint list = glGenLists(1);
    const std::vector<unsigned char> bitmap = sample_glyph();
    font_upload_glyph(bitmap.data(), 13, 20, 16, 2, 15, 14, tex, list);

    glBindTexture(GL_TEXTURE_2D, tex);
    GLint w = 0, h = 0, min = 0, mag = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 32);
    EXPECT_EQ(min, GL_LINEAR);
    EXPECT_EQ(mag, GL_LINEAR);

    // Luminance and alpha both carry the coverage; texel row 0 is the top row.
    std::vector<unsigned char> texels(16 * 32 * 2);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, texels.data());
    for (int j = 0; j < 32; j++)
        for (int i = 0; i < 16; i++) {
            const unsigned char want = (i < 13 && j < 20) ? bitmap[j * 16 + i] : 0;
            ASSERT_EQ(texels[(j * 16 + i) * 2], want) << i << ", " << j;
            ASSERT_EQ(texels[(j * 16 + i) * 2 + 1], want) << i << ", " << j;
        }
    glDeleteLists(list, 1);
    glDeleteTextures(1, &tex);
}

TEST(FontGlyph, DisplayListDrawsAtBearingsAndAdvancesWholePixels)
{
    GLuint tex = 0;
    glGenTextures(1, &tex);
    const GLuint list = glGenLists(1);
    const std::vector<unsigned char> bitmap = sample_glyph();
    font_upload_glyph(bitmap.data(), 13, 20, 16, 2, 15, 14, tex, list);

    clear_frame();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
    glTranslatef(100, 400, 0);  // the pen on a baseline 368 px below the top
    glCallList(list);
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_FLOAT_EQ(m[12], 114.0f);  // moved on by the advance, nothing else
    EXPECT_FLOAT_EQ(m[13], 400.0f);
    glLoadIdentity();
    // The quad spans x 102..115 and 15 px above to 5 px below the baseline;
    // its full-coverage rows are at the top.
    EXPECT_TRUE(pixel_is(108, 768 - 400 - 14, {255, 255, 255}, 12));
    EXPECT_TRUE(pixel_is(108, 768 - 400 + 3, {0, 0, 0}, 40));
    EXPECT_TRUE(pixel_is(100, 768 - 400 - 14, {0, 0, 0}));
    EXPECT_TRUE(pixel_is(108, 768 - 400 - 17, {0, 0, 0}));
    glDeleteLists(list, 1);
    glDeleteTextures(1, &tex);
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
        EXPECT_EQ(face.list_base, 0u);
    }
    remove(not_a_font.c_str());
    rmdir(dir);
}

TEST(FontInit, BuildsATextureAndListForEveryCode)
{
    FontFace face;
    font_init(&face, TEST_FONT_PATH, 33);
    EXPECT_FLOAT_EQ(face.height, 33.0f);
    EXPECT_NEAR(font_line_spacing(&face), 52.38f, 0.01f);
    ASSERT_NE(face.list_base, 0u);
    for (int c = 0; c < FONT_GLYPHS; c++) {
        ASSERT_TRUE(glIsTexture(face.textures[c])) << c;
        ASSERT_TRUE(glIsList(face.list_base + c)) << c;
    }

    // Each glyph texture is the next power of two over FreeType's own bitmap.
    FT_Library lib;
    FT_Face ft;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    ASSERT_EQ(FT_New_Face(lib, TEST_FONT_PATH, 0, &ft), 0);
    FT_Set_Char_Size(ft, 33 * 64, 33 * 64, 96, 96);
    for (unsigned c : {65u, 103u, 268u, 225u, 382u}) {
        ASSERT_EQ(FT_Load_Char(ft, c, FT_LOAD_RENDER), 0);
        glBindTexture(GL_TEXTURE_2D, face.textures[c]);
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        EXPECT_EQ(w, font_texture_side(ft->glyph->bitmap.width)) << c;
        EXPECT_EQ(h, font_texture_side(ft->glyph->bitmap.rows)) << c;
    }
    FT_Done_Face(ft);
    FT_Done_FreeType(lib);
    font_release(&face);
}

// A face whose glyphs are known: every code moves the pen 10 px; 'W' and '%'
// also draw a 6 x 6 square standing on the baseline.
FontFace probe_face(float height)
{
    FontFace face = {};
    face.height = height;
    face.list_base = glGenLists(FONT_GLYPHS);
    for (int c = 0; c < FONT_GLYPHS; c++) {
        glNewList(face.list_base + c, GL_COMPILE);
        if (c == 'W' || c == '%') {
            glBindTexture(GL_TEXTURE_2D, 0);
            glBegin(GL_QUADS);
            glVertex2f(0, 0);
            glVertex2f(6, 0);
            glVertex2f(6, 6);
            glVertex2f(0, 6);
            glEnd();
        }
        glTranslatef(10, 0, 0);
        glEndList();
    }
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
    glColor4f(1, 1, 1, 1);
    font_print(&face, 100, 600, "W\nW\n\nW");
    EXPECT_TRUE(square_at(100, 600));
    EXPECT_TRUE(square_at(100, 600 - step));
    EXPECT_FALSE(square_at(100, 600 - 2 * step));
    EXPECT_TRUE(square_at(100, 600 - 3 * step));
    EXPECT_FALSE(square_at(110, 600));  // each line starts again at x
    glDeleteLists(face.list_base, FONT_GLYPHS);
}

TEST(FontPrint, TakesTheCallersColourAndRestoresState)
{
    FontFace face = probe_face(10);
    clear_frame();
    glColor4f(1, 0, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    GLfloat projection_before[16], projection_after[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection_before);
    font_print(&face, 200, 200, "%d W", 42);  // "42 W": the square is the fourth glyph
    EXPECT_TRUE(pixel_is(233, 768 - 203, {255, 0, 0}));
    glGetFloatv(GL_PROJECTION_MATRIX, projection_after);
    for (int i = 0; i < 16; i++)
        EXPECT_FLOAT_EQ(projection_after[i], projection_before[i]);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[1], 0.0f);
    glDeleteLists(face.list_base, FONT_GLYPHS);
}

TEST(FontPrint, FormattedTextIsCutAt255Characters)
{
    FontFace face = probe_face(10);
    glColor4f(1, 1, 1, 1);
    // Glyph 256 would be the square; glyph 255 still is.
    for (int before : {254, 255, 400}) {
        clear_frame();
        const std::string text = std::string(before, ' ') + "W";
        font_print(&face, 100 - 10.0f * before, 100, "%s", text.c_str());
        EXPECT_EQ(square_at(100, 100), before < 255) << before << " characters before";
    }
    glDeleteLists(face.list_base, FONT_GLYPHS);
}

TEST(FontPrint, PlainTextShowsPercentSigns)
{
    FontFace face = probe_face(10);
    glColor4f(1, 1, 1, 1);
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
    glDeleteLists(face.list_base, FONT_GLYPHS);
}

// Sum of red over a window region (window coordinates, y up).
long ink(int x0, int y0, int w, int h)
{
    std::vector<unsigned char> p(w * h * 4);
    glReadPixels(x0, y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    long sum = 0;
    for (int i = 0; i < w * h; i++)
        sum += p[i * 4];
    return sum;
}

TEST(FontPrint, CzechByteDrawsTheLatinExtendedGlyph)
{
    FontFace face;
    font_init(&face, TEST_FONT_PATH, 48);
    glColor4f(1, 1, 1, 1);
    clear_frame();
    font_print(&face, 100, 300, "\xC8");
    std::vector<unsigned char> printed(80 * 100 * 4), direct(80 * 100 * 4);
    glReadPixels(90, 280, 80, 100, GL_RGBA, GL_UNSIGNED_BYTE, printed.data());
    EXPECT_GT(ink(90, 280, 80, 100), 0);

    clear_frame();
    glTranslatef(100, 300, 0);
    glPushAttrib(GL_ENABLE_BIT);
    glCallList(face.list_base + 268);
    glPopAttrib();
    glLoadIdentity();
    glReadPixels(90, 280, 80, 100, GL_RGBA, GL_UNSIGNED_BYTE, direct.data());
    EXPECT_EQ(printed, direct);

    clear_frame();
    font_print(&face, 100, 300, "C");  // plain C differs from C with caron
    glReadPixels(90, 280, 80, 100, GL_RGBA, GL_UNSIGNED_BYTE, direct.data());
    EXPECT_NE(printed, direct);
    font_release(&face);
}

}  // namespace
