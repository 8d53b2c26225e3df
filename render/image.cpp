// Picture decoding (SDL_image) into the game's own bottom-up, tightly packed
// Image record. Its upload into a texture is the GL backend's own
// (texture_gl1.cpp on the desktop). Runs on the main thread only.
#include "render/image.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstdlib>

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
    // Blue in the lowest byte (BMP files) means B, G, R in memory: turn it
    // round. Read from the mask, which every SDL fills in (the browser's
    // leaves the shifts at zero).
    const int reversed = (format->Bmask == 0xff && bpp > 2) ? 3 : 0;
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
    // Only pixels not yet in memory need the lock. (The browser's SDL hands
    // out decoded pictures with their pixels in place, and cannot lock them
    // again once WebGL is up.)
    const bool lock = SDL_MUSTLOCK(surface) && !surface->pixels;
    if (lock && SDL_LockSurface(surface) < 0) {
        fprintf(stderr, "ERROR : Loading image \"%s\" : %s\n", path, SDL_GetError());
        SDL_FreeSurface(surface);
        return false;
    }
    bool ok = surface->format->palette ? copy_palette_picture(img, surface, path)
                                       : copy_direct_picture(img, surface, path);
    if (lock)
        SDL_UnlockSurface(surface);
    SDL_FreeSurface(surface);
    if (!ok) {
        free(img->pixels);
        img->pixels = nullptr;
    }
    return ok;
}

bool image_uploadable(const Image *img)
{
    if (img->bytes_per_pixel != 1 && img->bytes_per_pixel != 3 && img->bytes_per_pixel != 4) {
        fprintf(stderr, "ERROR: Pixel format\n");
        return false;
    }
    // A load that failed half-way leaves a pixel size but no pixels; the GL
    // must never be handed that null pointer.
    if (!img->pixels || img->width == 0 || img->height == 0) {
        fprintf(stderr, "ERROR: Image has no pixels\n");
        return false;
    }
    return true;
}

uint32_t load_texture(Image *scratch, const char *path, bool mipmaps)
{
    image_load(scratch, path);
    return texture_upload(scratch, 1, 1, 8, mipmaps, false);
}
