// The game's music and effects read from the data folder at start-up and let
// go at the end, the same on every edition; only the game music's file
// differs (the browser cannot decode the tracker module).
#include <SDL_mixer.h>

#include <cstdio>

#include "common/asset_names.h"
#include "sim/sim.h"
#include "ui/audio.h"

namespace {

struct EffectVolume {
    int32_t cue;  // a SoundCue; its file is EFFECT_FILES[cue]
    int volume;
};

const EffectVolume effect_volumes[] = {
    {CUE_COIN, 40}, {CUE_COMBO, 40}, {CUE_GREEN, 48}, {CUE_RED, 40}, {CUE_ORANGE, 40},
    {CUE_VIR, 40},  {CUE_HIT, 40},   {CUE_POSITIVEHIT, 32}, {CUE_DEATH, 40},
};

void load_music(Mix_Music **music, const char *path)
{
    *music = Mix_LoadMUS(path);
    if (!*music) {
        printf("Mix_LoadMUS: %s\n", SDL_GetError());
        fflush(stdout);
    }
}

}  // namespace

void load_audio(const char *game_music_path)
{
    load_music(&game_music, game_music_path);
    load_music(&menu_music, MENU_MUSIC_FILE);
    for (const EffectVolume &e : effect_volumes) {
        Mix_Chunk *chunk = Mix_LoadWAV_RW(SDL_RWFromFile(EFFECT_FILES[e.cue], "rb"), 1);
        // A missing file leaves that effect silent; the mixer would crash on
        // setting the volume of nothing.
        if (chunk)
            set_effect_volume(chunk, e.volume);
        sound_effects[e.cue] = chunk;
    }
}

void free_music()
{
    Mix_HaltMusic();
    Mix_FreeMusic(game_music);
    game_music = nullptr;
    Mix_FreeMusic(menu_music);
    menu_music = nullptr;
}
