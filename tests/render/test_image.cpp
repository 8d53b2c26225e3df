// Picture decoding into bottom-up packed rows, and texture upload: formats,
// filters, internal formats, the compressed path and every failure message.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "tests/render/gl_fixture.h"
#include "render/image.h"

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

namespace {

// 5 x 3: 15-byte rows, so row padding and alignment both matter.
constexpr int W = 5, H = 3;

// Builds the picture top row first, three bytes a pixel, with no row padding. Red follows the
// column, green the row and blue both, so every pixel differs; for example, column 4 of row 2 is
// 170, 140, 107. The largest values, 170, 140 and 107, all fit in a byte.
std::vector<uint8_t> test_picture_rgb()
{
    std::vector<uint8_t> rgb;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            rgb.push_back(static_cast<uint8_t>(10 + 40 * x));
            rgb.push_back(static_cast<uint8_t>(20 + 60 * y));
            rgb.push_back(static_cast<uint8_t>(5 + 17 * (x + y)));
        }
    return rgb;
}

// Byte k of record pixel (row r from the bottom, column c).
uint8_t record_byte(const Image &img, int r, int c, int k)
{
    // Assumes the record packs rows with no padding. With W = 5 and three bytes a pixel, row 1
    // column 0 starts at byte 15, not 16.
    return img.pixels[(r * img.width + c) * img.bytes_per_pixel + k];
}

// Reads whichever texture is bound to GL_TEXTURE_2D, so callers rely on the upload leaving its new
// texture bound.
GLint tex_param(GLenum name)
{
    GLint v = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &v);
    return v;
}

// Asks about mip level 0, the level the record's pixels go to.
GLint level_param(GLenum name)
{
    GLint v = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, name, &v);
    return v;
}

// Makes a record with a zero-filled pixel block, for tests that need no file. The tests release it
// with image_free. Sizes are narrowed to the record's 16-bit fields.
Image rgb_record(int w, int h, int bpp)
{
    Image img = {};
    img.width = static_cast<uint16_t>(w);
    img.height = static_cast<uint16_t>(h);
    img.bytes_per_pixel = static_cast<uint16_t>(bpp);
    img.pixels = static_cast<unsigned char *>(calloc(w * h * bpp, 1));
    return img;
}

class ImageTest : public ScratchTest {};

// A BMP on disk pads each 15-byte row to 16 bytes, while a PNG does not. Equal records therefore
// show that the loader strips the padding and stores both formats in the same bottom-up order.
TEST_F(ImageTest, BmpAndPngOfOnePictureGiveIdenticalBottomUpRows)
{
    const std::vector<uint8_t> rgb = test_picture_rgb();
    write_bmp_direct("p.bmp", W, H, 24, rgb);
    write_png_rgb("p.png", W, H, rgb);

    Image bmp = {}, png = {};
    ASSERT_TRUE(image_load(&bmp, "p.bmp"));
    ASSERT_TRUE(image_load(&png, "p.png"));
    ASSERT_EQ(bmp.width, W);
    ASSERT_EQ(bmp.height, H);
    ASSERT_EQ(bmp.bytes_per_pixel, 3);
    ASSERT_EQ(png.bytes_per_pixel, 3);
    // Compares the whole 45-byte block, so any padding byte left between rows would shift every
    // later row and fail here.
    EXPECT_EQ(memcmp(bmp.pixels, png.pixels, W * H * 3), 0);
    // Record row 0 is the picture's bottom row, read in full.
    for (int r = 0; r < H; r++)
        for (int c = 0; c < W; c++)
            for (int k = 0; k < 3; k++)
                ASSERT_EQ(record_byte(bmp, r, c, k), rgb[((H - 1 - r) * W + c) * 3 + k])
                    << "row " << r << " column " << c << " byte " << k;
    // Each successful load owns its pixel block until image_free.
    image_free(&bmp);
    image_free(&png);
}

// The record bytes must equal the bytes handed to write_bmp_direct, so a 32-bit picture gets no
// channel reordering. Its fourth bytes, 40 and 255, stay in place.
TEST_F(ImageTest, BlueFirst32BitPixelKeepsItsAlphaInPlace)
{
    write_bmp_direct("a.bmp", 2, 1, 32, {30, 20, 10, 40, 200, 150, 100, 255});
    Image img = {};
    ASSERT_TRUE(image_load(&img, "a.bmp"));
    ASSERT_EQ(img.bytes_per_pixel, 4);
    const uint8_t want[8] = {30, 20, 10, 40, 200, 150, 100, 255};
    EXPECT_EQ(memcmp(img.pixels, want, 8), 0);
    image_free(&img);
}

TEST_F(ImageTest, PalettePictureBecomesRgbWithoutThePaletteFourthByte)
{
    // Fourth bytes 77 must never show up in the record.
    const std::vector<uint8_t> palette = {255, 0, 0, 77, 0, 255, 0, 77, 1, 2, 3, 77};
    // Three columns by two rows of palette indices, given top row first. Palette entry 2 is {1, 2,
    // 3}, so that colour opens the record.
    write_bmp_palette("pal.bmp", 3, 2, {0, 1, 2, 2, 1, 0}, palette);
    Image img = {};
    ASSERT_TRUE(image_load(&img, "pal.bmp"));
    // Palette pictures expand to three bytes a pixel, dropping the palette's fourth byte rather
    // than keeping it as alpha.
    ASSERT_EQ(img.bytes_per_pixel, 3);
    ASSERT_EQ(img.width, 3);
    ASSERT_EQ(img.height, 2);
    // Bottom row (indices 2, 1, 0) first, then the top row (0, 1, 2).
    const uint8_t want[18] = {1, 2, 3, 0, 255, 0, 255, 0, 0, 255, 0, 0, 0, 255, 0, 1, 2, 3};
    EXPECT_EQ(memcmp(img.pixels, want, 18), 0);
    image_free(&img);
}

TEST_F(ImageTest, SixteenBitPictureLoadsButDoesNotUpload)
{
    write_bmp_direct("s.bmp", 2, 2, 16, {248, 0, 0, 0, 248, 0, 0, 0, 248, 248, 248, 248});
    Image img = {};
    ASSERT_TRUE(image_load(&img, "s.bmp"));
    // The loader accepts 16-bit pixels and keeps their two bytes unchanged.
    EXPECT_EQ(img.bytes_per_pixel, 2);
    // Two bytes a pixel, copied as they are: bottom-left is 0x001F (blue).
    EXPECT_EQ(img.pixels[0], 0x1F);
    EXPECT_EQ(img.pixels[1], 0x00);
    // Upload refuses a two-byte pixel layout whatever filters and bits are asked for, and returns
    // texture 0.
    CaptureStderr();
    EXPECT_EQ(texture_upload(&img, 1, 1, 8, false, false), 0u);
    EXPECT_EQ(GetCapturedStderr(), "ERROR: Pixel format\n");
    image_free(&img);
}

TEST_F(ImageTest, MissingFileFailsWithBothMessagesAndTextureZero)
{
    Image img = {};
    CaptureStderr();
    EXPECT_FALSE(image_load(&img, "gone.png"));
    std::string err = GetCapturedStderr();
    // rfind at position 0 checks that the message starts with this text; whatever follows it is
    // left unchecked.
    EXPECT_EQ(err.rfind("ERROR : Loading image \"gone.png\" : ", 0), 0u) << err;
    // A failed load leaves the record zeroed, and the upload below relies on that.
    EXPECT_EQ(img.width, 0);
    EXPECT_EQ(img.bytes_per_pixel, 0);
    EXPECT_EQ(img.pixels, nullptr);

    // load_texture still attempts the upload after a failed load. The zero pixel size then adds
    // the pixel format message after the loading message.
    CaptureStderr();
    EXPECT_EQ(load_texture(&img, "gone.png", true), 0u);
    err = GetCapturedStderr();
    EXPECT_NE(err.find("ERROR : Loading image \"gone.png\""), std::string::npos);
    EXPECT_NE(err.find("\nERROR: Pixel format\n"), std::string::npos) << err;
}

TEST_F(ImageTest, SecondLoadIntoOneRecordReplacesTheFirst)
{
    write_bmp_direct("big.bmp", W, H, 24, test_picture_rgb());
    write_bmp_direct("one.bmp", 1, 1, 32, {1, 2, 3, 4});
    Image img = {};
    ASSERT_TRUE(image_load(&img, "big.bmp"));
    ASSERT_TRUE(image_load(&img, "one.bmp"));  // the sanitizer build sees any leak
    EXPECT_EQ(img.width, 1);
    EXPECT_EQ(img.bytes_per_pixel, 4);
    // Byte 3 is the fourth byte of the only pixel of one.bmp.
    EXPECT_EQ(img.pixels[3], 4);
    image_free(&img);
    image_free(&img);  // twice is harmless
    // image_free resets the pointer, which is what makes the second call above harmless.
    EXPECT_EQ(img.pixels, nullptr);
}

// A 15-byte row is not a multiple of GL's default unpack alignment of 4. Level 0 can only match
// the record if the upload treats rows as tightly packed.
TEST_F(ImageTest, OddWidthPictureUploadsRowsIntact)
{
    const std::vector<uint8_t> rgb = test_picture_rgb();
    write_bmp_direct("p.bmp", W, H, 24, rgb);
    Image img = {};
    uint32_t tex = load_texture(&img, "p.bmp", false);
    ASSERT_NE(tex, 0u);
    std::vector<uint8_t> back(W * H * 3);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(memcmp(back.data(), img.pixels, back.size()), 0);
    image_free(&img);
}

TEST_F(ImageTest, LoadTextureUsesLinearFiltersAndEightBitComponents)
{
    write_bmp_direct("p.bmp", 4, 4, 32, std::vector<uint8_t>(64, 200));
    Image img = {};
    ASSERT_NE(load_texture(&img, "p.bmp", true), 0u);
    // Passing true asks for mipmaps, which gives a trilinear minification filter.
    EXPECT_EQ(tex_param(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(tex_param(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(level_param(GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8);
    // Loads again into the same record with mipmaps off. The new bound texture then gets plain
    // linear minification.
    ASSERT_NE(load_texture(&img, "p.bmp", false), 0u);
    EXPECT_EQ(tex_param(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    image_free(&img);
}

// The choice 0 means nearest and 1 means linear; with mipmaps, 0 becomes GL_NEAREST_MIPMAP_NEAREST
// and 1 becomes GL_LINEAR_MIPMAP_LINEAR. Any other value is used as the GL filter itself.
TEST(TextureUpload, FilterChoices)
{
    struct Case {
        int min_choice, mag_choice;
        bool mipmaps;
        GLint want_min, want_mag;
    } cases[] = {
        {0, 0, true, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
        {0, 0, false, GL_NEAREST, GL_NEAREST},
        {1, 1, true, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
        {1, 1, false, GL_LINEAR, GL_LINEAR},
        {GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST, true, GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST},
        {GL_NEAREST_MIPMAP_LINEAR, 1, true, GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR},
    };
    Image img = rgb_record(4, 4, 3);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "min " << c.min_choice << " mag " << c.mag_choice
                                        << " mipmaps " << c.mipmaps);
        // Each upload makes and binds a new texture, so the queries below read that case's
        // texture.
        ASSERT_NE(texture_upload(&img, c.min_choice, c.mag_choice, 8, c.mipmaps, false), 0u);
        EXPECT_EQ(tex_param(GL_TEXTURE_MIN_FILTER), c.want_min);
        EXPECT_EQ(tex_param(GL_TEXTURE_MAG_FILTER), c.want_mag);
    }
    image_free(&img);
}

// Bytes a pixel pick the layout (1 alpha, 3 RGB, 4 RGBA) and bits pick the component size. For
// four bytes, 5 bits gives GL_RGB5_A1 and 10 bits gives GL_RGB10_A2. Pairs outside the table, such
// as 6 bits or alpha with 2 or 5 bits, are refused.
TEST(TextureUpload, InternalFormatsByComponentBits)
{
    struct Case {
        int bpp, bits;
        GLint want;  // 0: upload refused
        // The last case shows the refusal also holds when mipmaps are asked for.
        bool mipmaps = false;
    } cases[] = {
        {3, 8, GL_RGB8},   {4, 8, GL_RGBA8},   {1, 8, GL_ALPHA8},
        {3, 4, GL_RGB4},   {4, 4, GL_RGBA4},   {1, 4, GL_ALPHA4},
        {3, 16, GL_RGB16}, {4, 5, GL_RGB5_A1}, {4, 10, GL_RGB10_A2},
        {3, 6, 0},         {4, 6, 0},          {1, 2, 0},
        {1, 5, 0},         {3, 6, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpp << " bytes, " << c.bits << " bits"
                                        << (c.mipmaps ? ", mipmapped" : ""));
        Image img = rgb_record(2, 2, c.bpp);
        CaptureStderr();
        uint32_t tex = texture_upload(&img, 1, 1, c.bits, c.mipmaps, false);
        std::string err = GetCapturedStderr();
        if (c.want) {
            ASSERT_NE(tex, 0u);
            EXPECT_EQ(err, "");
            EXPECT_EQ(level_param(GL_TEXTURE_INTERNAL_FORMAT), c.want);
        } else {
            EXPECT_EQ(tex, 0u);
            // The message names the pixel layout's GL number: 6406 alpha, 6407
            // RGB, 6408 RGBA.
            const char *format = c.bpp == 1 ? "6406" : c.bpp == 3 ? "6407" : "6408";
            // A refusal prints exactly one line and nothing else.
            EXPECT_EQ(err, std::string("ERROR: Internal texture format or bits per pixel - ") +
                               format + "\n");
        }
        image_free(&img);
    }
}

// Whether the RGB upload succeeds depends on the driver offering DXT1 among its compressed
// formats, so the test checks either outcome.
TEST(TextureUpload, CompressedPath)
{
    Image rgb = rgb_record(4, 4, 3), alpha = rgb_record(4, 4, 1);
    CaptureStderr();
    uint32_t tex = texture_upload(&rgb, 1, 1, 3, false, true);  // bits are ignored
    std::string err = GetCapturedStderr();
    GLint count = 0;
    glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &count);
    // Keeps at least one element so data() points to storage even when the driver offers no
    // compressed formats.
    std::vector<GLint> formats(count > 0 ? count : 1);
    glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, formats.data());
    bool offered = false;
    for (GLint i = 0; i < count; i++)
        offered |= formats[i] == GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
    if (offered) {
        ASSERT_NE(tex, 0u);
        EXPECT_EQ(level_param(GL_TEXTURE_INTERNAL_FORMAT), GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
    } else {
        EXPECT_EQ(tex, 0u);
        EXPECT_EQ(err, "ERROR: Internal Texture format\n");
    }
    CaptureStderr();
    // A one-byte alpha record is refused on the compressed path even with 8 bits.
    EXPECT_EQ(texture_upload(&alpha, 1, 1, 8, false, true), 0u);
    EXPECT_EQ(GetCapturedStderr(), "ERROR: Compressed textures\n");
    image_free(&rgb);
    image_free(&alpha);
}

TEST(TextureUpload, RecordWithoutPixelsFailsCleanly)
{
    // What a failed palette load leaves: a pixel size but no pixels.
    Image img = {};
    img.width = 4;
    img.height = 4;
    img.bytes_per_pixel = 3;
    CaptureStderr();
    // Both the mipmapped and the plain path must refuse a null pixel block.
    EXPECT_EQ(texture_upload(&img, 1, 1, 8, true, false), 0u);
    EXPECT_EQ(texture_upload(&img, 1, 1, 8, false, false), 0u);
    EXPECT_NE(GetCapturedStderr().find("ERROR"), std::string::npos);
}

TEST(TextureUpload, UploadLeavesTheRecordAndBindsTheTexture)
{
    Image img = rgb_record(2, 2, 4);
    // Marks byte 5 (pixel 1's second byte) so that any write to the record during upload would
    // show.
    img.pixels[5] = 99;
    unsigned char *before = img.pixels;
    uint32_t tex = texture_upload(&img, 1, 1, 8, true, false);
    ASSERT_NE(tex, 0u);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<uint32_t>(bound), tex);
    EXPECT_EQ(img.pixels, before);
    EXPECT_EQ(img.pixels[5], 99);
    image_free(&img);
}

}  // namespace
