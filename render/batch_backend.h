// What each GL backend gives the batch's one submission loop (batch.cpp):
// a few calls per run, defined once in batch_gl1.cpp for the desktop and
// once in batch_webgl.cpp for a browser, chosen at link time.
#pragma once

#include <cstdint>

struct QuadBatch;

// Hands the batch's vertices to the GL; false when nothing can be drawn.
bool backend_open(const QuadBatch &batch);
void backend_bind_texture(uint32_t texture);
// Blending off, or the source's alpha over the rest, or added.
void backend_set_blend(bool blending, bool additive);
void backend_draw(int32_t first, int32_t count);
// Leaves the GL as the game keeps it between frames.
void backend_close();
void backend_clear();
