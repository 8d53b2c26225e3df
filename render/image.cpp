// Picture decoding (SDL_image) into the game's own bottom-up, tightly packed
// Image record, and the upload of such a record into an OpenGL texture.
// Runs on the main thread only, which owns the GL context.
#include "render/image.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>
#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstdlib>

#ifndef GL_COMPRESSED_RGB_S3TC_DXT1_EXT
#define GL_COMPRESSED_RGB_S3TC_DXT1_EXT 0x83F0
#endif
#ifndef GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif

namespace {

// Source pixel (row, column) of a locked surface, honouring its row pitch:
// decoders pad rows, and the record must not inherit that padding.
const unsigned char *surface_pixel(const SDL_Surface *s, int row, int column)
{
    return static_cast<const unsigned char *>(s->pixels) + static_cast<size_t>(row) * s->pitch +
           static_cast<size_t>(column) * s->format->BytesPerPixel;
}

bool copy_palette_picture(Image *img, SDL_Surface *surface, const char *path)
{
    img->bytes_per_pixel = 3;
    const SDL_Palette *palette = surface->format->palette;
    if (!palette->colors) {
        fprintf(stderr, "ERROR: Palette \"%s\"\n", path);
        return false;
    }
    size_t size = static_cast<size_t>(img->width) * img->height * img->bytes_per_pixel;
    img->pixels = static_cast<unsigned char *>(malloc(size ? size : 1));
    if (!img->pixels) {
        fprintf(stderr, "ERROR: Memory (%u kB) for \"%s\"\n", static_cast<unsigned>(size / 1024), path);
        return false;
    }
    unsigned char *out = img->pixels;
    for (int r = 0; r < img->height; r++) {
        for (int c = 0; c < img->width; c++) {
            unsigned index = *surface_pixel(surface, img->height - 1 - r, c);
            // A damaged file may hold indices past the palette's end.
            SDL_Color colour = {0, 0, 0, 0};
            if (static_cast<int>(index) < palette->ncolors)
                colour = palette->colors[index];
            *out++ = colour.r;
            *out++ = colour.g;
            *out++ = colour.b;
        }
    }
    return true;
}

bool copy_direct_picture(Image *img, SDL_Surface *surface, const char *path)
{
    const SDL_PixelFormat *format = surface->format;
    img->bytes_per_pixel = format->BytesPerPixel;
    size_t size = static_cast<size_t>(img->width) * img->height * img->bytes_per_pixel;
    img->pixels = static_cast<unsigned char *>(malloc(size ? size : 1));
    if (!img->pixels) {
        fprintf(stderr, "ERROR: Not enough memory for \"%s\"\n", path);
        return false;
    }
    const int bpp = img->bytes_per_pixel;
    // Blue in the lowest byte (BMP files) means B, G, R in memory: turn it round.
    const int reversed = (format->Bshift == 0 && bpp > 2) ? 3 : 0;
    // A 4-byte picture without an alpha channel carries padding in its fourth
    // byte; uploaded as RGBA it would come out see-through, so make it opaque.
    const bool opaque_padding = bpp == 4 && format->Amask == 0;
    unsigned char *out = img->pixels;
    for (int r = 0; r < img->height; r++) {
        for (int c = 0; c < img->width; c++) {
            const unsigned char *src = surface_pixel(surface, img->height - 1 - r, c);
            for (int k = 0; k < reversed; k++)
                out[k] = src[reversed - 1 - k];
            for (int k = reversed; k < bpp; k++)
                out[k] = src[k];
            if (opaque_padding)
                out[3] = 255;
            out += bpp;
        }
    }
    return true;
}

}  // namespace

void image_free(Image *img)
{
    free(img->pixels);
    img->pixels = nullptr;
    img->width = img->height = img->bytes_per_pixel = 0;
}

bool image_load(Image *img, const char *path)
{
    image_free(img);
    SDL_Surface *surface = IMG_Load(path);
    if (!surface) {
        fprintf(stderr, "ERROR : Loading image \"%s\" : %s\n", path, SDL_GetError());
        return false;
    }
    if (surface->w > 0xFFFF || surface->h > 0xFFFF) {
        // The record keeps 16-bit sides; a larger picture would be cut to garbage.
        fprintf(stderr, "ERROR: Image size \"%s\" (%d x %d)\n", path, surface->w, surface->h);
        SDL_FreeSurface(surface);
        return false;
    }
    img->width = static_cast<uint16_t>(surface->w);
    img->height = static_cast<uint16_t>(surface->h);
    if (!surface->format) {
        fprintf(stderr, "ERROR: Image format \"%s\", neni udaj o formatu\n", path);
        SDL_FreeSurface(surface);
        return false;
    }
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) < 0) {
        fprintf(stderr, "ERROR : Loading image \"%s\" : %s\n", path, SDL_GetError());
        SDL_FreeSurface(surface);
        return false;
    }
    bool ok = surface->format->palette ? copy_palette_picture(img, surface, path)
                                       : copy_direct_picture(img, surface, path);
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    SDL_FreeSurface(surface);
    if (!ok) {
        free(img->pixels);
        img->pixels = nullptr;
    }
    return ok;
}

namespace {

struct InternalFormatRow {
    int bits;
    GLenum rgb, rgba, alpha;  // 0: no such format
};

const InternalFormatRow internal_formats[] = {
    {2, GL_R3_G3_B2, GL_RGBA2, 0},
    {4, GL_RGB4, GL_RGBA4, GL_ALPHA4},
    {5, GL_RGB5, GL_RGB5_A1, 0},
    {8, GL_RGB8, GL_RGBA8, GL_ALPHA8},
    {10, GL_RGB10, GL_RGB10_A2, 0},
    {12, GL_RGB12, GL_RGBA12, GL_ALPHA12},
    {16, GL_RGB16, GL_RGBA16, GL_ALPHA16},
};

GLenum uncompressed_format(GLenum pixel_format, int bits)
{
    for (const InternalFormatRow &row : internal_formats) {
        if (row.bits != bits)
            continue;
        switch (pixel_format) {
        case GL_RGB: return row.rgb;
        case GL_RGBA: return row.rgba;
        default: return row.alpha;
        }
    }
    return 0;
}

bool driver_offers(GLenum format)
{
    GLint count = 0;
    glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &count);
    if (count <= 0)
        return false;
    GLint *formats = static_cast<GLint *>(malloc(sizeof(GLint) * count));
    if (!formats)
        return false;
    glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, formats);
    bool found = false;
    for (GLint i = 0; i < count && !found; i++)
        found = static_cast<GLenum>(formats[i]) == format;
    free(formats);
    return found;
}

}  // namespace

uint32_t texture_upload(const Image *img, FilterChoice min_filter, FilterChoice mag_filter,
                        int bits, bool mipmaps, bool compressed)
{
    GLint min = min_filter;
    if (min_filter == 0)
        min = mipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST;
    else if (min_filter == 1)
        min = mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
    GLint mag = mag_filter;
    if (mag_filter == 0)
        mag = GL_NEAREST;
    else if (mag_filter == 1)
        mag = GL_LINEAR;

    GLenum pixel_format;
    switch (img->bytes_per_pixel) {
    case 1: pixel_format = GL_ALPHA; break;
    case 3: pixel_format = GL_RGB; break;
    case 4: pixel_format = GL_RGBA; break;
    default:
        fprintf(stderr, "ERROR: Pixel format\n");
        return 0;
    }
    // A load that failed half-way leaves a pixel size but no pixels; OpenGL
    // must never be handed that null pointer.
    if (!img->pixels || img->width == 0 || img->height == 0) {
        fprintf(stderr, "ERROR: Image has no pixels\n");
        return 0;
    }

    GLenum internal;
    if (compressed) {
        if (pixel_format == GL_ALPHA) {
            fprintf(stderr, "ERROR: Compressed textures\n");
            return 0;
        }
        internal = pixel_format == GL_RGB ? GL_COMPRESSED_RGB_S3TC_DXT1_EXT
                                          : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        if (!driver_offers(internal)) {
            fprintf(stderr, "ERROR: Internal Texture format\n");
            return 0;
        }
    } else {
        internal = uncompressed_format(pixel_format, bits);
        if (!internal) {
            fprintf(stderr, "ERROR: Internal texture format or bits per pixel - %d\n",
                    static_cast<int>(pixel_format));
            return 0;
        }
    }

    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
    // Rows are tightly packed, so any width works only with byte alignment.
    GLint old_alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &old_alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (mipmaps)
        gluBuild2DMipmaps(GL_TEXTURE_2D, internal, img->width, img->height, pixel_format,
                          GL_UNSIGNED_BYTE, img->pixels);
    else
        glTexImage2D(GL_TEXTURE_2D, 0, internal, img->width, img->height, 0, pixel_format,
                     GL_UNSIGNED_BYTE, img->pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, old_alignment);
    return texture;
}

uint32_t load_texture(Image *scratch, const char *path, bool mipmaps)
{
    image_load(scratch, path);
    return texture_upload(scratch, 1, 1, 8, mipmaps, false);
}
