// Filling the frame's quad list and walking it: runs are merged here, and
// the one submission loop decides every bind and blend, so a backend only
// carries out single calls.
#include "render/batch.h"

#include <cstddef>

#include "render/batch_backend.h"

QuadBatch frame_batch;

void batch_begin(QuadBatch *batch)
{
    if (batch->vertices.capacity() == 0) {
        batch->vertices.reserve(size_t(BATCH_START_QUADS) * BATCH_VERTICES_PER_QUAD);
        batch->runs.reserve(BATCH_START_RUNS);
    }
    batch->vertices.clear();
    batch->runs.clear();
    batch->colour = {1.0f, 1.0f, 1.0f, 1.0f};
    batch->covers_screen = false;
}

void batch_set_colour(QuadBatch *batch, float r, float g, float b, float a)
{
    batch->colour = {r, g, b, a};
}

void batch_quad(QuadBatch *batch, uint32_t texture, int32_t blend, const BatchCorner (&c)[4])
{
    const int32_t first = static_cast<int32_t>(batch->vertices.size());
    BatchRun *last = batch->runs.empty() ? nullptr : &batch->runs.back();
    if (last && last->texture == texture && last->blend == blend)
        last->count += BATCH_VERTICES_PER_QUAD;
    else
        batch->runs.push_back({texture, blend, first, BATCH_VERTICES_PER_QUAD});
    const BatchColour &k = batch->colour;
    for (int i : {0, 1, 2, 2, 1, 3})
        batch->vertices.push_back({c[i].x, c[i].y, c[i].s, c[i].t, k.r, k.g, k.b, k.a});
}

int32_t batch_quad_count(const QuadBatch &batch)
{
    return static_cast<int32_t>(batch.vertices.size()) / BATCH_VERTICES_PER_QUAD;
}

void batch_mark_screen_covered(QuadBatch *batch)
{
    bool opaque = !batch->runs.empty();
    for (const BatchRun &run : batch->runs)
        opaque = opaque && run.blend == BLEND_OPAQUE;
    batch->covers_screen = opaque;
}

namespace {

void set_blend(int32_t blend)
{
    backend_set_blend(blend != BLEND_OPAQUE, blend == BLEND_ADD);
}

}  // namespace

BatchSubmitStats batch_submit(const QuadBatch &batch)
{
    BatchSubmitStats stats = {0, 0, 0};
    if (batch.runs.empty() || !backend_open(batch))
        return stats;
    // Whatever the GL had bound before counts as unknown: the first run binds.
    uint32_t texture = 0;
    int32_t blend = BLEND_ALPHA;
    bool first = true;
    for (const BatchRun &run : batch.runs) {
        if (first || run.texture != texture) {
            backend_bind_texture(run.texture);
            texture = run.texture;
            stats.texture_binds++;
        }
        if (first || run.blend != blend) {
            set_blend(run.blend);
            blend = run.blend;
            stats.blend_changes++;
        }
        first = false;
        backend_draw(run.first, run.count);
        stats.draw_calls++;
    }
    if (blend != BLEND_ALPHA)
        set_blend(BLEND_ALPHA);
    backend_close();
    return stats;
}

BatchSubmitStats batch_draw_frame(const QuadBatch &batch)
{
    // On a software renderer clearing is a pass over every pixel: skipped
    // when the backdrop is about to write each one anyway.
    if (!batch.covers_screen)
        backend_clear();
    return batch_submit(batch);
}
