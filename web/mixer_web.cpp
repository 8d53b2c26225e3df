// The browser's calls into the mixer. Emscripten's SDL_mixer plays each
// effect through Web Audio on a channel of its own but keeps no volume per
// effect, so the volume each effect was given goes onto the channel it
// starts on.
#include <SDL_mixer.h>

#include <cstdio>
#include <map>

#include "ui/audio.h"

namespace {

std::map<Mix_Chunk *, int> effect_volumes;

}  // namespace

void set_effect_volume(Mix_Chunk *chunk, int volume) { effect_volumes[chunk] = volume; }

void play_effect(Mix_Chunk *chunk)
{
    if (!chunk)
        return;
    const int channel = Mix_PlayChannelTimed(-1, chunk, 0, -1);
    const auto volume = effect_volumes.find(chunk);
    if (channel >= 0 && volume != effect_volumes.end())
        Mix_Volume(channel, volume->second);
}

void play_music(Mix_Music *music)
{
    if (Mix_PlayMusic(music, -1) == -1)
        printf("Mix_PlayMusic: %s\n", SDL_GetError());
}
