// The desktop's submission of the frame's quads: GL 1.1 client vertex arrays
// over the one interleaved list, a glDrawArrays per run. The state it finds
// and leaves is the game's usual one (gl_state.cpp): texturing on, alpha
// blending on with the source-alpha function, identity model-view.
#include <GL/gl.h>

#include "render/batch.h"

namespace {

void set_blend(int32_t blend)
{
    switch (blend) {
    case BLEND_OPAQUE: glDisable(GL_BLEND); break;
    case BLEND_ADD:
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
    default:
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    }
}

}  // namespace

BatchSubmitStats batch_submit(const QuadBatch &batch)
{
    BatchSubmitStats stats = {0, 0, 0};
    if (batch.runs.empty())
        return stats;
    const BatchVertex *v = batch.vertices.data();
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(2, GL_FLOAT, sizeof *v, &v->x);
    glTexCoordPointer(2, GL_FLOAT, sizeof *v, &v->s);
    glColorPointer(4, GL_FLOAT, sizeof *v, &v->r);
    // Whatever the GL had bound before counts as unknown: the first run binds.
    uint32_t texture = 0;
    int32_t blend = BLEND_ALPHA;
    bool first = true;
    for (const BatchRun &run : batch.runs) {
        if (first || run.texture != texture) {
            glBindTexture(GL_TEXTURE_2D, run.texture);
            texture = run.texture;
            stats.texture_binds++;
        }
        if (first || run.blend != blend) {
            set_blend(run.blend);
            blend = run.blend;
            stats.blend_changes++;
        }
        first = false;
        glDrawArrays(GL_TRIANGLES, run.first, run.count);
        stats.draw_calls++;
    }
    if (blend != BLEND_ALPHA)
        set_blend(BLEND_ALPHA);
    glPopClientAttrib();
    // A colour array leaves the current colour undefined.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    return stats;
}
