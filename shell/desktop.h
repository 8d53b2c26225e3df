// The window's place on the desktop: its class and icon, the refresh rate of
// the display it is on, refusing to run with no visible display, and the
// switch between window and full screen.
#pragma once

#include <cstddef>

// Before SDL_Init: the window's WM_CLASS becomes "kelvadrome", the name the
// desktop entry gives in StartupWMClass.
void set_window_class();

// After SDL_Init. A video driver that shows nothing (offscreen, dummy) that
// SDL fell back to by itself, with no SDL_VIDEODRIVER set by the player:
// fills why with a reason that names DISPLAY and returns true.
bool headless_fallback(char *why, size_t why_size);

// Before the video mode: the game's own icon from its data. A missing picture
// keeps SDL's default and says so.
void set_window_icon(const char *path);

// The refresh rate of the screen the window is on, or 0 when unknown.
double display_refresh_hz();

// Window to full screen and back, keeping the GL context and so every
// texture, font and the game in progress.
void toggle_fullscreen();
