// Real games against the real server: 900 seeded games of the three modes,
// played through the simulation by the scripted player and uploaded with the
// game's own request builder. The play-time caps must let every one through.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pilot.h"
#include "record.h"
#include "score_server.h"
#include "sim_fixture.h"
#include "submit.h"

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

}  // namespace
