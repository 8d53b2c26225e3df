// Whole games replayed from a fixed seed, a scripted clock and a scripted
// player, compared with recorded results. Any change to the rules, to the
// order of rand() calls or to the order of the tick's steps shows up here.
//
// To re-record after an intended rule change: run
//     KV_REPLAY_PRINT=1 ./kv_sim_tests --gtest_filter='Replay*'
// from the build directory, check that the new figures make sense for the
// change (and only for it), and paste the printed rows into `recorded` below.
// KV_REPLAY_EVENTS=1 also lists every tick on which the score changed, with
// the chain, its clock and the counters, which is how the figures were first
// checked against the rules by hand (each chain's clock and payout, and every
// score as a sum of coins, bonuses, catches, targets and money).
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "geometry.h"
#include "sim_fixture.h"

namespace {

struct ReplayResult {
    int32_t ended_at_tick;  // 0 when the game was still running at the end
    int32_t score;
    uint32_t elapsed_ms;
    int32_t combos_paid, good_hits, targets_hit, money_taken;
    int32_t enemy_count, pickup_count, small_bomb_count;
    int32_t lives;
};

struct ReplayCase {
    const char *name;
    int32_t mode;
    unsigned seed;
    int32_t ticks;
    ReplayResult recorded;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ReplayCase &c, std::ostream *os)
{
    *os << c.name << " (mode " << c.mode << ", seed " << c.seed << ", " << c.ticks << " ticks)";
}

// Recorded once the rules had been checked by hand (see the file comment).
const ReplayCase recorded[] = {
    {"coins", MODE_COINS, 1234u, 3000, {908, 10000, 17233, 7, 0, 0, 0, 3, 16, 0, 0}},
    {"duality", MODE_DUALITY, 1234u, 3000, {669, 4200, 12692, 0, 14, 0, 0, 13, 0, 0, 1}},
    {"arcade", MODE_ARCADE, 1234u, 3000, {0, 14100, 56981, 0, 0, 37, 13, 7, 3, 1, 7}},
    {"coins_b", MODE_COINS, 20240611u, 3000, {503, 2700, 9538, 2, 0, 0, 0, 3, 19, 0, 0}},
    {"duality_b", MODE_DUALITY, 20240611u, 3000, {412, 2400, 7809, 0, 8, 0, 0, 11, 0, 0, 1}},
    {"arcade_b", MODE_ARCADE, 20240611u, 3000, {0, 13600, 56981, 0, 0, 40, 12, 11, 4, 11, 9}},
};

// The scripted player: a pure function of the world, so a seeded game always
// takes the same path. Each tick it tries seventeen moves (sixteen directions
// at 9 pixels per tick, or none), projects the shape and every enemy along
// straight lines for a dozen ticks, and keeps the moves that stay clear of
// anything harmful; among those it heads for the nearest thing to collect.
constexpr int PILOT_DIRECTIONS = 16;
constexpr int PILOT_HORIZON = 12;
constexpr float PILOT_SPEED = 9.0f;
constexpr float PILOT_MARGIN = 20.0f;

// Separation of two rectangles along the axis that separates them most;
// negative when they overlap.
float gap(float ax, float ay, float aw, float ah, float bx, float by, float bw, float bh)
{
    return std::fmax(std::fmax(bx - (ax + aw), ax - (bx + bw)), std::fmax(by - (ay + ah), ay - (by + bh)));
}

bool harmful(const Enemy &e, const PlayerShape &s)
{
    return !e.dead && !(game_mode == MODE_DUALITY && e.look == s.look);
}

// How close the shape comes to harm within the horizon if it keeps moving by
// (ux, uy) each tick; larger is safer, negative means a hit.
float move_safety(int32_t held, float ux, float uy)
{
    const PlayerShape &s = world.players[held];
    float safety = 1e9f;
    float px = s.x, py = s.y;
    for (int k = 1; k <= PILOT_HORIZON; ++k) {
        // A careful player never drags the shape over the arena's edge.
        px = std::fmin(std::fmax(px + ux, 20.0f), 940.0f);
        py = std::fmin(std::fmax(py + uy, 20.0f), 684.0f);
        for (int i = 0; i < world.enemy_count; ++i) {
            const Enemy &e = world.enemies[i];
            if (!harmful(e, s))
                continue;
            const float g = gap(px, py, 64, 64, e.x + e.vx * k, e.y + e.vy * k,
                                static_cast<float>(e.width), static_cast<float>(e.height));
            // Near-term danger weighs more than a guess far ahead.
            safety = std::fmin(safety, g + 3.0f * k);
        }
        if (game_mode == MODE_DUALITY) {
            const PlayerShape &o = world.players[1 - held];
            safety = std::fmin(safety, gap(px, py, 64, 64, o.x, o.y, 64, 64) + 3.0f * k);
        }
    }
    return safety;
}

// Duality: the player holds one shape at a time and takes the other one when
// it stands in the way of trouble.
int32_t choose_held(int32_t current)
{
    const int32_t other = 1 - current;
    if (world.players[other].dead)
        return current;
    const float here = move_safety(current, 0.0f, 0.0f);
    const float there = move_safety(other, 0.0f, 0.0f);
    return (there < PILOT_MARGIN && there < here) ? other : current;
}

void steer(int32_t held)
{
    PlayerShape &s = world.players[held];
    const float cx = s.x + 32.0f, cy = s.y + 32.0f;

    // The goal: nearest pickup, same-colour enemy or live target.
    float best = 1e9f, gx = cx, gy = cy;
    auto consider_goal = [&](float x, float y) {
        const float d = std::hypot(x - cx, y - cy);
        if (d < best) {
            best = d;
            gx = x;
            gy = y;
        }
    };
    for (int i = 0; i < world.pickup_count; ++i)
        if (world.pickups[i].x > 40 && world.pickups[i].x < 984 && world.pickups[i].y > 40 &&
            world.pickups[i].y < 728)
            consider_goal(world.pickups[i].x, world.pickups[i].y);
    for (int i = 0; i < world.enemy_count; ++i) {
        const Enemy &e = world.enemies[i];
        if (!e.dead && !harmful(e, s))
            consider_goal(e.x + e.width * 0.5f, e.y + e.height * 0.5f);
    }
    if (game_mode == MODE_ARCADE)
        consider_goal(world.rotors[0].x + 24.0f, world.rotors[0].y + 24.0f);
    if (best > 1e8f) {  // nothing to fetch: drift back toward the middle
        gx = 512.0f;
        gy = 384.0f;
    }

    float chosen_dx = 0.0f, chosen_dy = 0.0f;
    float best_safe_goal = 1e9f, best_safety = -1e9f;
    float fallback_dx = 0.0f, fallback_dy = 0.0f;
    bool found_safe = false;
    for (int d = 0; d <= PILOT_DIRECTIONS; ++d) {
        float ux = 0.0f, uy = 0.0f;
        if (d < PILOT_DIRECTIONS) {
            const float a = 6.2831853f * d / PILOT_DIRECTIONS;
            ux = std::round(std::cos(a) * PILOT_SPEED);
            uy = std::round(std::sin(a) * PILOT_SPEED);
        }
        const float safety = move_safety(held, ux, uy);
        const float qx = std::fmin(std::fmax(s.x + ux * 3, 20.0f), 940.0f) + 32.0f;
        const float qy = std::fmin(std::fmax(s.y + uy * 3, 20.0f), 684.0f) + 32.0f;
        const float to_goal = std::hypot(gx - qx, gy - qy);
        if (safety >= PILOT_MARGIN) {
            if (!found_safe || to_goal < best_safe_goal) {
                found_safe = true;
                best_safe_goal = to_goal;
                chosen_dx = ux;
                chosen_dy = uy;
            }
        } else if (safety > best_safety) {
            best_safety = safety;
            fallback_dx = ux;
            fallback_dy = uy;
        }
    }
    if (!found_safe) {
        chosen_dx = fallback_dx;
        chosen_dy = fallback_dy;
    }
    // Mouse motion comes in whole pixels.
    s.drag_dx += std::fmin(std::fmax(chosen_dx, 20.0f - s.x), 940.0f - s.x);
    s.drag_dy += std::fmin(std::fmax(chosen_dy, 20.0f - s.y), 684.0f - s.y);
}

class ReplayTest : public SimTest, public ::testing::WithParamInterface<ReplayCase> {};

ReplayResult play(const ReplayCase &c)
{
    game_mode = c.mode;
    reset_world(c.mode);
    screen_state = SCREEN_PLAYING;
    simulation_tick(TICK_MS, nullptr);  // the first tick seeds from the calendar...
    srand(c.seed);                      // ...so reseed for a repeatable game

    ReplayResult r{};
    int32_t last_score = world.score;
    int32_t held = 0;
    const bool print_events = getenv("KV_REPLAY_EVENTS") != nullptr;
    for (int t = 2; t <= c.ticks; ++t) {
        SimTest::now_ms += TICK_MS;
        if (screen_state != SCREEN_PLAYING)
            break;
        if (c.mode == MODE_DUALITY)
            held = choose_held(held);
        if (!world.players[held].dead)
            steer(held);
        const int32_t score_before = world.score, chain_before = world.combo_chain;
        simulation_tick(TICK_MS, nullptr);
        if (print_events && world.score != score_before)
            printf("tick %d: score %d -> %d, chain %d -> %d (clock %d), paid %d, lives %d, "
                   "targets %d, money %d, fragments %d, catches %d\n",
                   world.tick_count, score_before, world.score, chain_before, world.combo_chain,
                   world.combo_ticks, world.combos_paid, world.players[0].lives, world.targets_hit,
                   world.money_taken, world.small_bomb_count, world.good_hits);

        // Things that hold in every tick of every game.
        EXPECT_LE(world.enemy_count, MAX_ENEMIES);
        EXPECT_LE(world.pickup_count, MAX_PICKUPS);
        EXPECT_LE(world.small_bomb_count, MAX_SMALL_BOMBS);
        EXPECT_GE(world.score, last_score) << "tick " << t;
        last_score = world.score;
        EXPECT_LE(world.combo_ticks, 60);
        for (int i = 0; i < world.player_count; ++i) {
            if (!world.players[i].dead) {
                EXPECT_TRUE(rect_inside(entity_rect(world.players[i]), ARENA)) << "tick " << t;
            }
        }
        if (screen_state != SCREEN_PLAYING && r.ended_at_tick == 0)
            r.ended_at_tick = world.tick_count;
    }
    r.score = world.score;
    r.elapsed_ms = world.elapsed_ms;
    r.combos_paid = world.combos_paid;
    r.good_hits = world.good_hits;
    r.targets_hit = world.targets_hit;
    r.money_taken = world.money_taken;
    r.enemy_count = world.enemy_count;
    r.pickup_count = world.pickup_count;
    r.small_bomb_count = world.small_bomb_count;
    r.lives = world.players[0].lives;
    return r;
}

TEST_P(ReplayTest, SeededGameEndsAsRecorded)
{
    const ReplayCase &c = GetParam();
    const ReplayResult got = play(c);
    if (getenv("KV_REPLAY_PRINT")) {
        printf("    {\"%s\", %s, %uu, %d, {%d, %d, %u, %d, %d, %d, %d, %d, %d, %d, %d}},\n",
               c.name,
               c.mode == MODE_COINS ? "MODE_COINS" : c.mode == MODE_DUALITY ? "MODE_DUALITY" : "MODE_ARCADE",
               c.seed, c.ticks, got.ended_at_tick, got.score, got.elapsed_ms, got.combos_paid,
               got.good_hits, got.targets_hit, got.money_taken, got.enemy_count, got.pickup_count,
               got.small_bomb_count, got.lives);
        return;
    }
    const ReplayResult &w = c.recorded;
    EXPECT_EQ(got.ended_at_tick, w.ended_at_tick);
    EXPECT_EQ(got.score, w.score);
    EXPECT_EQ(got.elapsed_ms, w.elapsed_ms);
    EXPECT_EQ(got.combos_paid, w.combos_paid);
    EXPECT_EQ(got.good_hits, w.good_hits);
    EXPECT_EQ(got.targets_hit, w.targets_hit);
    EXPECT_EQ(got.money_taken, w.money_taken);
    EXPECT_EQ(got.enemy_count, w.enemy_count);
    EXPECT_EQ(got.pickup_count, w.pickup_count);
    EXPECT_EQ(got.small_bomb_count, w.small_bomb_count);
    EXPECT_EQ(got.lives, w.lives);
}

INSTANTIATE_TEST_SUITE_P(Replay, ReplayTest, ::testing::ValuesIn(recorded),
                         [](const ::testing::TestParamInfo<ReplayCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
