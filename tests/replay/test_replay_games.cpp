// Whole games recorded and checked again: several hundred games by the
// scripted player in every mode, and the simulation's own seeded games that
// end, each claimed through the game's own upload code, must all verify, and
// every altered copy of each, or a claim that differs from it, must not.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "scores/protocol.h"
#include "scores/record.h"
#include "replay/replay_format.h"
#include "replay/replay_play.h"
#include "tests/replay/scripted_game.h"
#include "tests/sim/seeded_games.h"
#include "sim/sim.h"
#include "scores/submit.h"

namespace {

// What the game uploads for the game just played, read back the way the score
// server reads it: the result fields as the upload form gathers them, the
// request the game builds, and the values the server parses out of it.
ReplayResult uploaded_claim()
{
    record_finished_game({world.mode, world.score, world.elapsed_ms});
    ScoreFields fields{};
    snprintf(fields.name, sizeof fields.name, "Replayer");
    read_result_fields(&fields);
    RequestText request;
    build_score_request(&request, "localhost", &fields);
    const char *line_end = strstr(request.text, " \n");
    const size_t query_start = static_cast<size_t>(strchr(request.text, '?') - request.text) + 1;
    ScoreSubmission got{};
    if (!line_end || read_score_query(request.text, static_cast<size_t>(line_end - request.text),
                                      query_start, &got) != FAULT_NONE)
        return ReplayResult{-1, -1, -1, -1, 0, 0};
    return ReplayResult{got.values[SALTED_M], got.values[SALTED_S],  got.values[SALTED_A],
                        got.values[SALTED_AA], static_cast<uint32_t>(got.values[SALTED_T]), 0};
}

// ---------------------------------------------------------------------------
// Alterations. Each changes the file, the claim made with it, or both, the way
// a forger or a damaged disk would.

void put_u32(std::vector<uint8_t> &f, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get_u32(const std::vector<uint8_t> &f, size_t at)
{
    return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | uint32_t(f[at + 3]) << 24;
}

// The checksum recomputed, as anyone can.
void reseal(std::vector<uint8_t> &f)
{
    const size_t n = f.size() - 4;
    put_u32(f, n, static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), f.data(), static_cast<uInt>(n))));
}

size_t trailer_at(const std::vector<uint8_t> &f)
{
    return f.size() - REPLAY_TRAILER_BYTES;
}

// Offset of the last tick record.
size_t last_tick_at(const std::vector<uint8_t> &f)
{
    ReplayInfo info;
    replay_read(f.data(), f.size(), &info);
    ReplayCursor cursor;
    replay_cursor_start(&cursor, info);
    ReplayTick tick;
    const uint8_t *last = cursor.next;
    while (true) {
        const uint8_t *at = cursor.next;
        if (replay_cursor_next(&cursor, &tick) != 1)
            break;
        last = at;
    }
    return static_cast<size_t>(last - f.data());
}

// Removes or inserts bytes before the trailer and keeps the counts true.
void splice_ticks(std::vector<uint8_t> &f, size_t at, size_t remove, const std::vector<uint8_t> &insert,
                  int32_t tick_change)
{
    f.erase(f.begin() + at, f.begin() + at + remove);
    f.insert(f.begin() + at, insert.begin(), insert.end());
    put_u32(f, 36, static_cast<uint32_t>(f.size()));
    put_u32(f, trailer_at(f), get_u32(f, trailer_at(f)) + tick_change);
    reseal(f);
}

struct Alteration {
    const char *name;
    void (*alter)(std::vector<uint8_t> &file, ReplayResult &claim);
};

const Alteration alterations[] = {
    {"claims_a_higher_score", [](std::vector<uint8_t> &, ReplayResult &c) { c.score += 100; }},
    {"claims_a_longer_time", [](std::vector<uint8_t> &, ReplayResult &c) { c.time_ms += TICK_MS; }},
    {"claims_another_mode", [](std::vector<uint8_t> &, ReplayResult &c) { c.mode = (c.mode + 1) % 3; }},
    {"claims_a_higher_counter", [](std::vector<uint8_t> &, ReplayResult &c) { c.counter_a += 1; }},
    {"raises_score_in_file_and_claim",
     [](std::vector<uint8_t> &f, ReplayResult &c) {
         c.score += 1000;
         put_u32(f, trailer_at(f) + 4, static_cast<uint32_t>(c.score));
         reseal(f);
     }},
    {"stretches_time_in_file_and_claim",
     [](std::vector<uint8_t> &f, ReplayResult &c) {
         c.time_ms += 60000;
         put_u32(f, trailer_at(f) + 16, c.time_ms);
         reseal(f);
     }},
    {"drops_the_fatal_tick",
     [](std::vector<uint8_t> &f, ReplayResult &) {
         const size_t at = last_tick_at(f);
         splice_ticks(f, at, trailer_at(f) - at, {}, -1);
     }},
    {"plays_on_after_the_end",
     [](std::vector<uint8_t> &f, ReplayResult &) { splice_ticks(f, trailer_at(f), 0, {0x18}, +1); }},
    {"changes_a_byte", [](std::vector<uint8_t> &f, ReplayResult &) { f[f.size() / 2] ^= 0x20; }},
    {"is_cut_short", [](std::vector<uint8_t> &f, ReplayResult &) { f.resize(f.size() - 7); }},
    {"comes_from_a_newer_game",
     [](std::vector<uint8_t> &f, ReplayResult &) {
         f[6] += 1;
         reseal(f);
     }},
};

struct Tally {
    int games = 0, verified = 0, altered = 0, altered_verified = 0;
    size_t largest = 0;
};

// One finished game: its replay must prove the claim its upload makes, and no
// altered copy or altered claim may prove anything.
void check_game_and_alterations(const std::string &name, PlayedGame played, Tally *tally)
{
    const ReplayResult claim = uploaded_claim();
    EXPECT_TRUE(claim.mode == played.result.mode && claim.score == played.result.score &&
                claim.time_ms == played.result.time_ms)
        << name << ": the upload says score " << claim.score << " in " << claim.time_ms << " ms";
    played.result = ReplayResult{claim.mode, claim.score, claim.counter_a, claim.counter_aa,
                                 claim.time_ms, played.result.ticks};
    ASSERT_TRUE(played.finished) << name;
    ASSERT_FALSE(played.file.empty()) << name;
    tally->largest = std::max(tally->largest, played.file.size());
    ++tally->games;

    ReplayCheck check;
    replay_check(played.file.data(), played.file.size(), 0, &check);
    const bool proves = replay_proves(check, played.result);
    tally->verified += proves;
    EXPECT_TRUE(proves) << name << ": " << check.message;
    EXPECT_EQ(check.replayed.ticks, played.result.ticks) << name;

    for (const Alteration &a : alterations) {
        std::vector<uint8_t> file = played.file;
        ReplayResult altered_claim = played.result;
        a.alter(file, altered_claim);
        replay_check(file.data(), file.size(), 0, &check);
        ++tally->altered;
        const bool accepted = replay_proves(check, altered_claim);
        tally->altered_verified += accepted;
        EXPECT_FALSE(accepted) << name << " " << a.name;
    }
}

TEST(ReplayGames, EveryRealGameVerifiesAndNoAlteredOneDoes)
{
    std::unique_ptr<ReplayRecorder> recorder(new ReplayRecorder());
    Tally tally;
    for (const ScriptedGame &game : replay_table_games()) {
        const std::string name = "mode " + std::to_string(game.mode) + " seed " + std::to_string(game.seed);
        check_game_and_alterations(name, play_scripted_game(game, recorder.get()), &tally);
    }
    for (const SeededGame &game : finished_seeded_games())
        check_game_and_alterations(std::string("seeded game ") + game.name,
                                   play_seeded_game_recorded(game, recorder.get()), &tally);
    printf("%d of %d real games verified, %d of %d altered ones; largest replay %zu bytes\n",
           tally.verified, tally.games, tally.altered_verified, tally.altered, tally.largest);
}

// Straight off the left edge from the first tick.
void run_off_the_edge(ReplayRecorder *recorder, int32_t mode, uint32_t seed)
{
    reset_world(mode);
    TickInput input{0, -9, 0, 5000, seed};
    while (!world.finished) {
        recorded_simulation_step(recorder, input);
        input.clock_ms += TICK_MS;
    }
}

TEST(ReplayGames, AFinishedGameStaysWholeWhileTheNextOneRecords)
{
    std::unique_ptr<ReplayRecorder> recorder(new ReplayRecorder());
    run_off_the_edge(recorder.get(), MODE_COINS, 5u);
    // The main thread has not taken the finished game when the next begins.
    reset_world(MODE_DUALITY);
    for (uint32_t t = 0; t < 5; ++t)
        recorded_simulation_step(recorder.get(), TickInput{-1, 0, 0, 9000 + t * TICK_MS, 77u});

    std::vector<uint8_t> taken;
    ASSERT_TRUE(replay_take_finished(recorder.get(), &taken));
    ReplayCheck check;
    replay_check(taken.data(), taken.size(), 0, &check);
    EXPECT_EQ(check.verdict, VERDICT_MATCHES) << check.message;
    EXPECT_EQ(check.replayed.mode, MODE_COINS);
    EXPECT_FALSE(replay_take_finished(recorder.get(), &taken));
}

TEST(ReplayGames, TheTimeLimitStopsALongReplay)
{
    std::unique_ptr<ReplayRecorder> recorder(new ReplayRecorder());
    const PlayedGame game = play_scripted_game({MODE_ARCADE, 3u, 4000}, recorder.get());
    ReplayCheck check;
    replay_check(game.file.data(), game.file.size(), 1, &check);
    // One millisecond is not enough for thousands of ticks, whatever the machine.
    EXPECT_EQ(check.verdict, VERDICT_TOO_SLOW);
    EXPECT_LT(check.replayed.ticks, game.result.ticks);
}

}  // namespace
