// The five-entry hi-score list of one mode, in memory and in its 160-byte file.
#pragma once

#include <cstdint>

#include "sim/rules.h"

// The file's name field is as wide as the longest name and keeps a
// terminator, so a name of PLAYER_NAME_MAX characters is listed one short.
constexpr int HISCORE_NAME_BYTES = PLAYER_NAME_MAX;

struct HiScoreEntry {
    char name[HISCORE_NAME_BYTES];  // zero-terminated within the field
    uint32_t score;
    uint32_t play_time_ms;
    int32_t reserved;       // written as 0
};
static_assert(sizeof(HiScoreEntry) == 32, "file layout");

constexpr int HISCORE_ENTRIES = 5;
constexpr int HISCORE_FILE_BYTES = HISCORE_ENTRIES * 32;

struct HiScoreTable {
    HiScoreEntry entries[HISCORE_ENTRIES];  // best first
};

extern HiScoreTable *hiscore_table;  // allocated at start-up, never freed
extern int32_t hiscore_position;     // where the last game entered, 5 when it did not

const char *hiscore_file_name(int32_t mode);
bool hiscore_reset(HiScoreTable *table);
bool hiscore_load(int32_t mode, HiScoreTable *table);
bool hiscore_save(int32_t mode, const HiScoreTable *table);
int32_t hiscore_insert(const char *name, uint32_t score, uint32_t play_time_ms,
                       int32_t reserved, HiScoreTable *table);
// Load, or write and use the default list when the file is missing or damaged.
void hiscore_load_or_create(int32_t mode, HiScoreTable *table);
