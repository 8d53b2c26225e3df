// File output of the generator: directories, raw bytes and the three picture
// formats the game reads. Every writer leaves out timestamps and free-text
// chunks so that two runs give byte-identical files.
#include "tools/kvgen/gen.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <png.h>
#include <sys/stat.h>
#include <turbojpeg.h>

// Relative output paths are joined onto this root with a slash; main replaces it with the --out
// argument before any writer runs.
std::string out_root = ".";

// Every failure in this file ends here, so a writer either completes or the whole run exits with
// status 1.
[[noreturn]] static void fail(const std::string &what)
{
    std::fprintf(stderr, "kvgen: %s\n", what.c_str());
    std::exit(1);
}

// Creates each directory prefix that ends at a slash, so "out/gfx/a.png" makes "out" and then
// "out/gfx" but never the final component. Starting at index 1 skips the leading slash of an
// absolute path, and EEXIST is accepted so repeated calls are harmless.
void make_parent_dirs(const std::string &path)
{
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/')
            continue;
        std::string dir = path.substr(0, i);
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
            fail("cannot create " + dir + ": " + std::strerror(errno));
    }
}

void write_file_abs(const std::string &path, const std::vector<uint8_t> &bytes)
{
    make_parent_dirs(path);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        fail("cannot write " + path + ": " + std::strerror(errno));
    // An empty vector skips fwrite and still leaves a zero-length file.
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        fail("short write on " + path);
    if (std::fclose(f) != 0)
        fail("cannot close " + path);
}

// Joins the relative path onto out_root.
void write_file(const std::string &rel, const std::vector<uint8_t> &bytes)
{
    write_file_abs(out_root + "/" + rel, bytes);
}

// Reads in 64 KiB chunks until fread returns 0, so a read error ends the loop just as end of file
// does.
std::vector<uint8_t> read_file_abs(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        fail("cannot read " + path + ": " + std::strerror(errno));
    std::vector<uint8_t> out;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

// Straight (non-premultiplied) RGBA rows of a region of an ARGB32 surface.
static std::vector<uint8_t> region_rgba(cairo_surface_t *s, int x, int y, int w, int h)
{
    // Flushing first makes pending cairo drawing visible in the raw pixel data read below.
    cairo_surface_flush(s);
    const uint8_t *data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    std::vector<uint8_t> out(size_t(w) * h * 4);
    for (int row = 0; row < h; ++row) {
        // Each ARGB32 pixel is one native-endian 32-bit word, alpha in the top byte; the region
        // must lie inside the surface.
        const uint32_t *src = reinterpret_cast<const uint32_t *>(data + size_t(y + row) * stride) + x;
        uint8_t *dst = &out[size_t(row) * w * 4];
        for (int col = 0; col < w; ++col) {
            uint32_t p = src[col];
            unsigned a = p >> 24, r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
            // Undoes cairo's premultiplication with rounding: a = 128, r = 64 gives (16320 + 64) /
            // 128 = 128. Alpha 0 and 255 need no division, and the clamp below catches channels
            // rounded past 255.
            if (a != 0 && a != 255) {
                r = (r * 255 + a / 2) / a;
                g = (g * 255 + a / 2) / a;
                b = (b * 255 + a / 2) / a;
            }
            dst[col * 4 + 0] = uint8_t(r > 255 ? 255 : r);
            dst[col * 4 + 1] = uint8_t(g > 255 ? 255 : g);
            dst[col * 4 + 2] = uint8_t(b > 255 ? 255 : b);
            dst[col * 4 + 3] = uint8_t(a);
        }
    }
    return out;
}

// A negative width or height stands for the surface's full width or height.
static void fix_region(cairo_surface_t *s, int &w, int &h)
{
    if (w < 0)
        w = cairo_image_surface_get_width(s);
    if (h < 0)
        h = cairo_image_surface_get_height(s);
}

// libpng's write callback: appends each block of output to the vector registered as the io
// pointer.
static void png_to_vector(png_structp png, png_bytep data, png_size_t len)
{
    auto *v = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
    v->insert(v->end(), data, data + len);
}

static void png_no_flush(png_structp) {}

static std::vector<uint8_t> encode_png(cairo_surface_t *s, bool alpha, int x, int y, int w, int h)
{
    std::vector<uint8_t> rgba = region_rgba(s, x, y, w, h);
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info)
        fail("libpng could not start");
    // libpng reports errors by longjmp back to this point; fail never returns, so no half-built
    // file is written.
    if (setjmp(png_jmpbuf(png)))
        fail("libpng failed");
    png_set_write_fn(png, &out, png_to_vector, png_no_flush);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, w, h, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(w) * 4);
    for (int r = 0; r < h; ++r) {
        const uint8_t *src = &rgba[size_t(r) * w * 4];
        if (alpha) {
            png_write_row(png, src);
        } else {
            // Without alpha only the first three bytes of each RGBA pixel are copied, giving
            // packed RGB rows.
            for (int c = 0; c < w; ++c)
                std::memcpy(&row[size_t(c) * 3], src + c * 4, 3);
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

void save_png(const std::string &rel, cairo_surface_t *s, bool alpha, int x, int y, int w, int h)
{
    fix_region(s, w, h);
    write_file(rel, encode_png(s, alpha, x, y, w, h));
}

void save_png_abs(const std::string &path, cairo_surface_t *s, bool alpha)
{
    int w = -1, h = -1;
    fix_region(s, w, h);
    write_file_abs(path, encode_png(s, alpha, 0, 0, w, h));
}

void save_jpeg(const std::string &rel, cairo_surface_t *s, int x, int y, int w, int h)
{
    fix_region(s, w, h);
    std::vector<uint8_t> rgba = region_rgba(s, x, y, w, h);
    tjhandle tj = tjInitCompress();
    if (!tj)
        fail("turbojpeg could not start");
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    // 4:4:4 keeps the thin outlines and small labels free of colour fringes.
    if (tjCompress2(tj, rgba.data(), w, 0, h, TJPF_RGBA, &jpeg, &size, TJSAMP_444, 93,
                    TJFLAG_ACCURATEDCT) != 0)
        fail(std::string("JPEG encoding failed: ") + tjGetErrorStr2(tj));
    write_file(rel, std::vector<uint8_t>(jpeg, jpeg + size));
    tjFree(jpeg);
    tjDestroy(tj);
}

// Appends value as the given number of little-endian bytes.
static void put_le(std::vector<uint8_t> &v, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        v.push_back(uint8_t(value >> (8 * i)));
}

void save_bmp24(const std::string &rel, cairo_surface_t *s)
{
    int w = -1, h = -1;
    fix_region(s, w, h);
    std::vector<uint8_t> rgba = region_rgba(s, 0, 0, w, h);
    // BMP rows are padded to a multiple of four bytes: w = 5 gives 15 bytes, rounded up to 16.
    int row_bytes = (w * 3 + 3) & ~3;
    uint32_t image_size = uint32_t(row_bytes) * h;
    std::vector<uint8_t> v;
    v.push_back('B');
    v.push_back('M');
    // The file size counts the 54 header bytes (14 file header plus 40 info header) and the pixel
    // rows.
    put_le(v, 54 + image_size, 4);
    put_le(v, 0, 4);
    put_le(v, 54, 4);
    put_le(v, 40, 4);  // BITMAPINFOHEADER
    put_le(v, uint32_t(w), 4);
    put_le(v, uint32_t(h), 4);  // positive: rows stored bottom-up
    put_le(v, 1, 2);
    put_le(v, 24, 2);
    put_le(v, 0, 4);  // BI_RGB
    put_le(v, image_size, 4);
    put_le(v, 2835, 4);  // 72 dpi
    put_le(v, 2835, 4);
    put_le(v, 0, 4);
    put_le(v, 0, 4);
    for (int r = h - 1; r >= 0; --r) {
        const uint8_t *src = &rgba[size_t(r) * w * 4];
        for (int c = 0; c < w; ++c) {
            // The particle is drawn additively: premultiply so that any
            // transparency in the source becomes black, which adds nothing.
            unsigned a = src[c * 4 + 3];
            // Bytes go out in blue, green, red order, as 24-bit BMP stores them.
            v.push_back(uint8_t(src[c * 4 + 2] * a / 255));
            v.push_back(uint8_t(src[c * 4 + 1] * a / 255));
            v.push_back(uint8_t(src[c * 4 + 0] * a / 255));
        }
        for (int p = w * 3; p < row_bytes; ++p)
            v.push_back(0);
    }
    write_file(rel, v);
}

void save_tiles(cairo_surface_t *screen, const std::string &prefix, const std::string &ext,
                int first, int last, int tile, int columns)
{
    for (int k = first; k <= last; ++k) {
        // Tiles run row by row: k = 5 with 4 columns lies at (256, 256) and is saved as prefix +
        // "6" + ext.
        int x = (k % columns) * tile, y = (k / columns) * tile;
        std::string rel = prefix + std::to_string(k + 1) + ext;
        if (ext == ".jpg")
            save_jpeg(rel, screen, x, y, tile, tile);
        else
            save_png(rel, screen, true, x, y, tile, tile);
    }
}
