// The end of a game as the scores see it: placing the result in the list on
// disk, writing the mode's file, the outcome class and the upload form's state.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "scores/hiscore.h"
#include "scores/record.h"
#include "scores/submit.h"
#include "tests/common/scratch_dir.h"
#include "session/session.h"
#include "tests/common/shared_state.h"

namespace {

class Recording : public ScratchDir {
protected:
    void SetUp() override
    {
        ScratchDir::SetUp();
        reset_shared_state();
        hiscore_table = &table_;
        hiscore_reset(hiscore_table);
        strcpy(status_text, "old message");
        submit_started_ms = 12345;
    }
    void TearDown() override
    {
        hiscore_table = nullptr;
        ScratchDir::TearDown();
    }
    HiScoreTable table_;
};

// The list as it stands on disk before the game is recorded.
void save_list(int32_t mode, const std::vector<uint32_t> &scores)
{
    HiScoreTable list;
    hiscore_reset(&list);
    for (size_t i = 0; i < scores.size(); i++)
        list.entries[i].score = scores[i];
    ASSERT_TRUE(hiscore_save(mode, &list));
}

}  // namespace

struct RecordCase {
    const char *what;
    int32_t mode;
    std::vector<uint32_t> list;
    int32_t score;
    int32_t position;
    int32_t outcome;
};

TEST_F(Recording, PlacementAndOutcome)
{
    const RecordCase cases[] = {
        {"first game of Coins", MODE_COINS, {}, 4300, 0, OUTCOME_NEW_BEST},
        {"zero is not placed", MODE_ARCADE, {}, 0, 5, OUTCOME_NOT_PLACED},
        {"equal to the best", MODE_DUALITY, {5000, 100}, 5000, 1, OUTCOME_PLACED},
        {"below the last", MODE_ARCADE, {900, 800, 700, 600, 500}, 400, 5, OUTCOME_NOT_PLACED},
        {"fourth", MODE_ARCADE, {900, 800, 700, 600, 500}, 650, 3, OUTCOME_PLACED},
    };
    for (const RecordCase &c : cases) {
        SCOPED_TRACE(c.what);
        save_list(c.mode, c.list);
        // The table in memory holds another mode's list, as after a restart
        // in another mode: the entry still goes into the finished game's list.
        hiscore_reset(hiscore_table);
        hiscore_table->entries[0].score = 999999;
        record_finished_game({c.mode, c.score, 61000});

        EXPECT_EQ(hiscore_position, c.position);
        EXPECT_EQ(game_outcome, c.outcome);
        EXPECT_EQ(result_mode, c.mode);
        EXPECT_EQ(result_time_ms, 61000);

        // The file is written whether or not the result entered the list.
        HiScoreTable on_disk;
        ASSERT_TRUE(hiscore_load(c.mode, &on_disk));
        if (c.position < 5) {
            EXPECT_EQ(on_disk.entries[c.position].score, uint32_t(c.score));
            EXPECT_STREQ(on_disk.entries[c.position].name, "Player");
            EXPECT_EQ(on_disk.entries[c.position].play_time_ms, 61000u);
        }
        for (int i = 0; i < HISCORE_ENTRIES; i++)
            EXPECT_EQ(on_disk.entries[i].score, hiscore_table->entries[i].score);
    }
}

TEST_F(Recording, AMissingListStartsFromTheDefaults)
{
    remove(hiscore_file_name(MODE_DUALITY));
    record_finished_game({MODE_DUALITY, 700, 1000});
    HiScoreTable on_disk;
    ASSERT_TRUE(hiscore_load(MODE_DUALITY, &on_disk));
    EXPECT_EQ(on_disk.entries[0].score, 700u);
    EXPECT_STREQ(on_disk.entries[1].name, "NoName");
    EXPECT_EQ(on_disk.entries[1].score, 0u);
}

// An upload after a new game sends that game, may start at once, and shows
// nothing the previous game's upload answered.
TEST_F(Recording, TheUploadFormTakesTheNewResult)
{
    record_finished_game({MODE_COINS, 100, 2000});
    submit_started_ms = 777;
    strcpy(status_text, "Score accepted");

    world.score = 5000;
    world.targets_hit = 42;
    world.money_taken = 1;
    record_finished_game({MODE_ARCADE, 5000, 7000});
    ScoreFields sent;
    read_result_fields(&sent);
    EXPECT_EQ(sent.mode, MODE_ARCADE);
    EXPECT_EQ(sent.score, 5000);
    EXPECT_EQ(sent.time_ms, 7000);
    EXPECT_EQ(sent.counter_a, 42);
    EXPECT_EQ(sent.counter_aa, 1);
    EXPECT_STREQ(status_text, "");
    EXPECT_EQ(submit_started_ms, 0);
}

TEST_F(Recording, WithoutATableNothingIsPlacedOrWritten)
{
    hiscore_table = nullptr;
    record_finished_game({MODE_ARCADE, 5000, 2000});
    EXPECT_EQ(hiscore_position, HISCORE_ENTRIES);
    EXPECT_EQ(game_outcome, OUTCOME_NOT_PLACED);
    HiScoreTable on_disk;
    EXPECT_FALSE(hiscore_load(MODE_ARCADE, &on_disk));
}
