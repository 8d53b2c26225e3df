// The browser's half of the frame's submission: WebGL through GLES2, one
// small shader program that tints each texel with its vertex colour (what
// OpenGL 1.x's modulate did), one vertex buffer refilled every frame, and a
// draw call per run. Texture 0 stands for a white texel, so plain quads keep
// their colour as on the desktop.
#include <GLES2/gl2.h>

#include <cstddef>
#include <cstdio>

#include "render/batch.h"
#include "render/batch_backend.h"
#include "sim/world.h"

namespace {

// to_clip holds 2 / SCREEN_W and 2 / SCREEN_H, so x = 0 maps to -1, x = SCREEN_W / 2 to 0 and x =
// SCREEN_W to 1, with y up as in the desktop's glOrtho.
const char VERTEX_SHADER[] = R"(
attribute vec2 position;
attribute vec2 texcoord;
attribute vec4 colour;
uniform vec2 to_clip;
varying vec2 v_texcoord;
varying vec4 v_colour;
void main() {
    v_texcoord = texcoord;
    v_colour = colour;
    gl_Position = vec4(position * to_clip - 1.0, 0.0, 1.0);
})";

// GLSL ES fragment shaders need a default float precision, and highp is asked for only where the
// fragment stage offers it.
const char FRAGMENT_SHADER[] = R"(
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
uniform sampler2D picture;
varying vec2 v_texcoord;
varying vec4 v_colour;
void main() {
    gl_FragColor = v_colour * texture2D(picture, v_texcoord);
})";

// program stays 0 until ready() builds it; failed, once set, makes every later ready() return
// false without trying again.
struct WebGLState {
    GLuint program, buffer, white;
    bool failed;
};

WebGLState gl;

// A shader that fails to compile is still returned and attached once its log is printed; the link
// check in ready() is what keeps it out of use.
GLuint compile(GLenum kind, const char *source)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[512] = "";
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        fprintf(stderr, "WebGL shader: %s\n", log);
    }
    return shader;
}

// The program, the buffer and the white texel, made on first use.
bool ready()
{
    if (gl.program || gl.failed)
        return !gl.failed;
    gl.program = glCreateProgram();
    glAttachShader(gl.program, compile(GL_VERTEX_SHADER, VERTEX_SHADER));
    glAttachShader(gl.program, compile(GL_FRAGMENT_SHADER, FRAGMENT_SHADER));
    // Bound before linking so they take effect, matching the indices 0, 1 and 2 that backend_open
    // hands to point_attribute.
    glBindAttribLocation(gl.program, 0, "position");
    glBindAttribLocation(gl.program, 1, "texcoord");
    glBindAttribLocation(gl.program, 2, "colour");
    glLinkProgram(gl.program);
    GLint linked = 0;
    glGetProgramiv(gl.program, GL_LINK_STATUS, &linked);
    gl.failed = !linked;
    if (gl.failed) {
        fprintf(stderr, "WebGL program would not link\n");
        return false;
    }
    // Uniforms go to the current program, so it is made current first; these values never change
    // and are set once.
    glUseProgram(gl.program);
    glUniform2f(glGetUniformLocation(gl.program, "to_clip"), 2.0f / SCREEN_W, 2.0f / SCREEN_H);
    glUniform1i(glGetUniformLocation(gl.program, "picture"), 0);
    glGenBuffers(1, &gl.buffer);
    const unsigned char white[4] = {255, 255, 255, 255};
    glGenTextures(1, &gl.white);
    glBindTexture(GL_TEXTURE_2D, gl.white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    return true;
}

// Each attribute reads size floats from every BatchVertex in the bound array buffer; with a buffer
// bound, the last argument is a byte offset into it, not a pointer.
void point_attribute(GLuint index, GLint size, size_t offset)
{
    glEnableVertexAttribArray(index);
    glVertexAttribPointer(index, size, GL_FLOAT, GL_FALSE, sizeof(BatchVertex),
                          reinterpret_cast<const void *>(offset));
}

}  // namespace

bool backend_open(const QuadBatch &batch)
{
    if (!ready())
        return false;
    glUseProgram(gl.program);
    glBindBuffer(GL_ARRAY_BUFFER, gl.buffer);
    // The whole vertex list is sent again each frame into the one buffer, replacing its old
    // contents.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(batch.vertices.size() * sizeof(BatchVertex)),
                 batch.vertices.data(), GL_STREAM_DRAW);
    point_attribute(0, 2, offsetof(BatchVertex, x));
    point_attribute(1, 2, offsetof(BatchVertex, s));
    point_attribute(2, 4, offsetof(BatchVertex, r));
    return true;
}

void backend_bind_texture(uint32_t texture)
{
    // Texture 0 becomes the white texel, so v_colour times white is the vertex colour itself.
    glBindTexture(GL_TEXTURE_2D, texture ? texture : gl.white);
}

void backend_set_blend(bool blending, bool additive)
{
    if (!blending)
        return glDisable(GL_BLEND);
    glEnable(GL_BLEND);
    // Additive adds the source scaled by its alpha to what is there; otherwise the source covers
    // it by its alpha.
    glBlendFunc(GL_SRC_ALPHA, additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
}

void backend_draw(int32_t first, int32_t count) { glDrawArrays(GL_TRIANGLES, first, count); }

// Nothing to restore: the next backend_open makes its program, buffer and attribute pointers
// current again.
void backend_close() {}

void backend_clear() { glClear(GL_COLOR_BUFFER_BIT); }
