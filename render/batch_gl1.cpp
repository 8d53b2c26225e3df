// The desktop's half of the frame's submission: GL 1.1 client vertex arrays
// over the one interleaved list and a glDrawArrays per run. The state it
// finds and leaves is the game's usual one (gl_state.cpp): texturing on,
// alpha blending on with the source-alpha function, identity model-view.
#include <GL/gl.h>

#include "render/batch.h"
#include "render/batch_backend.h"

bool backend_open(const QuadBatch &batch)
{
    const BatchVertex *v = batch.vertices.data();
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(2, GL_FLOAT, sizeof *v, &v->x);
    glTexCoordPointer(2, GL_FLOAT, sizeof *v, &v->s);
    glColorPointer(4, GL_FLOAT, sizeof *v, &v->r);
    return true;
}

void backend_bind_texture(uint32_t texture) { glBindTexture(GL_TEXTURE_2D, texture); }

void backend_set_blend(bool blending, bool additive)
{
    if (!blending)
        return glDisable(GL_BLEND);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
}

void backend_draw(int32_t first, int32_t count) { glDrawArrays(GL_TRIANGLES, first, count); }

void backend_close()
{
    glPopClientAttrib();
    // A colour array leaves the current colour undefined.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

// The game draws with no depth test, so only colour is cleared.
void backend_clear() { glClear(GL_COLOR_BUFFER_BIT); }
