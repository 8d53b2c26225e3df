// Effect and music playback for the interface and the simulation's cues.
#include "audio.h"

#include <cstdio>

#include "session.h"

Mix_Music *game_music = nullptr;
Mix_Music *menu_music = nullptr;

Mix_Chunk *sound_effects[CUE_COUNT] = {};

void (*effect_observer)(Mix_Chunk *chunk) = nullptr;
void (*music_observer)(Mix_Music *music) = nullptr;

void play_effect(Mix_Chunk *chunk)
{
    if (effect_observer) {
        effect_observer(chunk);
        return;
    }
    // A missing file leaves the effect silent; the mixer would only complain.
    if (chunk)
        Mix_PlayChannelTimed(-1, chunk, 0, -1);
}

void play_cue(int32_t cue)
{
    if (cue >= 0 && cue < CUE_COUNT)
        play_effect(sound_effects[cue]);
}

void play_music(Mix_Music *music)
{
    if (music_observer) {
        music_observer(music);
        return;
    }
    if (Mix_PlayMusic(music, -1) == -1) {
        printf("Mix_PlayMusic: %s\n", SDL_GetError());
        fflush(stdout);
    }
}

void switch_to_menu_music()
{
    if (game_music_on) {
        game_music_on = false;
        play_music(menu_music);
    }
}
