// The order of one tick, setting up a game, removal of spent entries, pickup
// effects and how a game ends.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "sim/geometry.h"
#include "sim/modes.h"
#include "sim/particles.h"
#include "tests/sim/sim_fixture.h"

namespace {

using TickTest = SimTest;

// Each case fills the world with stray bytes and stale values, then checks that reset_world lays
// out the mode afresh. Coins gets one plain shape at (450, 300) with one life and three enemies,
// Duality a red and a blue shape 100 apart, and Arcade one shape with three lives. Only
// enemy_timer survives the reset.
TEST_F(TickTest, ResetWorldLaysOutEachMode)
{
    // The expected position, lives and look of one shape. One-player cases leave the second entry
    // zeroed, and the loop never reads it.
    struct ShapeWant { float x, y; int32_t lives, look; };
    // The mode to reset into, how many shapes and enemies it should produce, and the layout of
    // each shape.
    struct Case {
        int32_t mode;
        int32_t players;
        ShapeWant shapes[2];
        int32_t enemies;
    } cases[] = {
        {MODE_COINS, 1, {{450, 300, 1, LOOK_PLAIN}, {}}, 3},
        {MODE_DUALITY, 2, {{400, 300, 1, LOOK_RED}, {500, 300, 1, LOOK_BLUE}}, 0},
        {MODE_ARCADE, 1, {{450, 300, 3, LOOK_ARCADE}, {}}, 0},
    };
    for (const Case &c : cases) {
        // Leftovers of a previous game that a new one must not inherit.
        memset(&world, 0x5a, sizeof world);
        // Every particle gets a definite visible alpha, so the later count of zero live particles
        // can only come from the reset clearing them.
        for (Particle &p : world.particles)
            p.alpha = 1.0f;
        // A value the reset must keep, checked at the end of the loop body.
        world.enemy_timer = 7;
        world.rotors[0].angle = 34;
        // Stale per-shape state: the reset must clear the dead flag and both drag components.
        world.players[0].dead = 1;
        world.players[0].drag_dx = 3.0f;

        // The reset runs on top of the stray state. SCOPED_TRACE then tags each failure with the
        // mode being checked.
        reset_world(c.mode);
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(world.player_count, c.players);
        // Only the shapes the mode uses are checked, one in Coins and Arcade and two in Duality.
        for (int i = 0; i < c.players; ++i) {
            const PlayerShape &s = world.players[i];
            EXPECT_EQ(s.width, 64);
            EXPECT_EQ(s.height, 64);
            EXPECT_EQ(s.x, c.shapes[i].x);
            EXPECT_EQ(s.y, c.shapes[i].y);
            EXPECT_EQ(s.lives, c.shapes[i].lives);
            EXPECT_EQ(s.look, c.shapes[i].look);
            EXPECT_EQ(s.dead, 0);
            EXPECT_EQ(s.drag_dx, 0.0f);
            EXPECT_EQ(s.drag_dy, 0.0f);
        }
        EXPECT_EQ(world.enemy_count, c.enemies);
        EXPECT_EQ(world.pickup_count, 0);
        EXPECT_EQ(world.small_bomb_count, 0);
        EXPECT_EQ(world.obstacle_count, 0);
        EXPECT_EQ(live_particles(), 0);
        // After a reset, every popup is expected at alpha -1, not 0 and not the stray fill.
        for (const ComboPopup &pop : world.popups)
            EXPECT_EQ(pop.alpha, -1.0f);
        EXPECT_EQ(world.score, 0);
        EXPECT_EQ(world.tick_count, 0);
        EXPECT_EQ(world.elapsed_ms, 0u);
        EXPECT_EQ(world.pickup_timer, 0);
        EXPECT_EQ(world.combo_chain, 0);
        EXPECT_EQ(world.combo_ticks, 0);
        // The six per-game counters are checked together through their sum.
        EXPECT_EQ(world.combos_paid + world.good_hits + world.targets_hit + world.money_taken +
                      world.coins_extra + world.duality_extra,
                  0);
        EXPECT_EQ(world.enemy_timer, 7u);  // carried over between games
    }
}

// Coins lays out three enemies with fixed sizes, positions and velocities. The base velocity of
// each starts equal to its velocity. Arcade lays out three 48 x 48 rotors at fixed points.
TEST_F(TickTest, ResetWorldSetsUpCoinsEnemiesAndArcadeTargets)
{
    reset_world(MODE_COINS);
    // Width, height, position and velocity of each Coins enemy, in layout order.
    struct EnemyWant { int32_t w, h; float x, y, vx, vy; } enemies[] = {
        {96, 96, 100, 100, 0.7f, 1.3f}, {64, 128, 800, 250, 0.8f, -1.2f}, {128, 64, 450, 600, 1.0f, 1.0f},
    };
    for (int i = 0; i < 3; ++i) {
        const Enemy &e = world.enemies[i];
        EXPECT_EQ(e.width, enemies[i].w);
        EXPECT_EQ(e.height, enemies[i].h);
        EXPECT_EQ(e.x, enemies[i].x);
        EXPECT_EQ(e.y, enemies[i].y);
        EXPECT_EQ(e.vx, enemies[i].vx);
        EXPECT_EQ(e.vy, enemies[i].vy);
        EXPECT_EQ(e.base_vx, enemies[i].vx);
        EXPECT_EQ(e.base_vy, enemies[i].vy);
        EXPECT_EQ(e.look, LOOK_PLAIN);
        EXPECT_EQ(e.dead, 0);
    }

    // A spin set before the Arcade reset, on the rotor whose angle is checked after it.
    world.rotors[1].angle = 90;
    reset_world(MODE_ARCADE);
    const float targets[3][2] = {{500, 100}, {100, 400}, {900, 400}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(world.rotors[i].width, 48);
        EXPECT_EQ(world.rotors[i].height, 48);
        EXPECT_EQ(world.rotors[i].x, targets[i][0]);
        EXPECT_EQ(world.rotors[i].y, targets[i][1]);
    }
    EXPECT_EQ(world.rotors[1].angle, 90);  // the spin carries over
}

// After a Coins layout, a reset into MODE_NONE must clear the counts of shapes, enemies and
// pickups.
TEST_F(TickTest, UnknownModeLeavesNothingInPlay)
{
    reset_world(MODE_COINS);
    reset_world(MODE_NONE);
    EXPECT_EQ(world.player_count, 0);
    EXPECT_EQ(world.enemy_count, 0);
    EXPECT_EQ(world.pickup_count, 0);
}

// For each screen state other than playing, one tick must leave the world byte-for-byte as it was
// and keep the screen state. It must also drop any drag queued meanwhile. The final Arcade tick
// shows that a drag does move the shape once play is on.
TEST_F(TickTest, TheWorldWaitsUntilTheGameIsPlaying)
{
    for (int32_t state : {SCREEN_READY, SCREEN_GAME_OVER, SCREEN_MENU, SCREEN_DYING}) {
        start_playing(MODE_ARCADE);
        screen_state = state;
        add_pending_drag(0, 7, -3);
        world.players[0].drag_dx = 5.0f;
        static WorldState before;
        // memcpy copies padding too, so memcmp finds equal bytes unless the tick wrote into the
        // world.
        memcpy(&before, &world, sizeof world);
        EXPECT_EQ(simulation_tick(19, nullptr), 19u);
        EXPECT_EQ(memcmp(&before, &world, sizeof world), 0) << "world changed in state " << state;
        EXPECT_EQ(screen_state, state);
        // Motion made while nothing plays is not saved up for a later game.
        EXPECT_EQ(pending_input.held, -1) << state;
        EXPECT_EQ(pending_input.drag_dx, 0) << state;
    }

    start_playing(MODE_ARCADE);
    add_pending_drag(0, 4, -2);
    EXPECT_EQ(simulation_tick(23, nullptr), 23u);  // the period comes back unchanged
    EXPECT_EQ(world.tick_count, 1);
    // The Arcade shape starts at (450, 300), so a drag of (4, -2) takes it to (454, 298).
    EXPECT_EQ(world.players[0].x, 454.0f);
    EXPECT_EQ(world.players[0].y, 298.0f);
}

// A drag held for no shape must not move shape 0. The held values cover no shape (-1), indices
// past the single Coins shape (1, 2), the array bound and a negative index. Shape 0 stays at x 450
// and alive.
TEST_F(TickTest, DragOfAShapeThatIsNotThereIsIgnored)
{
    const int32_t holders[] = {-1, 1, 2, MAX_PLAYERS, -7};
    for (int32_t held : holders) {
        SCOPED_TRACE(held);
        start_playing(MODE_COINS);
        quiet_field();
        add_pending_drag(held, 30, 30);
        tick();
        EXPECT_EQ(world.players[0].x, 450.0f);
        EXPECT_EQ(world.players[0].dead, 0);
    }
}

// The first playing tick records now_ms as start_ms. Each tick after that sets elapsed_ms to
// now_ms minus start_ms, so 40 ms later it reads 40.
TEST_F(TickTest, FirstPlayingTickStartsTheClock)
{
    start_playing(MODE_COINS);
    now_ms = 123456;
    simulation_tick(19, nullptr);
    EXPECT_EQ(world.start_ms, 123456u);
    EXPECT_EQ(world.elapsed_ms, 0u);
    EXPECT_EQ(world.tick_count, 1);
    now_ms += 40;
    simulation_tick(19, nullptr);
    EXPECT_EQ(world.start_ms, 123456u);
    EXPECT_EQ(world.elapsed_ms, 40u);
    EXPECT_EQ(world.tick_count, 2);

    // A clock that wraps past 2^32 still gives the time since the start.
    start_playing(MODE_COINS);
    // The start lands 16 ms before the 32-bit clock wraps.
    now_ms = 0xfffffff0u;
    simulation_tick(19, nullptr);
    now_ms = 0x10u;
    simulation_tick(19, nullptr);
    // In unsigned 32-bit arithmetic, 0x10 - 0xfffffff0 is 0x20, or 32 ms.
    EXPECT_EQ(world.elapsed_ms, 0x20u);
}

// The blue Duality shape starts at (500, 300). A stored drag of (12, -4) takes it to (512, 296),
// and the drag is zeroed once applied. The red shape at x 400 is untouched.
TEST_F(TickTest, DragMovesTheHeldShape)
{
    start_playing(MODE_DUALITY);
    quiet_field();
    world.players[1].drag_dx = 12.0f;
    world.players[1].drag_dy = -4.0f;
    tick();
    EXPECT_EQ(world.players[1].x, 512.0f);
    EXPECT_EQ(world.players[1].y, 296.0f);
    EXPECT_EQ(world.players[1].drag_dx, 0.0f);
    EXPECT_EQ(world.players[0].x, 400.0f);
}

// A drag of -500 puts the Coins shape at x -50, which kills it in the same tick. The game ends
// only on the next tick: that tick plays the death cue, moves nothing but counts itself, and later
// ticks no longer count.
TEST_F(TickTest, DeadShapeEndsTheGameAtTheStartOfTheNextTick)
{
    start_playing(MODE_COINS);
    tick();
    // Dragged out of the arena: dead now, but the game ends only next tick.
    world.players[0].drag_dx = -500.0f;
    tick();
    ASSERT_EQ(world.players[0].dead, 1);
    EXPECT_EQ(screen_state, SCREEN_PLAYING);
    EXPECT_EQ(count_cues(CUE_DEATH), 0);

    static WorldState before;
    // The world as the fatal tick left it, kept to compare against after the ending tick.
    before = world;
    tick();
    EXPECT_EQ(screen_state, SCREEN_DYING);
    EXPECT_EQ(count_cues(CUE_DEATH), 1);
    // Nothing moved: enemies, coins and timers are as the fatal tick left them.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(world.enemies[i].x, before.enemies[i].x);
        EXPECT_EQ(world.enemies[i].vx, before.enemies[i].vx);
    }
    EXPECT_EQ(world.pickup_timer, before.pickup_timer);
    EXPECT_EQ(world.tick_count, before.tick_count + 1);

    // Later ticks only move the cursor.
    tick();
    EXPECT_EQ(world.tick_count, before.tick_count + 1);
    EXPECT_EQ(count_cues(CUE_DEATH), 1);
}

// An Arcade enemy lands on the shape while one life is left. The life drops to 0 and the game ends
// in the same tick. The rest of that tick still runs, so the live particle fades and combo_ticks
// goes from 3 to 2.
TEST_F(TickTest, LastLifeEndsTheGameInTheSameTickAndTheTickRunsOn)
{
    start_playing(MODE_ARCADE);
    tick();
    quiet_field();
    world.players[0].lives = 1;
    add_enemy(LOOK_ARCADE, 64, 480.0f, 330.0f);
    // A live particle, so stepping can be seen in its alpha.
    world.particles[7].alpha = 0.5f;
    world.particles[7].fade = 0.0f;
    world.combo_ticks = 3;
    tick();
    EXPECT_EQ(screen_state, SCREEN_DYING);
    EXPECT_EQ(world.players[0].lives, 0);
    EXPECT_EQ(world.enemy_count, 0);  // the enemy that cost the life is gone
    EXPECT_EQ(count_cues(CUE_HIT), 1);
    EXPECT_EQ(count_cues(CUE_DEATH), 1);
    EXPECT_LT(world.particles[7].alpha, 0.5f);  // particles still stepped
    EXPECT_EQ(world.combo_ticks, 2);            // and the combo clock
}

// With a chain of 4 and one combo tick left, the hit that ends the game pays the chain in the
// ending: 1000 becomes 1100. The combo clock reaching 0 in the same tick plays no combo cue and
// leaves combos_paid at 0.
TEST_F(TickTest, ChainEndingWithTheGameIsPaidOnce)
{
    // The chain runs out in the very tick the last life goes: the recording
    // pays it, and the combo clock of that tick must not pay it again.
    start_playing(MODE_COINS);
    tick();
    quiet_field();
    world.score = 1000;
    world.combo_chain = 4;
    world.combo_ticks = 1;
    add_enemy(LOOK_PLAIN, 96, 480.0f, 330.0f);
    tick();
    EXPECT_EQ(screen_state, SCREEN_DYING);
    EXPECT_EQ(world.score, 1100);
    EXPECT_EQ(world.combo_ticks, 0);
    EXPECT_EQ(count_cues(CUE_COMBO), 0);
    EXPECT_EQ(world.combos_paid, 0);
}

// The clock starts at 10000 ms, and the dead shape is found at 71000 ms, so the reported time is
// 61000 ms. Only Coins pays a running chain: a chain of 7 adds 600 to 4300. In every case, the
// ending also clears the timed delay and the grab and hover, sets the arrow cursor and makes the
// death cue the last one.
TEST_F(TickTest, TheEndingTickReportsTheResultAndLeavesTheScreenDying)
{
    struct Case {
        int32_t mode, chain;
        int32_t bonus;  // a running chain is paid at the end in Coins only
    } cases[] = {
        {MODE_COINS, 7, 600},
        {MODE_COINS, 0, 0},
        {MODE_ARCADE, 7, 0},
        {MODE_DUALITY, 5, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        start_playing(c.mode);
        now_ms = 10000;
        tick();
        quiet_field();
        // Shape 0 is grabbed and hovered, so the ending can be seen resetting both to -1.
        grabbed_shape = hovered_shape = 0;
        cursor_kind = CURSOR_GRAB;
        death_delay = 1.0f;
        world.score = 4300;
        world.combo_chain = c.chain;
        world.players[0].dead = 1;
        now_ms = 71000;
        tick();

        EXPECT_EQ(world.score, 4300 + c.bonus);
        EXPECT_EQ(ending.game_over, 1);
        EXPECT_EQ(ending.final_mode, c.mode);
        EXPECT_EQ(ending.final_score, 4300 + c.bonus);
        EXPECT_EQ(ending.final_elapsed_ms, 61000u);
        EXPECT_EQ(ending.final_chain_bonus, c.bonus);
        ASSERT_FALSE(cues.empty());
        EXPECT_EQ(cues.back(), CUE_DEATH);

        EXPECT_EQ(screen_state, SCREEN_DYING);
        EXPECT_EQ(death_delay, 0.0f);
        EXPECT_EQ(cursor_kind, CURSOR_ARROW);
        EXPECT_EQ(grabbed_shape, -1);
        EXPECT_EQ(hovered_shape, -1);
    }
}

// Twice the queue's capacity of hit cues is pushed. The queue still holds exactly MAX_CUES, and
// the death cue takes the last slot.
TEST_F(TickTest, AFullCueQueueStillEndsWithTheDeathCue)
{
    start_playing(MODE_COINS);
    tick();
    for (int i = 0; i < 2 * MAX_CUES; ++i)
        push_cue(CUE_HIT);
    world.players[0].dead = 1;
    simulation_tick(TICK_MS, nullptr);
    const SimEvents events = take_sim_events();
    ASSERT_EQ(events.cue_count, MAX_CUES);
    EXPECT_EQ(events.cues[MAX_CUES - 2], CUE_HIT);
    EXPECT_EQ(events.cues[MAX_CUES - 1], CUE_DEATH);
    EXPECT_EQ(events.game_over, 1);
    EXPECT_EQ(take_sim_events().cue_count, 0);  // taken means gone
}

// The ending of an Arcade game on 2500 points must still be in the events when a Coins restart
// comes before the events are taken. The new world starts unfinished.
TEST_F(TickTest, AGameThatEndsBeforeARestartIsStillReported)
{
    start_playing(MODE_ARCADE);
    tick();
    world.score = 2500;
    world.players[0].dead = 1;
    simulation_tick(TICK_MS, nullptr);
    start_playing(MODE_COINS);  // the restart comes before the frame takes the events
    const SimEvents events = take_sim_events();
    EXPECT_EQ(events.game_over, 1);
    EXPECT_EQ(events.final_mode, MODE_ARCADE);
    EXPECT_EQ(events.final_score, 2500);
    EXPECT_EQ(world.finished, 0);
}

// Enemies and pickups stand at x 100, 140, 180 and 220, and small bombs at 700, 740, 780 and 820,
// with the second and fourth of each spent. Compaction keeps 100 and 180, and 700 and 780, at
// indices 0 and 1 in their first order.
TEST_F(TickTest, CompactionKeepsTheSurvivorsInOrder)
{
    start_playing(MODE_ARCADE);
    tick();
    quiet_field();
    world.pickup_timer = -1000000;
    world.enemy_timer = 0;
    // A, B, C, D far from the shape and standing still; B and D spent.
    for (int i = 0; i < 4; ++i) {
        add_enemy(LOOK_ARCADE, 64, 100.0f + 40.0f * i, 600.0f).dead = (i % 2 == 1);
        add_pickup(PICKUP_MONEY, 24, 100.0f + 40.0f * i, 100.0f).taken = (i % 2 == 1);
        add_small_bomb(700.0f + 40.0f * i, 50.0f, 0.0f, 0.0f).dead = (i % 2 == 1);
    }
    tick();
    ASSERT_EQ(world.enemy_count, 2);
    ASSERT_EQ(world.pickup_count, 2);
    ASSERT_EQ(world.small_bomb_count, 2);
    EXPECT_EQ(world.enemies[0].x, 100.0f);
    EXPECT_EQ(world.enemies[1].x, 180.0f);
    EXPECT_EQ(world.pickups[0].x, 100.0f);
    EXPECT_EQ(world.pickups[1].x, 180.0f);
    EXPECT_EQ(world.small_bombs[0].x, 700.0f);
    EXPECT_EQ(world.small_bombs[1].x, 780.0f);
}

// Coins coins score 100, start a chain and play the coin cue. An Arcade coin scores 100 silently.
// A life takes 3 lives to 4, money scores 800 and counts once, and a bomb spawns 15 small bombs.
// Each pickup taken leaves 20 live particles.
TEST_F(TickTest, PickupEffectsByKind)
{
    struct Case {
        int32_t mode, kind;
        int32_t score, lives, money, bombs, chain;
        int32_t sound;  // a SoundCue, or -1 for silence
    } cases[] = {
        {MODE_COINS, PICKUP_COIN, 100, 1, 0, 0, 1, CUE_COIN},
        {MODE_ARCADE, PICKUP_COIN, 100, 3, 0, 0, 0, -1},  // no chain outside Coins
        {MODE_ARCADE, PICKUP_LIFE, 0, 4, 0, 0, 0, CUE_RED},
        {MODE_ARCADE, PICKUP_MONEY, 800, 3, 1, 0, 0, CUE_GREEN},
        {MODE_ARCADE, PICKUP_BOMB, 0, 3, 0, 15, 0, CUE_ORANGE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        start_playing(c.mode);
        tick();
        quiet_field();
        cues.clear();
        add_pickup(c.kind, 24, 482.0f, 332.0f);  // on the shape's centre
        tick();
        EXPECT_EQ(world.pickup_count, 0);
        EXPECT_EQ(world.score, c.score);
        EXPECT_EQ(world.players[0].lives, c.lives);
        EXPECT_EQ(world.money_taken, c.money);
        EXPECT_EQ(world.small_bomb_count, c.bombs);
        EXPECT_EQ(world.combo_chain, c.chain);
        // Asserted, so cues[0] is read only when a cue was expected.
        ASSERT_EQ(cues.size(), c.sound >= 0 ? 1u : 0u);
        if (c.sound >= 0) {
            EXPECT_EQ(cues[0], c.sound);
        }
        EXPECT_EQ(live_particles(), 20);  // the burst at the pickup's centre
    }
}

// A 40-pixel enemy at (410, 310) lies on the red shape. Red on red is caught for 300 points and
// removed, and any other look kills. With two enemies, spawn order decides: a blue one first kills
// the shape, and the red one after it is not caught.
TEST_F(TickTest, DualityCatchesScoreAndWrongColoursKill)
{
    // Shapes: red at (400, 300), blue at (500, 300).
    struct Case {
        const char *what;
        int32_t first_look, second_look;  // enemies in spawn order, on the red shape
        int32_t score, good_hits;
        bool red_dead;
        int32_t first_cue;
    } cases[] = {
        {"red on red is caught", LOOK_RED, -1, 300, 1, false, CUE_POSITIVEHIT},
        {"blue on red kills", LOOK_BLUE, -1, 0, 0, true, CUE_HIT},
        {"neutral on red kills", LOOK_NEUTRAL, -1, 0, 0, true, CUE_HIT},
        {"red then blue: caught, then killed", LOOK_RED, LOOK_BLUE, 300, 1, true, CUE_POSITIVEHIT},
        {"blue then red: killed, red not caught", LOOK_BLUE, LOOK_RED, 0, 0, true, CUE_HIT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start_playing(MODE_DUALITY);
        tick();
        quiet_field();
        cues.clear();
        add_enemy(c.first_look, 40, 410.0f, 310.0f);
        if (c.second_look >= 0)
            add_enemy(c.second_look, 40, 420.0f, 320.0f);
        const int32_t enemies_before = world.enemy_count;
        tick();
        EXPECT_EQ(world.score, c.score);
        EXPECT_EQ(world.good_hits, c.good_hits);
        EXPECT_EQ(world.players[0].dead != 0, c.red_dead);
        // A caught enemy is gone within the tick, while one that kills stays.
        EXPECT_EQ(world.enemy_count, enemies_before - c.good_hits);
        ASSERT_FALSE(cues.empty());
        EXPECT_EQ(cues[0], c.first_cue);
        EXPECT_EQ(screen_state, SCREEN_PLAYING);  // a death ends the game next tick
    }
}

// A 128-wide red enemy at x 420 spans both shapes. The red shape, checked first, catches it for
// 300 points, so the blue shape finds nothing and neither dies.
TEST_F(TickTest, DualityEnemyOnBothShapesIsCaughtByTheFirstShape)
{
    start_playing(MODE_DUALITY);
    tick();
    quiet_field();
    add_enemy(LOOK_RED, 128, 420.0f, 300.0f);  // spans both shapes
    tick();
    EXPECT_EQ(world.score, 300);
    EXPECT_EQ(world.players[0].dead, 0);
    EXPECT_EQ(world.players[1].dead, 0);  // the blue shape found it destroyed
    EXPECT_EQ(world.enemy_count, 0);
}

// Dragging the blue shape by -60 moves it from x 500 to 440, inside the red shape's span of 400 to
// 464. Both die, and the next tick plays one death cue.
TEST_F(TickTest, ShapesDraggedTogetherBothDie)
{
    start_playing(MODE_DUALITY);
    tick();
    quiet_field();
    world.players[1].drag_dx = -60.0f;
    tick();
    EXPECT_EQ(world.players[0].dead, 1);
    EXPECT_EQ(world.players[1].dead, 1);
    tick();
    EXPECT_EQ(screen_state, SCREEN_DYING);
    EXPECT_EQ(count_cues(CUE_DEATH), 1);
}

// A 10-wide, 768-high wall at x 500 cuts the Arcade shape's span of 450 to 514. The shape dies,
// and the next tick ends the game.
TEST_F(TickTest, ObstaclesInTheListKillTheShape)
{
    start_playing(MODE_ARCADE);
    tick();
    quiet_field();
    Obstacle &wall = world.obstacles[world.obstacle_count++];
    wall.x = 500.0f;
    wall.y = 0.0f;
    wall.width = 10;
    wall.height = 768;
    tick();
    EXPECT_EQ(world.players[0].dead, 1);
    tick();
    EXPECT_EQ(screen_state, SCREEN_DYING);
}

}  // namespace

namespace {

// The main thread adds mouse motion under world_lock while the tick runs on
// its own thread; every pixel must reach the held shape.
TEST_F(TickTest, MotionAddedWhileTickingIsNeverLost)
{
    // A ticker thread runs ticks while the main thread queues 4030 one-pixel drags, each under
    // world_lock. The red Duality shape must end exactly 30 pixels right of and above its start at
    // (400, 300).
    start_playing(MODE_DUALITY);
    quiet_field();
    world.enemy_timer = 0;
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
        while (!stop.load()) {
            simulation_tick(TICK_MS, nullptr);
            // The field is emptied under the same lock the main thread holds to queue drags.
            std::lock_guard<std::mutex> lock(world_lock);
            world.enemy_count = 0;  // keep the field empty for the whole run
        }
    });
    // Back and forth, so the shape stays in the arena, then a last stretch
    // that shows in the final position only if every step arrived.
    constexpr int MOVES = 4000, STRETCH = 30;
    for (int i = 0; i < MOVES + STRETCH; ++i) {
        std::lock_guard<std::mutex> lock(world_lock);
        // Below MOVES, d alternates -1 and +1 and the 2000 pairs cancel. The last 30 steps are
        // each +1 on x and -1 on y, giving (430, 270).
        const int d = i >= MOVES ? 1 : (i % 2) ? 1 : -1;
        add_pending_drag(0, d, -d);
    }
    stop = true;
    ticker.join();
    // After join nothing else ticks. This tick applies any drag queued after the ticker's last
    // tick.
    simulation_tick(TICK_MS, nullptr);  // consume whatever is left
    EXPECT_EQ(world.players[0].x, 400.0f + STRETCH);
    EXPECT_EQ(world.players[0].y, 300.0f - STRETCH);
    EXPECT_EQ(world.players[0].drag_dx, 0.0f);
    EXPECT_EQ(world.players[0].dead, 0);
}

}  // namespace
