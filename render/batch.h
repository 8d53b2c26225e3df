// The frame's picture as one list of textured, coloured quads in draw order,
// kept as plain vertex data so that any GL backend can submit it: the
// desktop's GL 1.1 arrays (batch_gl1.cpp) as well as a browser's WebGL.
#pragma once

#include <cstdint>
#include <vector>

// How a quad mixes with what lies under it.
enum BatchBlend : int32_t {
    BLEND_OPAQUE = 0,  // replaces the pixels (screen pictures)
    BLEND_ALPHA = 1,   // source alpha over the rest (sprites and text)
    BLEND_ADD = 2,     // adds its colour times its alpha (sparks)
};

// Positions are on the 1024 x 768 projection with y up; colours 0..1.
struct BatchVertex {
    float x, y;
    float s, t;
    float r, g, b, a;
};

// One corner of a quad as a draw function gives it.
struct BatchCorner {
    float x, y, s, t;
};

// A stretch of vertices drawn with one texture and one blending: one draw
// call. Texture 0 draws the quads in their plain colour.
struct BatchRun {
    uint32_t texture;
    int32_t blend;  // a BatchBlend
    int32_t first, count;  // in vertices
};

struct BatchColour {
    float r, g, b, a;
};

// Each quad is two triangles, so a backend without quads draws it as it is.
constexpr int32_t BATCH_VERTICES_PER_QUAD = 6;
// Room reserved on first use; the arrays grow past it and keep their size
// from frame to frame, so a warm frame allocates nothing.
constexpr int32_t BATCH_START_QUADS = 2048;
constexpr int32_t BATCH_START_RUNS = 256;

struct QuadBatch {
    std::vector<BatchVertex> vertices;
    std::vector<BatchRun> runs;
    BatchColour colour;  // what the next quads are tinted with
    // The quads so far are opaque and fill the whole screen, so the frame
    // needs no clearing under them.
    bool covers_screen;
};

// What a submission asked of the GL: for tests and benchmarks.
struct BatchSubmitStats {
    int32_t draw_calls;
    int32_t texture_binds;
    int32_t blend_changes;
};

// The batch every draw function fills; the frame loop submits it.
extern QuadBatch frame_batch;

// Empties the batch for a new frame, keeping its storage; the colour goes
// back to opaque white.
void batch_begin(QuadBatch *batch);

void batch_set_colour(QuadBatch *batch, float r, float g, float b, float a);

// Appends a quad in the batch's colour. The corners come in triangle-strip
// order (c[0], c[1], c[2] then c[2], c[1], c[3]) and wind counter-clockwise.
// A quad that continues the last run's texture and blending joins that run.
void batch_quad(QuadBatch *batch, uint32_t texture, int32_t blend, const BatchCorner (&c)[4]);

int32_t batch_quad_count(const QuadBatch &batch);

// Called by whoever has just drawn quads that tile the whole screen; it
// holds only while every quad in the batch is opaque.
void batch_mark_screen_covered(QuadBatch *batch);

// Draws every run in order, one call each, binding and blending only where a
// run differs from the one before. GL state comes back as the game keeps it
// between frames.
BatchSubmitStats batch_submit(const QuadBatch &batch);

// The frame's whole picture: the screen is cleared unless the batch covers
// it, then every run is drawn.
BatchSubmitStats batch_draw_frame(const QuadBatch &batch);
