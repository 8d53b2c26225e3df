// The mixer calls as a test binary without an audio device wants them: the
// game's own (ui/mixer.cpp) would complain about the closed device on every
// music switch.
#include "ui/audio.h"

void play_effect(Mix_Chunk *) {}
void play_music(Mix_Music *) {}
void set_effect_volume(Mix_Chunk *, int) {}
