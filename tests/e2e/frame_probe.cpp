// The frame probe (frame_probe.h): DAMAGE reports on the game's window, one
// per swap, read as they arrive; XGetImage for the pixels; XTest for input.
#include "tests/e2e/frame_probe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

Display *dpy(FrameProbe *p) { return static_cast<Display *>(p->display); }

// Waits up to timeout_ms for an event on the probe's connection.
bool event_within(Display *d, int timeout_ms)
{
    if (XPending(d))
        return true;
    pollfd watch = {ConnectionNumber(d), POLLIN, 0};
    return poll(&watch, 1, timeout_ms) > 0 && XPending(d);
}

// The game's window goes when the game ends, and the probe's requests about
// it fail from then on; Xlib's own handler would end the test binary for
// that. Such errors are expected and say nothing the waits do not.
int ignore_gone_window(Display *d, XErrorEvent *e)
{
    if (e->error_code == BadWindow || e->error_code == BadDrawable || e->error_code == BadMatch)
        return 0;
    char text[256];
    XGetErrorText(d, e->error_code, text, sizeof text);
    fprintf(stderr, "frame probe: X error %s (request %d)\n", text, e->request_code);
    return 0;
}

// A test may end the display under a running game on purpose; Xlib would
// end the whole test binary with it. Marked lost instead, the probe only
// waits no more, and closing it is still safe.
void display_lost(Display *, void *probe) { static_cast<FrameProbe *>(probe)->lost = true; }
// Xlib's own handler for a lost connection exits before any exit handler
// is asked; this one leaves the choice to them.
int note_display_lost(Display *) { return 0; }

// Whether the display server has closed the connection, seen on the socket
// itself: any Xlib call on a dead connection goes through its lost-connection
// path, which leaves the display's lock in a state thread checkers flag.
bool connection_closed(Display *d)
{
    pollfd watch = {ConnectionNumber(d), POLLIN, 0};
    if (poll(&watch, 1, 0) <= 0)
        return false;
    if (watch.revents & (POLLHUP | POLLERR))
        return true;
    char byte;
    return recv(watch.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

}  // namespace

int64_t probe_now_ns()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool probe_open(FrameProbe *p, const E2EGame &g)
{
    *p = FrameProbe();
    Display *d = XOpenDisplay((":" + std::to_string(g.display)).c_str());
    if (!d)
        return false;
    p->display = d;
    XSetIOErrorHandler(note_display_lost);
    XSetIOErrorExitHandler(d, display_lost, p);
    p->window = strtoul(g.window.c_str(), nullptr, 10);
    int event_base = 0, error_base = 0, test_events = 0, test_errors = 0, major = 0, minor = 0;
    if (!XDamageQueryExtension(d, &event_base, &error_base) ||
        !XTestQueryExtension(d, &test_events, &test_errors, &major, &minor)) {
        probe_close(p);
        return false;
    }
    XSetErrorHandler(ignore_gone_window);
    p->damage_event = event_base + XDamageNotify;
    p->damage = XDamageCreate(d, p->window, XDamageReportRawRectangles);
    XSync(d, False);
    return true;
}

void probe_close(FrameProbe *p)
{
    if (!p->display)
        return;
    if (p->lost || connection_closed(dpy(p))) {
        // Nothing more may be asked of a lost connection, closing included:
        // its socket goes, its small record stays behind.
        close(ConnectionNumber(dpy(p)));
        p->display = nullptr;
        p->lost = true;
        return;
    }
    // A damage object dies with its window: destroying it again is an error.
    if (p->damage && probe_pointer(p).known)
        XDamageDestroy(dpy(p), p->damage);
    XCloseDisplay(dpy(p));
    p->display = nullptr;
}

void probe_drain(FrameProbe *p)
{
    XSync(dpy(p), False);
    XEvent e;
    while (XPending(dpy(p)))
        XNextEvent(dpy(p), &e);
}

int64_t probe_next_swap(FrameProbe *p, int timeout_ms)
{
    return probe_swap_since(p, 0, timeout_ms);
}

int64_t probe_swap_since(FrameProbe *p, unsigned long since, int timeout_ms)
{
    Display *d = dpy(p);
    const int64_t end = probe_now_ns() + int64_t(timeout_ms) * 1000000;
    for (;;) {
        const int64_t left_ms = (end - probe_now_ns()) / 1000000;
        if (p->lost || left_ms < 0 || !event_within(d, static_cast<int>(left_ms)) || p->lost)
            return -1;
        const int64_t at = probe_now_ns();
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != p->damage_event || e.xany.serial < since)
            continue;
        // A swap puts the whole picture in one request: one report a swap.
        // Reports already waiting are later swaps this one hides.
        while (XPending(d)) {
            XEvent later;
            XPeekEvent(d, &later);
            if (later.type != p->damage_event)
                break;
            XNextEvent(d, &later);
            p->missed++;
        }
        return at;
    }
}

Screenshot probe_grab(FrameProbe *p, int x, int y, int w, int h)
{
    Screenshot s;
    XImage *img = XGetImage(dpy(p), p->window, x, y, w, h, AllPlanes, ZPixmap);
    if (!img)
        return s;
    s.width = w;
    s.height = h;
    s.rgb.resize(size_t(w) * h * 3);
    const bool packed = img->bits_per_pixel == 32 && img->red_mask == 0xFF0000 &&
                        img->green_mask == 0xFF00 && img->blue_mask == 0xFF;
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) {
            // The usual 24-bit visual is read straight; any other through Xlib.
            const char *at = img->data + size_t(j) * img->bytes_per_line + size_t(i) * 4;
            const unsigned long px =
                packed ? *reinterpret_cast<const uint32_t *>(at) : XGetPixel(img, i, j);
            uint8_t *out = &s.rgb[(size_t(j) * w + i) * 3];
            out[0] = (px >> 16) & 0xFF;
            out[1] = (px >> 8) & 0xFF;
            out[2] = px & 0xFF;
        }
    XDestroyImage(img);
    return s;
}

int64_t probe_move(FrameProbe *p, int x, int y)
{
    Display *d = dpy(p);
    Window child;
    int sx = 0, sy = 0;
    XTranslateCoordinates(d, p->window, DefaultRootWindow(d), x, y, &sx, &sy, &child);
    const int64_t at = probe_now_ns();
    XTestFakeMotionEvent(d, -1, sx, sy, CurrentTime);
    XFlush(d);
    return at;
}

int64_t probe_button(FrameProbe *p, int button, bool down)
{
    const int64_t at = probe_now_ns();
    XTestFakeButtonEvent(dpy(p), button, down ? True : False, CurrentTime);
    XFlush(dpy(p));
    return at;
}

int64_t probe_move_by(FrameProbe *p, int dx, int dy)
{
    const int64_t at = probe_now_ns();
    XTestFakeRelativeMotionEvent(dpy(p), dx, dy, CurrentTime);
    XFlush(dpy(p));
    return at;
}

unsigned long probe_last_request(FrameProbe *p) { return NextRequest(dpy(p)) - 1; }

unsigned long probe_sync(FrameProbe *p)
{
    const unsigned long serial = NextRequest(dpy(p));
    XSync(dpy(p), False);
    return serial;
}

ProbePointer probe_pointer(FrameProbe *p)
{
    ProbePointer at;
    Window root, child;
    XWindowAttributes size;
    if (!XGetWindowAttributes(dpy(p), p->window, &size) ||
        !XQueryPointer(dpy(p), p->window, &root, &child, &at.root_x, &at.root_y, &at.x, &at.y,
                       &at.buttons))
        return at;
    at.known = true;
    at.inside = at.x >= 0 && at.y >= 0 && at.x < size.width && at.y < size.height;
    return at;
}
