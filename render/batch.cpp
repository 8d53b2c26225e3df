// Filling the frame's quad list: runs are merged here, so a backend draws
// each run with one call and never looks inside.
#include "render/batch.h"

#include <cstddef>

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
