// Effect and music playback shared by the tick, the shell and the end of a game.
#include "audio.h"

#include <cstdio>

Mix_Music *game_music = nullptr;
Mix_Music *menu_music = nullptr;

Mix_Chunk *sound_coin = nullptr;
Mix_Chunk *sound_combo = nullptr;
Mix_Chunk *sound_green = nullptr;
Mix_Chunk *sound_red = nullptr;
Mix_Chunk *sound_orange = nullptr;
Mix_Chunk *sound_vir = nullptr;
Mix_Chunk *sound_hit = nullptr;
Mix_Chunk *sound_positivehit = nullptr;
Mix_Chunk *sound_death = nullptr;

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
