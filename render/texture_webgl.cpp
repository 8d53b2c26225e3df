// The browser's texture upload: WebGL 1 wants the stored format to be the
// pixel format itself, and a picture whose sides are not powers of two
// (the 1024 x 768 screens) to be clamped at its edges and drawn without
// mipmaps. Component sizes and compression are the desktop's choices only.
#include <GLES2/gl2.h>

#include <cstdio>
#include <vector>

#include "render/image.h"

namespace {

bool power_of_two(int n) { return n > 0 && (n & (n - 1)) == 0; }

GLint filter(FilterChoice choice, bool mipmaps, bool minifying)
{
    if (choice == 0)
        return minifying && mipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST;
    if (choice == 1)
        return minifying && mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
    return choice;
}

}  // namespace

uint32_t texture_upload(const Image *img, FilterChoice min_filter, FilterChoice mag_filter, int bits,
                        bool mipmaps, bool compressed)
{
    (void)bits;
    if (!image_uploadable(img))
        return 0;
    const GLenum format = img->bytes_per_pixel == 1   ? GL_LUMINANCE_ALPHA
                          : img->bytes_per_pixel == 3 ? GL_RGB
                                                      : GL_RGBA;
    if (compressed) {
        fprintf(stderr, "ERROR: Compressed textures\n");
        return 0;
    }
    const bool whole_powers = power_of_two(img->width) && power_of_two(img->height);
    mipmaps = mipmaps && whole_powers;

    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter(min_filter, mipmaps, true));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter(mag_filter, false, false));
    if (!whole_powers) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    // Rows are tightly packed, so any width works only with byte alignment.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (img->bytes_per_pixel == 1) {
        // A shader multiplies colours, where OpenGL 1.x's modulate took an
        // alpha-only texture's colour from the vertex alone: white texels
        // with the picture as their alpha do the same.
        std::vector<unsigned char> texels(size_t(img->width) * img->height * 2, 255);
        for (size_t i = 0; i < size_t(img->width) * img->height; ++i)
            texels[2 * i + 1] = img->pixels[i];
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), img->width, img->height, 0, format,
                     GL_UNSIGNED_BYTE, texels.data());
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), img->width, img->height, 0, format,
                     GL_UNSIGNED_BYTE, img->pixels);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (mipmaps)
        glGenerateMipmap(GL_TEXTURE_2D);
    return texture;
}
