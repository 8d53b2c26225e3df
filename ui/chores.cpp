// Doing what input asked for once world_lock is let go. The lists come
// before the music so a page entered this frame is drawn with fresh lists
// whatever the mixer does; a watched game starts before the music it asks for.
#include "ui/chores.h"

#include <cstdio>
#include <string>

#include "ui/attract.h"
#include "ui/audio.h"
#include "ui/hiscore_lists.h"
#include "platform/platform.h"
#include "replay/replay_file.h"
#include "session/session.h"
#include "ui/watch.h"
#include "sim/world.h"

Chores chores;

namespace {

void watch_best_game(int32_t mode)
{
    std::string error;
    if (!watch_replay_file(replay_best_file(mode), PAGE_HISCORES, &error))
        printf("%s\n", error.c_str());
}

}  // namespace

void run_chores()
{
    const Chores asked = chores;
    clear_chores();
    if (asked.make_list != MODE_NONE && hiscore_table)
        hiscore_load_or_create(asked.make_list, hiscore_table);
    if (asked.load_lists)
        load_shown_lists();
    if (asked.watch_best != MODE_NONE)
        watch_best_game(asked.watch_best);
    if (asked.attract_next)
        run_attract_chore();
    // Watching may have asked for the game music in the meantime.
    Mix_Music *music = chores.music ? chores.music : asked.music;
    chores.music = nullptr;
    if (music)
        play_music(music);
    if (asked.open_web_page)
        open_web_page();
}

void clear_chores() { chores = Chores(); }
