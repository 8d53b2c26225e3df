// Desktop integration through SDL 1.2 and, where SDL has no call for it, Xlib
// and XRandR on the window SDL made.
#include "shell/desktop.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

void set_window_class() { setenv("SDL_VIDEO_X11_WMCLASS", "kelvadrome", 1); }

bool headless_fallback(char *why, size_t why_size)
{
    const char *chosen = getenv("SDL_VIDEODRIVER");
    if (chosen && *chosen)
        return false;
    char name[64] = "";
    if (!SDL_VideoDriverName(name, sizeof name))
        return false;
    if (strcmp(name, "offscreen") != 0 && strcmp(name, "dummy") != 0)
        return false;
    const char *display = getenv("DISPLAY");
    if (display && *display)
        snprintf(why, why_size, "cannot open the display DISPLAY=%s", display);
    else
        snprintf(why, why_size, "no display: DISPLAY is not set and no Wayland session was found");
    return true;
}

void set_window_icon(const char *path)
{
    SDL_Surface *icon = IMG_Load(path);
    if (!icon) {
        printf("IMG_Load: %s\n", SDL_GetError());
        return;
    }
    SDL_WM_SetIcon(icon, nullptr);
    SDL_FreeSurface(icon);
}

namespace {

// The X connection SDL draws and reads input through, or nullptr.
Display *sdl_display()
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) <= 0 || info.subsystem != SDL_SYSWM_X11)
        return nullptr;
    return info.info.x11.display;
}

}  // namespace

InputSource input_source()
{
    InputSource source = {nullptr, -1};
    if (Display *dpy = sdl_display()) {
        source.display = dpy;
        source.fd = ConnectionNumber(dpy);
    }
    return source;
}

bool input_waiting(const InputSource &source)
{
    // Reading the connection here moves what has come into Xlib's queue,
    // where polling the descriptor would no longer see it.
    Display *dpy = static_cast<Display *>(source.display);
    return dpy && XEventsQueued(dpy, QueuedAfterReading) > 0;
}

double display_refresh_hz()
{
    Display *dpy = sdl_display();
    if (!dpy)
        return 0.0;
    int event_base, error_base;
    if (!XRRQueryExtension(dpy, &event_base, &error_base))
        return 0.0;
    XRRScreenConfiguration *config = XRRGetScreenInfo(dpy, DefaultRootWindow(dpy));
    if (!config)
        return 0.0;
    short rate = XRRConfigCurrentRate(config);
    XRRFreeScreenConfigInfo(config);
    return rate > 0 ? double(rate) : 0.0;
}

void request_gl_buffers(bool vsync)
{
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
    // A depth buffer would only be cleared in every frame, a pass over
    // every pixel on a software renderer.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_SWAP_CONTROL, vsync ? 1 : 0);
}

void toggle_fullscreen()
{
    SDL_Surface *screen = SDL_GetVideoSurface();
    if (!screen)
        return;
    if (!SDL_WM_ToggleFullScreen(screen)) {
        printf("SDL_WM_ToggleFullScreen: %s\n", SDL_GetError());
        return;
    }
    // Full screen holds the pointer in the window; a game that began in full
    // screen kept that hold in its window, where the pointer must be free to
    // leave and the arrow must follow it again.
    if (!(screen->flags & SDL_FULLSCREEN))
        SDL_WM_GrabInput(SDL_GRAB_OFF);
}
