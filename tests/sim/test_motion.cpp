// Motion between ticks: where a frame between two real ticks draws each kind
// of moving thing, things a tick removes or brings in, the held shape, games
// that stand still, and the tick grid frames are timed against.
#include "session/motion.h"
#include "tests/sim/sim_fixture.h"

namespace {

struct Spot {
    float x, y;
};

void place_enemy()
{
    Enemy &e = SimTest::add_enemy(LOOK_ARCADE, 64, 100, 100);
    e.vx = 4;
    e.vy = -2;
}
// Coins enemies speed up every tick, which the blend must follow too.
void place_coins_enemy()
{
    Enemy &e = SimTest::add_enemy(LOOK_PLAIN, 64, 100, 600);
    e.vx = e.base_vx = 3;
    e.vy = e.base_vy = 5;
}
void place_pickup() { SimTest::add_pickup(PICKUP_MONEY, 24, 200, 600).vx = 3; }
void place_fragment() { SimTest::add_small_bomb(700, 100, 9, 2); }
void place_spark()
{
    Particle &p = world.particles[7];
    p = Particle{};
    p.alpha = 0.9f;
    p.fade = 0.05f;
    p.vx = 2;
    p.vy = -3;
    p.ay = 0.5f;
    p.x = 50;
    p.y = 400;
}
void place_popup() { world.popups[0] = {300, 300, 50, 1.5f}; }
void nothing() {}
void drag_shape() { add_pending_drag(0, 10, -4); }

Spot enemy_at(const WorldState &w) { return {w.enemies[0].x, w.enemies[0].y}; }
Spot pickup_at(const WorldState &w) { return {w.pickups[0].x, w.pickups[0].y}; }
Spot fragment_at(const WorldState &w) { return {w.small_bombs[0].x, w.small_bombs[0].y}; }
Spot spark_at(const WorldState &w) { return {w.particles[7].x, w.particles[7].y}; }
Spot spark_fade(const WorldState &w) { return {w.particles[7].alpha, 0}; }
Spot popup_at(const WorldState &w) { return {w.popups[0].y, w.popups[0].alpha}; }
Spot spin_of(const WorldState &w) { return {static_cast<float>(w.rotors[0].angle), 0}; }
Spot shape_at(const WorldState &w) { return {w.players[0].x, w.players[0].y}; }

template <Spot (*F)(const WorldState &)>
Spot in_view(const WorldView &v)
{
    return F(v.state);
}
Spot spin_in_view(const WorldView &v) { return {v.target_spin, 0}; }

// One moving thing: how to put it in a quiet world, and where it is in a
// world and in a frame's view of that world.
struct MovingKind {
    const char *name;
    int32_t mode;
    bool watched;  // a replay: shapes move with the tick, not with the hand
    void (*place)();
    Spot (*in_world)(const WorldState &w);
    Spot (*in_view)(const WorldView &v);
};

const MovingKind kinds[] = {
    {"enemy", MODE_ARCADE, false, place_enemy, enemy_at, in_view<enemy_at>},
    {"Coins enemy", MODE_COINS, false, place_coins_enemy, enemy_at, in_view<enemy_at>},
    {"pickup", MODE_ARCADE, false, place_pickup, pickup_at, in_view<pickup_at>},
    {"bomb fragment", MODE_ARCADE, false, place_fragment, fragment_at, in_view<fragment_at>},
    {"spark", MODE_ARCADE, false, place_spark, spark_at, in_view<spark_at>},
    {"spark fading", MODE_ARCADE, false, place_spark, spark_fade, in_view<spark_fade>},
    {"combo pop-up", MODE_COINS, false, place_popup, popup_at, in_view<popup_at>},
    {"target spin", MODE_ARCADE, false, nothing, spin_of, spin_in_view},
    {"watched shape", MODE_ARCADE, true, drag_shape, shape_at, in_view<shape_at>},
};

class BetweenTicks : public SimTest {
protected:
    // A game under way with nothing spawning; then what place() adds, and one
    // tick that moves it. Returns the world as that tick found it.
    WorldState tick_with(const MovingKind &k)
    {
        start_playing(k.mode);
        quiet_field();
        tick();
        k.place();
        const WorldState before = world;
        tick();
        return before;
    }

    const WorldView &view_at(float fraction, bool watched)
    {
        world_view(tick_motion, world, fraction, watched ? nullptr : &pending_input, &view);
        return view;
    }

    WorldView view;  // a world is too big for the stack of every case
};

TEST_F(BetweenTicks, EachMovingKindIsDrawnPartWayBetweenItsTicks)
{
    for (const MovingKind &k : kinds) {
        SCOPED_TRACE(k.name);
        static WorldState before;
        before = tick_with(k);
        const Spot from = k.in_world(before), to = k.in_world(world);
        ASSERT_TRUE(from.x != to.x || from.y != to.y) << "the tick moved nothing";
        for (float f : {0.0f, 0.5f, 1.0f}) {
            const Spot seen = k.in_view(view_at(f, k.watched));
            EXPECT_FLOAT_EQ(seen.x, from.x + (to.x - from.x) * f) << "fraction " << f;
            EXPECT_FLOAT_EQ(seen.y, from.y + (to.y - from.y) * f) << "fraction " << f;
            // Drawn between whole pixels, or the steps from frame to frame
            // would be uneven by up to a pixel.
            EXPECT_TRUE(view.between_ticks) << "fraction " << f;
        }
    }
}

TEST_F(BetweenTicks, WhatATickRemovesIsGoneAndTheRestKeepTheirOwnPath)
{
    start_playing(MODE_ARCADE);
    quiet_field();
    tick();
    // Runs off the right edge in the next tick, ahead of the one that stays.
    add_enemy(LOOK_ARCADE, 64, 1030, 100).vx = 10;
    add_enemy(LOOK_ARCADE, 64, 100, 100).vx = 4;
    // A coin under the shape is taken by the same tick.
    add_pickup(PICKUP_MONEY, 24, 480, 330);
    add_pickup(PICKUP_MONEY, 24, 200, 600).vx = -3;
    tick();
    ASSERT_EQ(world.enemy_count, 1);
    ASSERT_EQ(world.pickup_count, 1);
    const WorldView &v = view_at(0.5f, false);
    EXPECT_EQ(v.state.enemy_count, 1);
    EXPECT_FLOAT_EQ(v.state.enemies[0].x, 102.0f);  // 100 to 104, not from 1030
    EXPECT_EQ(v.state.pickup_count, 1);
    EXPECT_FLOAT_EQ(v.state.pickups[0].x, 198.5f);
}

TEST_F(BetweenTicks, WhatATickBringsInStartsWhereItIs)
{
    start_playing(MODE_ARCADE);
    quiet_field();
    tick();
    add_pickup(PICKUP_BOMB, 24, 480, 330);  // under the shape: fifteen fragments fly
    tick();
    ASSERT_EQ(world.small_bomb_count, BOMB_FRAGMENTS);
    const WorldView &v = view_at(0.0f, false);
    for (int i = 0; i < BOMB_FRAGMENTS; i++) {
        EXPECT_EQ(v.state.small_bombs[i].x, world.small_bombs[i].x) << i;
        EXPECT_EQ(v.state.small_bombs[i].y, world.small_bombs[i].y) << i;
    }
}

TEST_F(BetweenTicks, TheHeldShapeIsDrawnWhereTheHandHasTakenIt)
{
    start_playing(MODE_ARCADE);
    quiet_field();
    add_pending_drag(0, 20, 10);
    tick();
    const float x = world.players[0].x, y = world.players[0].y;
    add_pending_drag(0, 7, -3);  // not yet taken by a tick
    for (float f : {0.0f, 0.5f, 1.0f}) {
        const WorldView &v = view_at(f, false);
        EXPECT_FLOAT_EQ(v.state.players[0].x, x + 7) << f;
        EXPECT_FLOAT_EQ(v.state.players[0].y, y - 3) << f;
    }
    tick();
    EXPECT_FLOAT_EQ(view_at(0.0f, false).state.players[0].x, x + 7);
}

TEST_F(BetweenTicks, AGameThatStandsStillIsDrawnAsItStands)
{
    struct {
        const char *name;
        void (*after_tick)();
    } cases[] = {
        {"lost", [] { screen_state = SCREEN_DYING; }},
        {"over", [] { screen_state = SCREEN_GAME_OVER; }},
        {"laid out again", [] { reset_world(MODE_ARCADE); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        start_playing(MODE_ARCADE);
        quiet_field();
        tick();
        add_enemy(LOOK_ARCADE, 64, 100, 100).vx = 4;
        tick();
        c.after_tick();
        if (screen_state != SCREEN_PLAYING)
            tick();
        const WorldView &v = view_at(0.0f, false);
        EXPECT_EQ(v.state.enemy_count, world.enemy_count);
        if (world.enemy_count) {
            EXPECT_EQ(v.state.enemies[0].x, world.enemies[0].x);
        }
        EXPECT_EQ(v.target_spin, static_cast<float>(world.rotors[0].angle));
        EXPECT_FALSE(v.between_ticks) << "a still picture is drawn on whole pixels";
    }
}

TEST(TickGrid, TicksAreHeldOnTheirGrid)
{
    const int64_t T = TICK_NS;
    const struct {
        const char *name;
        int64_t previous, now, want;
    } cases[] = {
        {"first tick", 0, 5 * T, 5 * T},
        {"on time", 5 * T, 6 * T, 6 * T},
        {"woke a little late", 5 * T, 6 * T + T / 3, 6 * T},
        {"earlier than the grid", 5 * T + T / 4, 6 * T, 6 * T},
        {"far late: a new grid", 5 * T, 6 * T + T * 3 / 4, 6 * T + T * 3 / 4},
        {"after a pause", 5 * T, 40 * T, 40 * T},
    };
    for (const auto &c : cases)
        EXPECT_EQ(motion_grid_time(c.previous, c.now), c.want) << c.name;

    TickMotion m = {};
    m.tick_ns = 10 * T;
    EXPECT_EQ(motion_fraction(m, 9 * T), 0.0f);
    EXPECT_EQ(motion_fraction(m, 10 * T), 0.0f);
    EXPECT_FLOAT_EQ(motion_fraction(m, 10 * T + T / 2), 0.5f);
    EXPECT_EQ(motion_fraction(m, 11 * T), 1.0f);
    EXPECT_EQ(motion_fraction(m, 12 * T), 1.0f);  // a late tick: the world as it stands
}

}  // namespace
