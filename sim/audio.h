// Music streams and sound effects, and the two calls every part of the game
// uses to play them. Loading happens at start-up; everything else only plays.
#pragma once

#include <SDL_mixer.h>

extern Mix_Music *game_music;
extern Mix_Music *menu_music;

extern Mix_Chunk *sound_coin;
extern Mix_Chunk *sound_combo;
extern Mix_Chunk *sound_green;
extern Mix_Chunk *sound_red;
extern Mix_Chunk *sound_orange;
extern Mix_Chunk *sound_vir;
extern Mix_Chunk *sound_hit;
extern Mix_Chunk *sound_positivehit;
extern Mix_Chunk *sound_death;

// First free channel, no repeat, no time limit; a busy mixer simply drops it.
void play_effect(Mix_Chunk *chunk);

// Loops forever; a failure prints "Mix_PlayMusic: ..." and the game goes on.
void play_music(Mix_Music *music);

// Tests observe what would be heard without opening an audio device: while an
// observer is set, play_effect and play_music call it instead of the mixer.
extern void (*effect_observer)(Mix_Chunk *chunk);
extern void (*music_observer)(Mix_Music *music);
