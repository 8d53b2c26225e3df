// The loaded music and effects, the simulation's cues and the music switch.
// The calls that play live alone in mixer.cpp, loading in audio_files.cpp; a
// switch of music is a chore, done once world_lock is let go.
#include "ui/audio.h"

#include "ui/chores.h"
#include "session/session.h"

Mix_Music *game_music = nullptr;
Mix_Music *menu_music = nullptr;

Mix_Chunk *sound_effects[CUE_COUNT] = {};

void play_cue(int32_t cue)
{
    if (cue >= 0 && cue < CUE_COUNT)
        play_effect(sound_effects[cue]);
}

void switch_to_menu_music()
{
    if (game_music_on) {
        game_music_on = false;
        chores.music = menu_music;
    }
}
