// The frame's quad batch: how quads join runs, what a known busy scene costs
// in vertices and GL calls, and that a warm batch keeps its storage.
#include <GL/gl.h>

#include <cstring>

#include "render/batch.h"
#include "render/draw.h"
#include "render/font.h"
#include "render/textures.h"
#include "session/session.h"
#include "tests/common/shared_state.h"
#include "tests/render/gl_fixture.h"
#include "ui/screen.h"

namespace {

constexpr BatchCorner UNIT[4] = {{1, 1, 1, 1}, {0, 1, 0, 1}, {1, 0, 1, 0}, {0, 0, 0, 0}};

TEST(QuadBatch, QuadsJoinTheRunOfTheirTextureAndBlending)
{
    QuadBatch b;
    batch_begin(&b);
    const struct {
        uint32_t texture;
        int32_t blend;
        int32_t runs_after;
    } quads[] = {
        {7, BLEND_ALPHA, 1}, {7, BLEND_ALPHA, 1},   // same run
        {8, BLEND_ALPHA, 2},                        // another texture
        {8, BLEND_ADD, 3},                          // another blending
        {7, BLEND_ADD, 4},  {7, BLEND_ADD, 4},      // a texture seen before still starts a run
    };
    for (const auto &q : quads) {
        batch_quad(&b, q.texture, q.blend, UNIT);
        EXPECT_EQ(static_cast<int32_t>(b.runs.size()), q.runs_after);
    }
    EXPECT_EQ(batch_quad_count(b), 6);
    ASSERT_EQ(b.vertices.size(), 36u);
    const BatchRun want[] = {{7, BLEND_ALPHA, 0, 12}, {8, BLEND_ALPHA, 12, 6},
                             {8, BLEND_ADD, 18, 6}, {7, BLEND_ADD, 24, 12}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(b.runs[i].texture, want[i].texture) << i;
        EXPECT_EQ(b.runs[i].blend, want[i].blend) << i;
        EXPECT_EQ(b.runs[i].first, want[i].first) << i;
        EXPECT_EQ(b.runs[i].count, want[i].count) << i;
    }
}

TEST(QuadBatch, EachQuadIsTwoTrianglesInTheColourOfItsTime)
{
    QuadBatch b;
    batch_begin(&b);
    batch_set_colour(&b, 0.5f, 0.25f, 1.0f, 0.75f);
    batch_quad(&b, 0, BLEND_ALPHA, UNIT);
    batch_set_colour(&b, 1, 0, 0, 1);
    // The strip order c0 c1 c2, c2 c1 c3.
    const int corner_of[6] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 6; i++) {
        const BatchVertex &v = b.vertices[i];
        EXPECT_EQ(v.x, UNIT[corner_of[i]].x) << i;
        EXPECT_EQ(v.y, UNIT[corner_of[i]].y) << i;
        EXPECT_EQ(v.s, UNIT[corner_of[i]].s) << i;
        EXPECT_EQ(v.t, UNIT[corner_of[i]].t) << i;
        EXPECT_EQ(v.g, 0.25f) << i;
        EXPECT_EQ(v.a, 0.75f) << i;
    }
    batch_begin(&b);
    EXPECT_EQ(b.vertices.size(), 0u);
    EXPECT_EQ(b.runs.size(), 0u);
    EXPECT_EQ(b.colour.g, 1.0f);  // a new frame starts in white
}

// One texture per picture the busy scene shows, so runs split only where
// the textures or the blending really change.
void busy_arcade_scene()
{
    for (uint32_t &t : tile_sets[TILES_ARCADE])
        t = solid_texture({90, 90, 0});
    const TextureSlot slots[] = {TEX_YOU_ARCADE, TEX_ENEMY_ARCADE, TEX_BOMB_SMALL, TEX_COIN,
                                 TEX_LIFE, TEX_BOMB, TEX_MONEY, TEX_ROTOR, TEX_PARTICLE,
                                 TEX_LIFESYMBOL, TEX_CURSOR3};
    for (TextureSlot slot : slots)
        textures[slot] = solid_texture({200, 100, 50});
    reset_shared_state();
    screen_state = SCREEN_PLAYING;
    game_mode = MODE_ARCADE;
    cursor_kind = CURSOR_GRAB;
    world.score = 12345;
    world.player_count = 1;
    world.players[0] = {64, 64, 450, 300, 0, 0, 0, 3, LOOK_ARCADE};
    world.enemy_count = MAX_ENEMIES;
    for (int i = 0; i < MAX_ENEMIES; i++)
        world.enemies[i] = {0, 48, 48, float((i * 97) % 980), float((i * 61) % 720), 1, 1, 0, 0,
                            LOOK_ARCADE};
    world.pickup_count = 6;
    for (int i = 0; i < 6; i++)
        world.pickups[i] = {24, 0, 100.0f + 150 * i, 600, 0, 0, i % 4, LOOK_PLAIN};
    world.small_bomb_count = 15;
    for (int i = 0; i < 15; i++)
        world.small_bombs[i] = {16, 16, 300.0f + 20 * i, 200, 0, 0, 0};
    for (int i = 0; i < ROTOR_COUNT; i++)
        world.rotors[i] = {48, 48, 200.0f + 300 * i, 150, 30 * i};
    for (int i = 0; i < MAX_PARTICLES; i++)
        world.particles[i].alpha = i % 3 ? 0.5f : 0.0f;  // 200 alive
}

// Gives the textures back as the scene found them, for the tests after.
class BusyScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        memcpy(saved_tiles, tile_sets, sizeof saved_tiles);
        memcpy(saved_textures, textures, sizeof saved_textures);
        ensure_game_fonts();
        busy_arcade_scene();
        clear_frame();
    }
    void TearDown() override
    {
        clear_frame();
        memcpy(tile_sets, saved_tiles, sizeof saved_tiles);
        memcpy(textures, saved_textures, sizeof saved_textures);
        reset_shared_state();
    }
    uint32_t saved_tiles[TILE_SET_COUNT][TILE_GRID_COUNT];
    uint32_t saved_textures[TEXTURE_COUNT];
};

TEST_F(BusyScene, IsAFewDozenCalls)
{
    draw_screen();
    // 12 backdrop tiles, the shape, 100 enemies, 15 fragments, 6 pickups,
    // 3 targets, 200 sparks, 5 digits of score, 2 spare lives, the cursor.
    EXPECT_EQ(batch_quad_count(frame_batch), 12 + 1 + 100 + 15 + 6 + 3 + 200 + 5 + 2 + 1);
    EXPECT_EQ(frame_batch.vertices.size(), 6u * batch_quad_count(frame_batch));
    // Runs: one per tile; the shape; the enemies; the fragments; the six
    // pickups, whose pictures alternate; the targets; the sparks; the score;
    // the lives; the cursor.
    const BatchSubmitStats stats = batch_submit(frame_batch);
    EXPECT_EQ(stats.draw_calls, 12 + 1 + 1 + 1 + 6 + 1 + 1 + 1 + 1 + 1);
    EXPECT_EQ(stats.texture_binds, stats.draw_calls);
    // Opaque backdrop, blended sprites, added sparks, blended text.
    EXPECT_EQ(stats.blend_changes, 4);
    GLint src = 0, dst = 0;
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    EXPECT_EQ(src, GL_SRC_ALPHA);
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
}

TEST_F(BusyScene, AWarmFrameKeepsItsStorage)
{
    draw_screen();
    const BatchVertex *vertices = frame_batch.vertices.data();
    const BatchRun *runs = frame_batch.runs.data();
    const size_t capacity = frame_batch.vertices.capacity();
    for (int frame = 0; frame < 3; frame++) {
        clear_frame();
        draw_screen();
    }
    EXPECT_EQ(frame_batch.vertices.data(), vertices);
    EXPECT_EQ(frame_batch.runs.data(), runs);
    EXPECT_EQ(frame_batch.vertices.capacity(), capacity);
}

// A frame skips its clearing only when its first quads fill the screen
// opaquely; anything else would show what the frame before left behind.
TEST_F(BusyScene, OnlyAScreenFilledOpaquelyGoesUncleared)
{
    const uint32_t grey = solid_texture({90, 90, 90});
    uint32_t grid[TILE_GRID_COUNT];
    for (uint32_t &t : grid)
        t = grey;
    const struct {
        const char *what;
        void (*draw)(const uint32_t *grid);
        bool covered;
    } cases[] = {
        {"a game's backdrop", [](const uint32_t *g) { draw_tile_grid(g, 0); }, true},
        {"a menu whose top is blended", [](const uint32_t *g) {
             draw_sprite(g[0], 0, 0, 256, 256);
             draw_tile_grid(g, 4);
         },
         false},
        {"the grid's lower rows alone", [](const uint32_t *g) { draw_tile_grid(g, 4); }, false},
        {"a faded page", [](const uint32_t *g) { draw_tile_grid(g, 0, 0.5f); }, false},
        {"a sprite first", [](const uint32_t *g) {
             draw_sprite(g[0], 0, 0, 16, 16);
             draw_tile_grid(g, 0);
         },
         false},
    };
    for (const auto &c : cases) {
        // What the last frame left: red everywhere.
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0, 0, 0, 0);
        batch_begin(&frame_batch);
        c.draw(grid);
        EXPECT_EQ(frame_batch.covers_screen, c.covered) << c.what;
        batch_draw_frame(frame_batch);
        batch_begin(&frame_batch);
        // Covered or not, no red may be left anywhere.
        for (const int *p : {(const int[]){1, 1}, (const int[]){1022, 766}, (const int[]){600, 100},
                             (const int[]){10, 700}}) {
            const Rgb8 got = read_pixel(p[0], p[1]);
            EXPECT_FALSE(got.r > 200 && got.g < 50) << c.what << " at " << p[0] << ", " << p[1];
        }
    }
}

}  // namespace
