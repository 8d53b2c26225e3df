// The render tests' GL context and helpers (see gl_fixture.h).
#include "tests/render/gl_fixture.h"

#include <GL/gl.h>
#include <SDL.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "render/batch.h"
#include "render/font.h"
#include "render/gl_state.h"
#include "shell/desktop.h"

const char *const TEST_FONT_PATH = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

namespace {

// Registered as a global gtest environment, so SetUp runs once before the first test and TearDown
// once after the last; every test in the binary shares this one window and GL context.
class GlEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The offscreen driver gives a real Mesa context without any display.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        // A failed ASSERT returns from SetUp at once, so no later step runs and the tests meet no
        // context.
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        request_gl_buffers(false);
        // The 1024 x 768 size is relied on elsewhere: read_rgba and read_pixel flip y with a fixed
        // 768.
        ASSERT_NE(SDL_SetVideoMode(1024, 768, 32, SDL_OPENGL | SDL_DOUBLEBUF), nullptr)
            << SDL_GetError();
        gl_setup_state();
        // Drawing goes to the back buffer of this double-buffered context, and nothing here swaps,
        // so reads from it see the frame just drawn.
        glReadBuffer(GL_BACK);
        // Rows read back carry no padding, so a buffer of exactly width x height x bytes-per-pixel
        // fits any width.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
    }
    void TearDown() override { SDL_Quit(); }
};

// The variable exists only so that registration runs during static initialisation, before
// RUN_ALL_TESTS; gtest takes ownership of the environment.
const ::testing::Environment *const gl_environment =
    ::testing::AddGlobalTestEnvironment(new GlEnvironment);

// Little-endian, low byte first: 0x1234 becomes 0x34, 0x12.
void put16(std::vector<uint8_t> &b, unsigned v)
{
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}

void put32(std::vector<uint8_t> &b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Builds the 14-byte file header, the 40-byte info header, the palette and the pixel rows in
// memory, then writes them all in one go; rows_top_first needs height entries.
void write_bmp(const std::string &path, int width, int height, int bpp,
               const std::vector<uint8_t> &palette_bgrx,
               const std::vector<std::vector<uint8_t>> &rows_top_first)
{
    // Each row is padded to a multiple of four bytes: width 2 at 24 bpp is 6 bytes, rounded to (6
    // + 3) / 4 * 4 = 8.
    const int row_bytes = (width * bpp / 8 + 3) / 4 * 4;
    // Pixel data starts after both headers and the palette, which takes four bytes per entry: 54
    // with no palette.
    const uint32_t offset = 14 + 40 + static_cast<uint32_t>(palette_bgrx.size());
    std::vector<uint8_t> b;
    b.push_back('B');
    b.push_back('M');
    put32(b, offset + row_bytes * height);
    put32(b, 0);
    put32(b, offset);
    // A header size of 40 marks the info header format the following fields fill.
    put32(b, 40);
    put32(b, width);
    put32(b, height);  // positive: the file stores the bottom row first
    put16(b, 1);
    put16(b, bpp);
    put32(b, 0);  // BI_RGB
    put32(b, row_bytes * height);
    // 2835 pixels per metre is roughly 72 dpi, in both directions.
    put32(b, 2835);
    put32(b, 2835);
    // Palette entries in use; 0 for direct-colour pictures.
    put32(b, static_cast<uint32_t>(palette_bgrx.size() / 4));
    put32(b, 0);
    b.insert(b.end(), palette_bgrx.begin(), palette_bgrx.end());
    for (int r = height - 1; r >= 0; r--) {
        // A copy, so padding can be added without touching the caller's row; a row shorter than
        // its pixels is filled out the same way.
        std::vector<uint8_t> row = rows_top_first[r];
        row.resize(row_bytes, 0xEE);  // padding must never reach a picture
        b.insert(b.end(), row.begin(), row.end());
    }
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(b.data(), 1, b.size(), f);
    fclose(f);
}

}  // namespace

// Input pixels are packed RGB, or RGBA for bpp 32; each is reordered to blue first, or packed to
// 5-5-5 for bpp 16.
void write_bmp_direct(const std::string &path, int width, int height, int bpp,
                      const std::vector<uint8_t> &pixels)
{
    // Bpp 16 also reads three bytes per input pixel.
    const int in_bpp = bpp == 32 ? 4 : 3;
    std::vector<std::vector<uint8_t>> rows(height);
    for (int r = 0; r < height; r++) {
        for (int c = 0; c < width; c++) {
            const uint8_t *p = &pixels[(r * width + c) * in_bpp];
            if (bpp == 16) {
                // Each channel keeps its top five bits with the high bit left clear: red 255 gives
                // 31 << 10 = 0x7C00, stored as 00 7C.
                unsigned v = ((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[2] >> 3);
                rows[r].push_back(v & 0xFF);
                rows[r].push_back(v >> 8);
            } else {
                rows[r].push_back(p[2]);
                rows[r].push_back(p[1]);
                rows[r].push_back(p[0]);
                if (bpp == 32)
                    rows[r].push_back(p[3]);
            }
        }
    }
    write_bmp(path, width, height, bpp, {}, rows);
}

void write_bmp_palette(const std::string &path, int width, int height,
                       const std::vector<uint8_t> &indices, const std::vector<uint8_t> &palette)
{
    std::vector<uint8_t> bgrx;
    // Entries go from RGBX to BGRX; a trailing partial entry is dropped, so 7 palette bytes make
    // one entry.
    for (size_t i = 0; i + 3 < palette.size(); i += 4) {
        bgrx.push_back(palette[i + 2]);
        bgrx.push_back(palette[i + 1]);
        bgrx.push_back(palette[i]);
        bgrx.push_back(palette[i + 3]);
    }
    std::vector<std::vector<uint8_t>> rows(height);
    for (int r = 0; r < height; r++)
        rows[r].assign(indices.begin() + r * width, indices.begin() + (r + 1) * width);
    write_bmp(path, width, height, 8, bgrx, rows);
}

// Eight bits per channel, rgb holding width * 3 bytes per row, top row first.
void write_png_rgb(const std::string &path, int width, int height, const std::vector<uint8_t> &rgb)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int r = 0; r < height; r++)
        png_write_row(png, const_cast<uint8_t *>(&rgb[r * width * 3]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(f);
}

void flush_frame()
{
    batch_submit(frame_batch);
    batch_begin(&frame_batch);
}

// GL counts rows from the bottom: y0 0 and h 10 read GL rows 758 to 767, the top ten screen rows.
std::vector<unsigned char> read_rgba(int x0, int y0, int w, int h)
{
    flush_frame();
    std::vector<unsigned char> p(static_cast<size_t>(w) * h * 4);
    glReadPixels(x0, 768 - y0 - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return p;
}

Rgb8 read_pixel(int x, int y)
{
    flush_frame();
    uint8_t p[4] = {0, 0, 0, 0};
    // Screen row 0 is GL row 767; the alpha byte read back is dropped.
    glReadPixels(x, 767 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
}

bool near_colour(Rgb8 a, Rgb8 b, int tolerance)
{
    // Each channel's difference may reach the tolerance itself.
    return abs(a.r - b.r) <= tolerance && abs(a.g - b.g) <= tolerance &&
           abs(a.b - b.b) <= tolerance;
}

::testing::AssertionResult pixel_is(int x, int y, Rgb8 want, int tolerance)
{
    Rgb8 got = read_pixel(x, y);
    if (near_colour(got, want, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel (" << x << ", " << y << ") is (" << got.r << ", " << got.g << ", " << got.b
           << "), want (" << want.r << ", " << want.g << ", " << want.b << ")";
}

void clear_frame()
{
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    // Resets the modelview matrix so no transform left by a previous draw carries into the next
    // one.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    batch_begin(&frame_batch);
}

uint32_t solid_texture(Rgb8 c)
{
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    // A nearest minifying filter needs no mipmaps; with the default filter a one-level texture
    // would not be complete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // The casts wrap values outside 0 to 255, so 256 becomes 0.
    const uint8_t texel[4] = {static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g),
                              static_cast<uint8_t>(c.b), 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    // The texture stays bound and is never deleted here.
    return t;
}

void ensure_game_fonts()
{
    // Set only after all three succeed, so a throwing font_init leaves it false and the next call
    // builds all three again.
    static bool built = false;
    if (built)
        return;
    font_init(&font_large, TEST_FONT_PATH, 48);
    font_init(&font_medium, TEST_FONT_PATH, 33);
    font_init(&font_small, TEST_FONT_PATH, 10);
    built = true;
}
