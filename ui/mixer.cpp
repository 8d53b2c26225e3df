// The calls into the mixer, alone in this file so that a test binary can
// bring its own play_effect and play_music (to hear nothing, or to note what
// would be heard) without this file being linked, and the browser edition its
// own (web/mixer_web.cpp).
#include <cstdio>

#include "ui/audio.h"

void play_effect(Mix_Chunk *chunk)
{
    // A missing file leaves the effect silent; the mixer would only complain.
    if (chunk)
        Mix_PlayChannelTimed(-1, chunk, 0, -1);
}

void set_effect_volume(Mix_Chunk *chunk, int volume) { Mix_VolumeChunk(chunk, volume); }

void play_music(Mix_Music *music)
{
    if (Mix_PlayMusic(music, -1) == -1) {
        printf("Mix_PlayMusic: %s\n", SDL_GetError());
        fflush(stdout);
    }
}
