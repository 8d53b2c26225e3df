// The end of a game: payout of a running chain, placing the result, writing
// the mode's file, the outcome class and the hand-over to the dying screen.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "audio.h"
#include "hiscore.h"
#include "record.h"
#include "scratch_dir.h"
#include "world.h"

namespace {

std::vector<Mix_Chunk *> effects_heard;
std::vector<Mix_Music *> music_heard;
void hear_effect(Mix_Chunk *c) { effects_heard.push_back(c); }
void hear_music(Mix_Music *m) { music_heard.push_back(m); }

// Stand-ins: only their addresses are compared.
char death_token, menu_token;

class Recording : public ScratchDir {
protected:
    void SetUp() override
    {
        ScratchDir::SetUp();
        reset_shared_state();
        hiscore_table = &table_;
        hiscore_reset(hiscore_table);
        effects_heard.clear();
        music_heard.clear();
        effect_observer = hear_effect;
        music_observer = hear_music;
        sound_death = reinterpret_cast<Mix_Chunk *>(&death_token);
        menu_music = reinterpret_cast<Mix_Music *>(&menu_token);
        strcpy(status_text, "old message");
        submit_started_ms = 12345;
    }
    void TearDown() override
    {
        effect_observer = nullptr;
        music_observer = nullptr;
        sound_death = nullptr;
        menu_music = nullptr;
        hiscore_table = nullptr;
        ScratchDir::TearDown();
    }
    // The tick calls it with the lock held; it must not take it again.
    void finish_game(int32_t mode, int32_t score, int32_t chain)
    {
        std::lock_guard<std::mutex> lock(world_lock);
        game_mode = mode;
        screen_state = SCREEN_PLAYING;
        world.score = score;
        world.combo_chain = chain;
        world.elapsed_ms = 61000;
        record_finished_game();
    }
    HiScoreTable table_;
};

void set_list(const std::vector<uint32_t> &scores)
{
    hiscore_reset(hiscore_table);
    for (size_t i = 0; i < scores.size(); i++)
        hiscore_table->entries[i].score = scores[i];
}

}  // namespace

struct RecordCase {
    const char *what;
    int32_t mode;
    std::vector<uint32_t> list;
    int32_t score, chain;
    int32_t recorded;
    int32_t position;
    int32_t outcome;
};

TEST_F(Recording, PayoutPlacementAndOutcome)
{
    const RecordCase cases[] = {
        {"Coins chain of 7 pays out", MODE_COINS, {}, 4300, 7, 4900, 0, OUTCOME_NEW_BEST},
        {"Coins without a chain", MODE_COINS, {}, 4300, 0, 4300, 0, OUTCOME_NEW_BEST},
        {"Arcade ignores the chain", MODE_ARCADE, {}, 4300, 7, 4300, 0, OUTCOME_NEW_BEST},
        {"Duality ignores the chain", MODE_DUALITY, {}, 4300, 5, 4300, 0, OUTCOME_NEW_BEST},
        {"zero is not placed", MODE_ARCADE, {}, 0, 0, 0, 5, OUTCOME_NOT_PLACED},
        {"equal to the best", MODE_DUALITY, {5000, 100}, 5000, 0, 5000, 1, OUTCOME_PLACED},
        {"below the last", MODE_ARCADE, {900, 800, 700, 600, 500}, 400, 0, 400, 5,
         OUTCOME_NOT_PLACED},
        {"fourth", MODE_ARCADE, {900, 800, 700, 600, 500}, 650, 0, 650, 3, OUTCOME_PLACED},
    };
    for (const RecordCase &c : cases) {
        SCOPED_TRACE(c.what);
        remove(hiscore_file_name(c.mode));
        set_list(c.list);
        finish_game(c.mode, c.score, c.chain);

        EXPECT_EQ(world.score, c.recorded);
        EXPECT_EQ(hiscore_position, c.position);
        EXPECT_EQ(game_outcome, c.outcome);
        EXPECT_EQ(result_mode, c.mode);
        EXPECT_EQ(result_time_ms, 61000);

        // The file is written whether or not the result entered the list.
        HiScoreTable on_disk;
        ASSERT_TRUE(hiscore_load(c.mode, &on_disk));
        if (c.position < 5) {
            EXPECT_EQ(on_disk.entries[c.position].score, uint32_t(c.recorded));
            EXPECT_STREQ(on_disk.entries[c.position].name, "Player");
            EXPECT_EQ(on_disk.entries[c.position].play_time_ms, 61000u);
        }
        for (int i = 0; i < HISCORE_ENTRIES; i++)
            EXPECT_EQ(on_disk.entries[i].score, hiscore_table->entries[i].score);
    }
}

TEST_F(Recording, HandsTheScreenOverToTheDyingDelay)
{
    grabbed_shape = 0;
    hovered_shape = 0;
    cursor_kind = CURSOR_GRAB;
    death_delay = 1.0f;
    game_music_on = true;
    finish_game(MODE_COINS, 100, 0);

    EXPECT_EQ(screen_state, SCREEN_DYING);
    EXPECT_EQ(death_delay, 0.0f);
    EXPECT_EQ(cursor_kind, CURSOR_ARROW);
    EXPECT_EQ(grabbed_shape, -1);
    EXPECT_EQ(hovered_shape, -1);
    EXPECT_STREQ(status_text, "");
    EXPECT_EQ(submit_started_ms, 0);
    EXPECT_EQ(effects_heard, std::vector<Mix_Chunk *>{sound_death});
    EXPECT_EQ(music_heard, std::vector<Mix_Music *>{menu_music});
    EXPECT_FALSE(game_music_on);
}

TEST_F(Recording, MenuMusicIsNotRestartedWhenAlreadyPlaying)
{
    game_music_on = false;
    finish_game(MODE_ARCADE, 100, 0);
    EXPECT_TRUE(music_heard.empty());
    EXPECT_EQ(effects_heard.size(), 1u);
}
