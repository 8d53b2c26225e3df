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

// Before the video mode: the buffers the game's GL context asks for. There
// is no depth buffer, since nothing is drawn with a depth test; vsync only
// when asked for.
void request_gl_buffers(bool vsync);

// Before the video mode: the game's own icon from its data. A missing picture
// keeps SDL's default and says so.
void set_window_icon(const char *path);

// Where the player's input comes in: the window's X connection, so that a
// frame loop pausing between frames can wake the moment input arrives. An fd
// of -1 when the video driver has none to offer (offscreen, Wayland).
struct InputSource {
    void *display;  // the Xlib Display, or nullptr
    int fd;
};

// After the window is open.
InputSource input_source();

// Input the connection has already read and holds for the next event poll.
bool input_waiting(const InputSource &source);

// The refresh rate of the screen the window is on, or 0 when unknown.
double display_refresh_hz();

// Window to full screen and back, keeping the GL context and so every
// texture, font and the game in progress.
void toggle_fullscreen();
