// Music streams and sound effects: the one place that talks to the mixer.
// Loading happens at start-up; everything else plays, on the main thread only.
#pragma once

#include <SDL_mixer.h>

#include <cstdint>

extern Mix_Music *game_music;
extern Mix_Music *menu_music;

// One effect per SoundCue of the simulation; a slot left empty is silent.
extern Mix_Chunk *sound_effects[];

// First free channel, no repeat, no time limit; a busy mixer simply drops it.
// (mixer.cpp, which a test binary may replace with its own.)
void play_effect(Mix_Chunk *chunk);

// Reads both music streams and every effect from ./sfx once the mixer is open;
// the game music from game_music_path (the desktop's tracker module, or the
// browser's rendering of it). A file that fails is reported and stays silent.
// (audio_files.cpp)
void load_audio(const char *game_music_path);
// Stops the music and lets both streams go, before the mixer closes.
void free_music();

// The effect of a SoundCue; cues outside the table are ignored.
void play_cue(int32_t cue);

// Loops forever; a failure prints "Mix_PlayMusic: ..." and the game goes on.
void play_music(Mix_Music *music);
// The volume (0 to 128) an effect plays at from now on.
void set_effect_volume(Mix_Chunk *chunk, int volume);

// Back to the menu music if the game music is on (and marks it off); the
// music starts with the frame's chores.
void switch_to_menu_music();
