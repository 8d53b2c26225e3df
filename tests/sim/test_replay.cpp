// Whole games replayed from a fixed seed, a scripted clock and a scripted
// player (seeded_games.h), compared with recorded results, and the replay each
// finished one leaves, checked as --verify-replay checks a file. Any change to
// the rules, to the order of rand() calls or to the order of the tick's steps
// shows up here.
//
// To re-record after an intended rule change: run
//     KV_REPLAY_PRINT=1 ./kv_sim_tests --gtest_filter='Replay*'
// from the build directory, check that the new figures make sense for the
// change (and only for it), and paste the printed rows into `recorded` in
// seeded_games.cpp.
// KV_REPLAY_EVENTS=1 also lists every tick on which the score changed, with
// the chain, its clock and the counters, which is how the figures were first
// checked against the rules by hand (each chain's clock and payout, and every
// score as a sum of coins, bonuses, catches, targets and money).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include <cstdio>
#include <cstdlib>

#include "sim/geometry.h"
#include "replay/replay_file.h"
#include "replay/replay_play.h"
#include "tests/common/scratch_dir.h"
#include "tests/sim/seeded_games.h"
#include "tests/sim/sim_fixture.h"

// Names the game in test listings instead of dumping its bytes. Beside
// SeededGame, where the test framework looks for it.
void PrintTo(const SeededGame &g, std::ostream *os)
{
    *os << g.name << " (mode " << g.mode << ", seed " << g.seed << ", " << g.ticks << " ticks)";
}

namespace {

std::string name_of(const ::testing::TestParamInfo<SeededGame> &info)
{
    return info.param.name;
}

// Things that hold after every tick of every game.
void expect_invariants(int32_t last_score)
{
    const int32_t t = world.tick_count;
    EXPECT_LE(world.enemy_count, MAX_ENEMIES);
    EXPECT_LE(world.pickup_count, MAX_PICKUPS);
    EXPECT_LE(world.small_bomb_count, MAX_SMALL_BOMBS);
    EXPECT_GE(world.score, last_score) << "tick " << t;
    EXPECT_LE(world.combo_ticks, 60);
    for (int i = 0; i < world.player_count; ++i) {
        if (!world.players[i].dead) {
            EXPECT_TRUE(rect_inside(entity_rect(world.players[i]), ARENA)) << "tick " << t;
        }
    }
}

void print_score_change(int32_t score_before, int32_t chain_before)
{
    printf("tick %d: score %d -> %d, chain %d -> %d (clock %d), paid %d, lives %d, "
           "targets %d, money %d, fragments %d, catches %d\n",
           world.tick_count, score_before, world.score, chain_before, world.combo_chain,
           world.combo_ticks, world.combos_paid, world.players[0].lives, world.targets_hit,
           world.money_taken, world.small_bomb_count, world.good_hits);
}

void print_row(const SeededGame &g, const GameFigures &got)
{
    printf("    {\"%s\", %s, %uu, %d, {%d, %d, %u, %d, %d, %d, %d, %d, %d, %d, %d}},\n", g.name,
           g.mode == MODE_COINS ? "MODE_COINS" : g.mode == MODE_DUALITY ? "MODE_DUALITY" : "MODE_ARCADE",
           g.seed, g.ticks, got.ended_at_tick, got.score, got.elapsed_ms, got.combos_paid,
           got.good_hits, got.targets_hit, got.money_taken, got.enemy_count, got.pickup_count,
           got.small_bomb_count, got.lives);
}

class ReplayTest : public SimTest, public ::testing::WithParamInterface<SeededGame> {};

TEST_P(ReplayTest, SeededGameEndsAsRecorded)
{
    const SeededGame &g = GetParam();
    const bool print_events = getenv("KV_REPLAY_EVENTS") != nullptr;
    int32_t last_score = 0, last_chain = 0;
    const SeededPlay played = play_seeded_game(g, &game_recorder, [&] {
        if (print_events && world.score != last_score)
            print_score_change(last_score, last_chain);
        expect_invariants(last_score);
        last_score = world.score;
        last_chain = world.combo_chain;
    });
    const GameFigures &got = played.figures;
    if (getenv("KV_REPLAY_PRINT")) {
        print_row(g, got);
        return;
    }
    const GameFigures &w = g.recorded;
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

INSTANTIATE_TEST_SUITE_P(Replay, ReplayTest, ::testing::ValuesIn(seeded_games()), name_of);

// The result a replay of the game must come to: the recorded figures, with the
// two counters an upload carries for the mode picked by the game's own rule.
ReplayResult recorded_result(const SeededGame &g)
{
    WorldState counted{};  // the extras stay 0: they are never counted up
    counted.combos_paid = g.recorded.combos_paid;
    counted.good_hits = g.recorded.good_hits;
    counted.targets_hit = g.recorded.targets_hit;
    counted.money_taken = g.recorded.money_taken;
    ReplayResult r{g.mode, g.recorded.score, 0, 0, g.recorded.elapsed_ms,
                   static_cast<uint32_t>(g.recorded.ended_at_tick)};
    upload_counters(counted, g.mode, &r.counter_a, &r.counter_aa);
    return r;
}

void expect_result(const ReplayResult &got, const ReplayResult &want, const char *what)
{
    EXPECT_EQ(got.mode, want.mode) << what;
    EXPECT_EQ(got.score, want.score) << what;
    EXPECT_EQ(got.counter_a, want.counter_a) << what;
    EXPECT_EQ(got.counter_aa, want.counter_aa) << what;
    EXPECT_EQ(got.time_ms, want.time_ms) << what;
    EXPECT_EQ(got.ticks, want.ticks) << what;
}

// In a folder of its own, as the replay is written to file there.
class SeededReplayTest : public ScratchDir, public ::testing::WithParamInterface<SeededGame> {};

// Saved as the game saves a finished game, read back and re-run as
// --verify-replay does, the replay must come to the recorded figures, and its
// trailer must say so too.
TEST_P(SeededReplayTest, VerifiesAsRecorded)
{
    const SeededGame &g = GetParam();
    const SeededPlay played = play_seeded_game(g, &game_recorder, nullptr);
    ASSERT_FALSE(played.replay.empty());
    ASSERT_TRUE(replay_save_finished(played.replay.data(), played.replay.size(), g.mode, false));

    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(replay_load_file(REPLAY_LAST_FILE, &file, &error)) << error;
    ReplayCheck check;
    replay_check(file.data(), file.size(), 0, &check);
    EXPECT_EQ(check.verdict, VERDICT_MATCHES) << check.message;
    const ReplayResult want = recorded_result(g);
    expect_result(check.recorded, want, "in the trailer");
    expect_result(check.replayed, want, "when played again");
}

INSTANTIATE_TEST_SUITE_P(SeededReplay, SeededReplayTest, ::testing::ValuesIn(finished_seeded_games()),
                         name_of);

}  // namespace
