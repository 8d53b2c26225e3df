// The drawing primitives on a real context: sprite placement, winding and
// texture orientation, tile and hover layouts, rotor targets and particles.
#include <GL/gl.h>

#include <cstring>

#include "render/draw.h"
#include "tests/render/gl_fixture.h"
#include "render/image.h"
#include "render/textures.h"
#include "session/session.h"
#include "tests/common/shared_state.h"

namespace {

const Rgb8 BLACK = {0, 0, 0}, WHITE = {255, 255, 255};

// The scratch directory is set up first, so relative files such as "p.bmp" land in it before state
// is reset and the frame cleared.
class DrawTest : public ScratchTest {
protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        reset_shared_state();
        clear_frame();
    }
};

TEST_F(DrawTest, UntexturedSpriteCoversExactlyItsRectangle)
{
    // Texture 0 draws plain white; the rectangle spans x 100 to 139 and y 50 to 69, and each edge
    // is checked one pixel outside.
    draw_sprite(0, 100, 50, 40, 20);
    EXPECT_TRUE(pixel_is(100, 50, WHITE));
    EXPECT_TRUE(pixel_is(139, 69, WHITE));
    EXPECT_TRUE(pixel_is(99, 50, BLACK));
    EXPECT_TRUE(pixel_is(140, 50, BLACK));
    EXPECT_TRUE(pixel_is(100, 49, BLACK));
    EXPECT_TRUE(pixel_is(100, 70, BLACK));
}

TEST_F(DrawTest, SpriteShowsThePictureUprightAndIgnoresTheCurrentColour)
{
    // Top row red, green; bottom row blue, white.
    write_bmp_direct("p.bmp", 2, 2, 24, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
    Image img = {};
    ASSERT_TRUE(image_load(&img, "p.bmp"));
    const uint32_t tex = texture_upload(&img, 0, 0, 8, false, false);
    image_free(&img);
    // A near-transparent black would darken the sprite if it were used.
    set_draw_colour(0, 0, 0, 0.2f);
    draw_sprite(tex, 200, 200, 64, 64);
    EXPECT_TRUE(pixel_is(210, 210, {255, 0, 0}));
    EXPECT_TRUE(pixel_is(254, 210, {0, 255, 0}));
    EXPECT_TRUE(pixel_is(210, 254, {0, 0, 255}));
    EXPECT_TRUE(pixel_is(254, 254, WHITE));
}

TEST_F(DrawTest, TileGridFromIndexFourLeavesTheTopRowAlone)
{
    uint32_t tiles[TILE_GRID_COUNT];
    Rgb8 colours[TILE_GRID_COUNT];
    for (int k = 0; k < TILE_GRID_COUNT; k++) {
        // Colours stay in range for twelve tiles: tile 11 is (230, 35, 2).
        colours[k] = {20 * k + 10, 255 - 20 * k, (k * 70) % 256};
        tiles[k] = solid_texture(colours[k]);
    }
    draw_tile_grid(tiles, 4);
    for (int k = 0; k < TILE_GRID_COUNT; k++) {
        // Tiles are 256 px squares, four to a row: tile 5 is centred at (384, 384).
        const int x = (k % 4) * 256 + 128, y = (k / 4) * 256 + 128;
        EXPECT_TRUE(pixel_is(x, y, k < 4 ? BLACK : colours[k])) << "tile " << k;
    }
    clear_frame();
    draw_tile_grid(tiles, 0);
    EXPECT_TRUE(pixel_is(1023, 767, colours[11]));
    EXPECT_TRUE(pixel_is(0, 0, colours[0]));
    EXPECT_TRUE(pixel_is(256, 0, colours[1]));
    EXPECT_TRUE(pixel_is(0, 256, colours[4]));
}

TEST_F(DrawTest, HoverStripIsEightTilesAcrossOneBand)
{
    Rgb8 colours[HOVER_TILE_COUNT];
    for (int k = 0; k < HOVER_TILE_COUNT; k++) {
        // Tile 7 is (210, 200, 45), so every tile differs.
        colours[k] = {30 * k, 200, 255 - 30 * k};
        tile_sets[TILES_HOVER][k] = solid_texture(colours[k]);
    }
    draw_hover_strip(285);
    for (int k = 0; k < HOVER_TILE_COUNT; k++) {
        // Each tile is 128 px wide, and the band runs from y 285 to 412.
        EXPECT_TRUE(pixel_is(k * 128 + 64, 285, colours[k])) << k;
        EXPECT_TRUE(pixel_is(k * 128 + 64, 412, colours[k])) << k;
    }
    EXPECT_TRUE(pixel_is(64, 284, BLACK));
    EXPECT_TRUE(pixel_is(64, 413, BLACK));
}

TEST_F(DrawTest, RotorTargetsFadeAndOnlyTheCurrentOneTurns)
{
    textures[TEX_ROTOR] = 0;
    world.rotors[0] = {48, 48, 10.9f, 100.0f, 0};
    world.rotors[1] = {48, 48, 300.0f, 100.0f, 45};
    world.rotors[2] = {48, 48, 500.0f, 100.0f, 45};
    draw_rotor_targets();
    // Rotor 0 at x 10.9 starts at x 10 and covers x 10 to 57 and y 100 to 147.
    EXPECT_TRUE(pixel_is(10, 110, WHITE));  // drawn from the truncated x
    EXPECT_TRUE(pixel_is(9, 110, BLACK));
    EXPECT_TRUE(pixel_is(57, 147, WHITE));
    EXPECT_TRUE(pixel_is(58, 110, BLACK));
    // The other two ignore their angle: their corners are filled.
    EXPECT_TRUE(pixel_is(301, 101, {140, 140, 140}, 3));
    EXPECT_TRUE(pixel_is(501, 101, {26, 26, 26}, 3));

    clear_frame();
    world.rotors[0] = {48, 48, 700.0f, 300.0f, 45};
    draw_rotor_targets();
    // Turned 45 degrees, the square's corner becomes empty, its centre stays lit and a tip reaches
    // above y 300.
    EXPECT_TRUE(pixel_is(701, 301, BLACK));  // a turned corner
    EXPECT_TRUE(pixel_is(724, 324, WHITE));
    EXPECT_TRUE(pixel_is(724, 293, WHITE));  // a tip beyond the unturned edge
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // A zero x translation shows the rotor's transform does not outlast the draw.
    EXPECT_FLOAT_EQ(m[12], 0.0f);
}

// Fields not set are zero; channel 1 turns out a full 255 in the tests below.
Particle particle(float x, float y, float alpha, int r, int g, int b)
{
    Particle p = {};
    p.red = r;
    p.green = g;
    p.blue = b;
    p.alpha = alpha;
    p.x = x;
    p.y = y;
    return p;
}

TEST_F(DrawTest, ParticlesDrawOnlyWhileAlive)
{
    textures[TEX_PARTICLE] = 0;
    world.particles[0] = particle(100, 100, 0.0f, 1, 1, 1);
    // Alpha 0.01 of red is about 2.5, so the trace lies between 1 and 7.
    world.particles[1] = particle(200, 100, 0.01f, 1, 0, 0);
    // A negative alpha draws nothing, just as 0 does.
    world.particles[2] = particle(300, 100, -0.5f, 1, 1, 1);
    draw_particles();
    EXPECT_TRUE(pixel_is(116, 116, BLACK, 0));
    const Rgb8 trace = read_pixel(216, 116);
    EXPECT_GT(trace.r, 0);
    EXPECT_LT(trace.r, 8);
    EXPECT_EQ(trace.g, 0);
    EXPECT_TRUE(pixel_is(316, 116, BLACK, 0));
}

TEST_F(DrawTest, ParticlesAddUpAndTheUsualBlendingComesBack)
{
    textures[TEX_PARTICLE] = 0;
    world.particles[10] = particle(400, 400, 0.5f, 1, 0, 0);
    world.particles[11] = particle(400, 400, 0.5f, 1, 0, 0);
    draw_particles();
    // Additive: 0.5 + 0.5 of red is full red (ordinary blending gives 0.75).
    EXPECT_TRUE(pixel_is(416, 416, {255, 0, 0}, 3));
    GLint src = 0, dst = 0;
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    EXPECT_EQ(src, GL_SRC_ALPHA);
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
}

TEST_F(DrawTest, ParticleAngleDependsOnItsSlot)
{
    // At (9, 9) with alpha 0.9 the angle is 90 + 360 + i degrees: slot 0 is
    // square to the screen, slot 45 stands on a corner.
    textures[TEX_PARTICLE] = 0;
    world.particles[0] = particle(9, 9, 0.9f, 1, 1, 1);
    draw_particles();
    // 0.9 of white is about 230; slot 0's angle of 450 degrees is a whole number of quarter turns,
    // so the square's corners are filled.
    EXPECT_TRUE(pixel_is(10, 10, {230, 230, 230}, 4));
    EXPECT_TRUE(pixel_is(40, 40, {230, 230, 230}, 4));

    clear_frame();
    // Alpha 0 kills slot 0, so only slot 45 draws; 495 degrees puts a corner where (10, 10) is.
    world.particles[0].alpha = 0;
    world.particles[45] = particle(9, 9, 0.9f, 1, 1, 1);
    draw_particles();
    EXPECT_TRUE(pixel_is(10, 10, BLACK, 0));
    EXPECT_TRUE(pixel_is(25, 25, {230, 230, 230}, 4));
}

}  // namespace
