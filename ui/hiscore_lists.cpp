// Storage and loading of the lists the hi-score page and the results show,
// and which best games have a replay to watch.
#include "ui/hiscore_lists.h"

#include <sys/stat.h>

#include "replay/replay_file.h"
#include "sim/world.h"

HiScoreTable shown_lists[MODE_COUNT];
bool best_replay_shown[MODE_COUNT];

void load_shown_lists()
{
    struct stat st;
    for (int32_t mode = MODE_COINS; mode <= MODE_ARCADE; mode++) {
        hiscore_load_or_create(mode, &shown_lists[mode]);
        best_replay_shown[mode] = stat(replay_best_file(mode), &st) == 0;
    }
}
