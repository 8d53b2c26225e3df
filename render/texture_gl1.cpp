// The desktop's texture upload: an Image record into an OpenGL 1.x texture
// with the component size asked for, GLU's mipmaps, or S3TC compression when
// the driver offers it.
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <cstdio>
#include <cstdlib>

#include "render/image.h"

#ifndef GL_COMPRESSED_RGB_S3TC_DXT1_EXT
// Defined here only when the GL headers in use lack them, so the compressed path still compiles
// and driver_offers has a value to compare the driver's list against.
#define GL_COMPRESSED_RGB_S3TC_DXT1_EXT 0x83F0
#endif
#ifndef GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif

namespace {

// One row per component size that texture_upload accepts; the columns hold the stored format for
// RGB, RGBA and alpha-only pixels, and a 0 makes that combination fail with an error.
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

// Finds the row for bits and picks its column; anything but GL_RGB or GL_RGBA takes the alpha
// column. For example bits 5 with one-byte pixels gives 0, and so does any bits value missing from
// the table, such as 6.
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
    // An empty list of compressed formats, or no memory to hold the list, both count as the format
    // not being offered.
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
    // Only 0 and 1 are translated, and only the minifying filter gets a mipmap variant: 1 with
    // mipmaps gives GL_LINEAR_MIPMAP_LINEAR, 1 without gives GL_LINEAR.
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

    if (!image_uploadable(img))
        return 0;
    const GLenum pixel_format = img->bytes_per_pixel == 1   ? GL_ALPHA
                                : img->bytes_per_pixel == 3 ? GL_RGB
                                                            : GL_RGBA;

    GLenum internal;
    // Compression ignores bits: three-byte pictures become DXT1, four-byte ones DXT5, and one-byte
    // pictures are refused before any texture name is made.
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
    // The previous alignment is read here and put back after the upload, so other code's pixel
    // transfers keep their own setting.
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
