// Storage and loading of the lists the hi-score page and the results show.
#include "hiscore_lists.h"

#include "world.h"

HiScoreTable shown_lists[3];

void load_shown_lists()
{
    for (int32_t mode = MODE_COINS; mode <= MODE_ARCADE; mode++)
        hiscore_load_or_create(mode, &shown_lists[mode]);
}
