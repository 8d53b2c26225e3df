// The game's picture loader: files decoded by SDL_image into tightly packed,
// bottom-up R, G, B (, A) rows, and those rows turned into OpenGL textures.
// Every failure is told on standard error and yields texture 0; none is fatal.
#pragma once

#include <cstdint>

struct Image {
    uint16_t width;
    uint16_t height;
    uint16_t bytes_per_pixel;  // 1, 3 or 4 can be uploaded; palette pictures give 3
    unsigned char *pixels;     // owned (malloc); row 0 is the picture's bottom row
};

// 0 nearest, 1 linear; any other value is an OpenGL filter passed through.
typedef int FilterChoice;

// Decodes path into img (freeing what it held). False when nothing usable came
// out; img then holds no pixels.
bool image_load(Image *img, const char *path);

// Releases the pixels and zeroes every field; harmless on an empty record.
void image_free(Image *img);

// Whether img can become a texture: one, three or four bytes a pixel, and
// pixels to read. Says why not on stderr; each GL backend asks first.
bool image_uploadable(const Image *img);

// Makes a 2-D texture from img and leaves it bound. bits is the size of each
// colour component in the texture (2, 4, 5, 8, 10, 12 or 16); compressed asks
// for S3TC and ignores bits. Returns 0 and says why on failure.
uint32_t texture_upload(const Image *img, FilterChoice min_filter, FilterChoice mag_filter,
                        int bits, bool mipmaps, bool compressed);

// What the texture set does for each picture: load into the scratch record,
// then upload with linear filters and 8-bit components, whatever the load said.
uint32_t load_texture(Image *scratch, const char *path, bool mipmaps);
