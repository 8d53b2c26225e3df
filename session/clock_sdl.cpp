// The game's clock: milliseconds since SDL started. Kept apart so that a
// test binary can bring a clock of its own instead of linking this one.
#include <SDL.h>

#include "session/session.h"

uint32_t game_clock_ms() { return SDL_GetTicks(); }
