// The game's music and effects read from the data folder at start-up and let
// go at the end, the same on every edition; only the game music's file
// differs (the browser cannot decode the tracker module).
#include <SDL_mixer.h>

#include <cstdio>

#include "sim/sim.h"
#include "ui/audio.h"

namespace {

struct EffectFile {
    int32_t cue;  // a SoundCue
    const char *path;
    int volume;
};

const EffectFile effect_files[] = {
    {CUE_COIN, "./sfx/sound/coincollector_coin.wav", 40},
    {CUE_COMBO, "./sfx/sound/coincollector_combo.wav", 40},
    {CUE_GREEN, "./sfx/sound/arcade_green.wav", 48},
    {CUE_RED, "./sfx/sound/arcade_red.wav", 40},
    {CUE_ORANGE, "./sfx/sound/arcade_orange.wav", 40},
    {CUE_VIR, "./sfx/sound/arcade_vir.wav", 40},
    {CUE_HIT, "./sfx/sound/hit.wav", 40},
    {CUE_POSITIVEHIT, "./sfx/sound/positivehit.wav", 32},
    {CUE_DEATH, "./sfx/sound/death.wav", 40},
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
    load_music(&menu_music, "./sfx/music/menu.mp3");
    for (const EffectFile &e : effect_files) {
        Mix_Chunk *chunk = Mix_LoadWAV_RW(SDL_RWFromFile(e.path, "rb"), 1);
        // A missing file leaves that effect silent; the mixer would crash on
        // setting the volume of nothing.
        if (chunk)
            Mix_VolumeChunk(chunk, e.volume);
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
