// Real games against the real server: 900 seeded games of the three modes,
// played through the simulation by the scripted player and uploaded with the
// game's own request builder. The play-time caps must let every one through,
// every recorded game's replay must prove its score, and no forgery may.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/sim/pilot.h"
#include "scores/record.h"
#include "tests/server/score_server.h"
#include "tests/replay/scripted_game.h"
#include "tests/sim/sim_fixture.h"
#include "scores/submit.h"

namespace {

#ifdef KV_GAMES_PER_MODE
constexpr int GAMES_PER_MODE = KV_GAMES_PER_MODE;
#else
constexpr int GAMES_PER_MODE = 300;
#endif
// A game the pilot has not lost by this tick is ended by the pilot giving up.
constexpr int32_t LONGEST_GAME = 20000;

struct Played {
    ScoreFields fields;
    bool chain_running;  // Coins: a chain was still counting when the game ended
};

class RealGames : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        ASSERT_TRUE(score_server_start(server_, KV_SERVER_BINARY, {"--rate-limit", "0", "--quiet"}));
    }
    void TearDown() override
    {
        EXPECT_EQ(score_server_stop(server_), 0);
        score_server_remove_dir(server_);
        SimTest::TearDown();
    }

    // The pilot plays well until its own patience, drawn from the seed, runs
    // out; then it charges the nearest enemy, or in Coins waits for a chain
    // to start and leaves the arena while it runs.
    static Played play(int32_t mode, unsigned seed)
    {
        start_playing(mode);
        tick();           // the first tick seeds from the calendar...
        random_seed(&world.random, seed);  // ...so reseed for a repeatable game
        const int32_t patience = 30 + int32_t(seed * 7919u % 1800u);
        int32_t held = 0;
        bool chain_at_end = false;
        for (int32_t t = 2; t <= LONGEST_GAME && screen_state == SCREEN_PLAYING; ++t) {
            if (mode == MODE_DUALITY)
                held = pilot_choose_held(held);
            if (!world.players[held].dead) {
                float dx = 0.0f, dy = 0.0f;
                bool tired = t > patience;
                if (!tired)
                    pilot_drag(held, &dx, &dy);
                else if (mode != MODE_COINS || t > patience + 3000)
                    pilot_charge(held, &dx, &dy);
                else if (world.combo_chain > 0)
                    pilot_leave(held, &dx, &dy);
                else
                    pilot_drag(held, &dx, &dy);
                world.players[held].drag_dx += dx;
                world.players[held].drag_dy += dy;
            }
            chain_at_end = world.combo_chain > 0;
            tick();
        }
        // The game's frame loop records a finished game from its events; the
        // upload form reads what the recording left.
        if (ending.game_over)
            record_finished_game({ending.final_mode, ending.final_score, ending.final_elapsed_ms});
        Played p;
        memset(&p.fields, 0, sizeof p.fields);
        read_result_fields(&p.fields);
        p.chain_running = mode == MODE_COINS && chain_at_end && world.combo_ticks > 0;
        return p;
    }

    ScoreServer server_;
};

TEST_F(RealGames, EverySeededGameIsAccepted)
{
    const char *names[3] = {"Real Coins", "Real Duality", "Real Arcade"};
    int accepted = 0, chains_running = 0, unfinished = 0;
    int32_t longest_ms = 0, best[3] = {0, 0, 0};
    for (int32_t mode = 0; mode < 3; ++mode) {
        for (unsigned seed = 1; seed <= GAMES_PER_MODE; ++seed) {
            Played p = play(mode, seed);
            unfinished += screen_state == SCREEN_PLAYING;
            chains_running += p.chain_running;
            longest_ms = std::max(longest_ms, p.fields.time_ms);
            best[mode] = std::max(best[mode], p.fields.score);
            snprintf(p.fields.name, sizeof p.fields.name, "%s", names[mode]);
            snprintf(p.fields.password, sizeof p.fields.password, "pw%d", mode);
            std::string message =
                reply_message(tcp_exchange(server_.port, game_request(server_.port, p.fields)));
            // Two games may end alike; the second is then a duplicate, which
            // passed every check just the same.
            bool ok = message.rfind("Score accepted", 0) == 0 ||
                      message.rfind("Score already recorded", 0) == 0;
            accepted += ok;
            EXPECT_TRUE(ok) << "mode " << mode << " seed " << seed << ": score " << p.fields.score
                            << " a " << p.fields.counter_a << " aa " << p.fields.counter_aa
                            << " in " << p.fields.time_ms << " ms: " << message;
        }
    }
    EXPECT_EQ(accepted, 3 * GAMES_PER_MODE);
    EXPECT_EQ(unfinished, 0);
    // The games cover what the caps must allow: Coins games ending in the
    // middle of a chain, and long, high-scoring games.
    EXPECT_GE(chains_running, GAMES_PER_MODE / 15);
    printf("%d games accepted; %d Coins games ended with a chain running; longest %d ms; "
           "best %d / %d / %d\n", accepted, chains_running, longest_ms, best[0], best[1], best[2]);
}

// Points one more scoring event is worth, so a forged claim still follows
// the mode's rules: a coin, a catch, a target.
constexpr int32_t ONE_MORE[3] = {100, 300, 100};

struct Tally {
    int proven = 0, unproven = 0;         // real games
    int forged_proven = 0, forged = 0;    // forgeries sent
};

bool says(const std::string &reply, const char *message)
{
    return reply_message(reply).rfind(message, 0) == 0;
}

// One real game uploaded and followed by its replay, as the game does; then
// one forgery of three kinds in turn. Says what became of each.
void upload_and_forge(int port, const PlayedGame &g, uint32_t seed, Tally *t)
{
    static const char *names[3] = {"Real Coins", "Real Duality", "Real Arcade"};
    const ReplayResult &r = g.result;
    const int32_t m = r.mode;
    ScoreFields real = score_fields(names[m], "pw", m, r.score, r.counter_a, r.counter_aa,
                                    int32_t(r.time_ms));
    std::string stored = reply_message(tcp_exchange(port, game_request(port, real)));
    EXPECT_TRUE(stored.rfind(REPLY_SCORE_ACCEPTED, 0) == 0 || stored.rfind(REPLY_SCORE_RECORDED, 0) == 0)
        << stored;
    std::string reply = tcp_exchange(port, replay_request(port, names[m], "pw", g.file));
    bool proven = says(reply, "Replay verified") || says(reply, "Score already verified");
    (proven ? t->proven : t->unproven)++;
    EXPECT_TRUE(proven) << "mode " << m << " seed " << seed << ": " << reply_message(reply);

    // The forger claims one more scoring event than was played (or, the
    // third time, the real player's very result) and sends the real replay,
    // or a copy whose trailer claims the forged result.
    const int32_t more_a = m == 0 ? r.counter_a : r.counter_a + 1;
    ScoreFields claim = score_fields("Forger", "pw", m, r.score + ONE_MORE[m], more_a, r.counter_aa,
                                     int32_t(r.time_ms));
    std::vector<uint8_t> sent = g.file;
    if (seed % 3 == 1)
        sent = replay_claiming(g.file, claim.score, claim.counter_a);
    else if (seed % 3 == 2)
        claim = score_fields("Forger", "pw", m, r.score, r.counter_a, r.counter_aa, int32_t(r.time_ms));
    tcp_exchange(port, game_request(port, claim));
    reply = tcp_exchange(port, replay_request(port, "Forger", "pw", sent));
    t->forged++;
    bool forged_proven = says(reply, "Replay verified") || says(reply, "Score already verified");
    t->forged_proven += forged_proven;
    EXPECT_FALSE(forged_proven) << "mode " << m << " seed " << seed << ": " << reply_message(reply);
}

TEST_F(RealGames, EveryRecordedGameIsProvenAndNoForgeryIs)
{
    auto recorder = std::make_unique<ReplayRecorder>();
    Tally t;
    int32_t longest_ticks = 0;
    for (int32_t mode = 0; mode < 3; ++mode) {
        for (uint32_t seed = 1; seed <= uint32_t(GAMES_PER_MODE) / 3; ++seed) {
            // Careful play for a while, longer with each seed, then the end.
            PlayedGame g = play_scripted_game({mode, seed, int32_t(100 + seed * 7919u % 4000u)}, recorder.get());
            ASSERT_TRUE(g.finished) << "mode " << mode << " seed " << seed;
            longest_ticks = std::max(longest_ticks, int32_t(g.result.ticks));
            upload_and_forge(server_.port, g, seed, &t);
        }
    }
    EXPECT_EQ(t.unproven, 0);
    EXPECT_EQ(t.forged_proven, 0);
    // What the database holds agrees: every real row proven, no forged one.
    EXPECT_EQ(db_rows(server_.db, "SELECT count(*) FROM scores WHERE name LIKE 'Real %' AND verified = 0"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(db_rows(server_.db, "SELECT count(*) FROM scores WHERE name = 'Forger' AND verified = 1"),
              std::vector<std::string>{"0"});
    // However many games were proven, each player keeps one replay per mode:
    // the one of their best verified game.
    EXPECT_EQ(db_rows(server_.db, "SELECT name, mode FROM replays ORDER BY mode"),
              (std::vector<std::string>{"Real Coins|0", "Real Duality|1", "Real Arcade|2"}));
    EXPECT_EQ(db_rows(server_.db, "SELECT count(*) FROM replays r WHERE r.score = (SELECT max(score) FROM "
                                  "scores s WHERE s.name = r.name AND s.mode = r.mode AND s.verified = 1)"),
              std::vector<std::string>{"3"});
    std::vector<std::string> kept = db_rows(server_.db, "SELECT sum(length(bytes)) FROM replays");
    printf("%d recorded games proven by their replays, %d not; %d forgeries sent, %d proven; "
           "longest game %d ticks; %s bytes of replays kept\n", t.proven, t.unproven, t.forged,
           t.forged_proven, longest_ticks, kept.empty() ? "?" : kept[0].c_str());
}

}  // namespace
