// The generated files the game loads by name: sound effects by cue, music
// and the window icon. The generator writes them under these names and the
// game opens them from its data folder, so the two cannot drift apart.
#pragma once

#include "sim/world.h"

// By SoundCue.
inline constexpr const char *EFFECT_FILES[CUE_COUNT] = {
    "sfx/sound/coincollector_coin.wav",
    "sfx/sound/coincollector_combo.wav",
    "sfx/sound/arcade_green.wav",
    "sfx/sound/arcade_red.wav",
    "sfx/sound/arcade_orange.wav",
    "sfx/sound/arcade_vir.wav",
    "sfx/sound/hit.wav",
    "sfx/sound/positivehit.wav",
    "sfx/sound/death.wav",
};
constexpr char GAME_MUSIC_FILE[] = "sfx/music/scratch.s3m";
constexpr char MENU_MUSIC_FILE[] = "sfx/music/menu.mp3";
constexpr char WINDOW_ICON_FILE[] = "gfx/icon.png";
