// Process, display and input plumbing for the end-to-end tests. Everything a
// test starts is put in its own process group and killed in game_stop.
#include "tests/e2e/harness.h"

#include "tests/e2e/frame_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef KV_GAME_BINARY
#error "KV_GAME_BINARY must name the game binary"
#endif
#ifndef KV_GAME_DATA
#error "KV_GAME_DATA must name the generated data folder"
#endif
#ifndef KV_E2E_SHADER_CACHE
#error "KV_E2E_SHADER_CACHE must name the shared shader cache folder"
#endif

namespace {

std::string quoted(const std::string &s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

bool wait_child(pid_t pid, int *status, int timeout_ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        sleep_ms(10);
    }
}

void kill_group(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(-pid, SIGTERM);
    kill(pid, SIGTERM);
    int status;
    if (!wait_child(pid, &status, 3000)) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
}

std::string root_dir(const E2EGame &g)
{
    return g.dir.substr(0, g.dir.rfind('/'));
}

uint32_t be32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

int mask_shift(uint32_t mask)
{
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        s++;
    }
    return s;
}

// X window dumps: a big-endian header, a colour map, then ZPixmap rows.
Screenshot parse_xwd(const std::string &data)
{
    Screenshot s;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(data.data());
    if (data.size() < 100)
        return s;
    uint32_t header_size = be32(p);
    uint32_t format = be32(p + 8);
    uint32_t width = be32(p + 16), height = be32(p + 20);
    uint32_t byte_order = be32(p + 28);
    uint32_t bpp = be32(p + 44), bytes_per_line = be32(p + 48);
    uint32_t rmask = be32(p + 56), gmask = be32(p + 60), bmask = be32(p + 64);
    uint32_t ncolors = be32(p + 76);
    size_t offset = size_t(header_size) + size_t(ncolors) * 12;
    if (format != 2 || (bpp != 32 && bpp != 24) ||
        offset + size_t(bytes_per_line) * height > data.size())
        return s;
    s.width = int(width);
    s.height = int(height);
    s.rgb.resize(size_t(width) * height * 3);
    int rs = mask_shift(rmask), gs = mask_shift(gmask), bs = mask_shift(bmask);
    uint32_t bytes = bpp / 8;
    for (uint32_t y = 0; y < height; y++) {
        const uint8_t *row = p + offset + size_t(y) * bytes_per_line;
        for (uint32_t x = 0; x < width; x++) {
            const uint8_t *px = row + x * bytes;
            uint32_t v = 0;
            for (uint32_t i = 0; i < bytes; i++)
                v |= byte_order == 0 ? uint32_t(px[i]) << (8 * i)
                                     : uint32_t(px[i]) << (8 * (bytes - 1 - i));
            uint8_t *out = &s.rgb[(size_t(y) * width + x) * 3];
            out[0] = uint8_t((v & rmask) >> rs);
            out[1] = uint8_t((v & gmask) >> gs);
            out[2] = uint8_t((v & bmask) >> bs);
        }
    }
    return s;
}

bool something_drawn(const Screenshot &s)
{
    if (!s.ok())
        return false;
    size_t lit = 0;
    for (size_t i = 0; i < s.rgb.size(); i += 3)
        if (s.rgb[i] + s.rgb[i + 1] + s.rgb[i + 2] > 30)
            lit++;
    return lit > 2000;
}

std::string find_window(const E2EGame &g)
{
    std::string out;
    if (run_on_display(g, "xdotool search --name '^Kelvadrome$'", &out) != 0)
        return "";
    std::istringstream in(out);
    std::string first;
    in >> first;
    return first;
}

}  // namespace

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string game_binary_path() { return KV_GAME_BINARY; }
std::string game_data_dir() { return KV_GAME_DATA; }

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

E2EGame::~E2EGame()
{
    game_stop(*this);
    // Scratch folders go with the game; KV_E2E_KEEP=1 keeps them for a look.
    if (!dir.empty() && !getenv("KV_E2E_KEEP")) {
        std::string root = root_dir(*this);
        if (root.rfind("/tmp/kv-e2e-", 0) == 0)
            if (system(("rm -rf " + quoted(root)).c_str()) != 0)
                fprintf(stderr, "could not remove %s\n", root.c_str());
    }
}

int run_on_display(const E2EGame &g, const std::string &command, std::string *output)
{
    std::string cmd = "DISPLAY=:" + std::to_string(g.display) + " " + command;
    if (!output)
        return WEXITSTATUS(system((cmd + " >/dev/null 2>&1").c_str()));
    FILE *f = popen((cmd + " 2>/dev/null").c_str(), "r");
    if (!f)
        return -1;
    char buf[4096];
    size_t n;
    output->clear();
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        output->append(buf, n);
    int status = pclose(f);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool display_start(E2EGame &g)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        close(fds[0]);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
               "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    g.xvfb_pid = pid;
    // Xvfb picks a free display itself and writes its number once it listens,
    // so parallel tests never race for the same one.
    std::string number;
    pollfd pf = {fds[0], POLLIN, 0};
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
        if (poll(&pf, 1, 100) > 0) {
            char c;
            ssize_t n = read(fds[0], &c, 1);
            if (n <= 0)
                break;
            if (c == '\n')
                break;
            number += c;
        }
    }
    close(fds[0]);
    if (number.empty()) {
        kill_group(g.xvfb_pid);
        g.xvfb_pid = -1;
        return false;
    }
    g.display = atoi(number.c_str());
    return true;
}

namespace {

// Openbox sets _NET_SUPPORTING_WM_CHECK on the root window once it manages
// the screen; a game started before that would open unmanaged.
bool window_manager_start(E2EGame &g, const std::string &home)
{
    mkdir(home.c_str(), 0755);
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        setenv("DISPLAY", (":" + std::to_string(g.display)).c_str(), 1);
        // Its settings and session files go to the test's scratch space only.
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        setenv("XDG_CACHE_HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        execlp("openbox", "openbox", "--sm-disable", static_cast<char *>(nullptr));
        _exit(127);
    }
    if (pid < 0)
        return false;
    g.wm_pid = pid;
    for (int i = 0; i < 100; i++) {
        std::string out;
        run_on_display(g, "xprop -root _NET_SUPPORTING_WM_CHECK", &out);
        if (out.find("window id") != std::string::npos)
            return true;
        sleep_ms(100);
    }
    return false;
}

}  // namespace

bool game_start(E2EGame &g, const GameOptions &opt, std::string *why)
{
    auto fail = [&](const std::string &reason) {
        if (why)
            *why = reason;
        return false;
    };
    char tmpl[] = "/tmp/kv-e2e-XXXXXX";
    if (!mkdtemp(tmpl))
        return fail("no scratch directory");
    std::string root = tmpl;
    g.dir = root + "/play";
    mkdir(g.dir.c_str(), 0755);
    // A game object can be started again after game_stop: nothing of the
    // last game's ending may stand for this one's.
    g.exited = false;
    g.exit_status = -1;
    g.window.clear();

    if (!display_start(g))
        return fail("Xvfb did not start");
    if (opt.window_manager && !window_manager_start(g, root + "/wm"))
        return fail("openbox did not start");
    if (opt.pointer_x >= 0)
        run_on_display(g, "xdotool mousemove " + std::to_string(opt.pointer_x) + " " +
                              std::to_string(opt.pointer_y));
    for (const std::string &sub : opt.data_links) {
        size_t slash = sub.rfind('/');
        if (slash != std::string::npos)
            mkdir((g.dir + "/" + sub.substr(0, slash)).c_str(), 0755);
        std::string target = game_data_dir() + "/" + sub;
        std::string link = g.dir + "/" + sub;
        if (symlink(target.c_str(), link.c_str()) != 0)
            return fail("cannot link " + target);
    }

    std::string binary = opt.binary.empty() ? game_binary_path() : opt.binary;
    std::string out = root + "/stdout.txt", err = root + "/stderr.txt";
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (chdir(g.dir.c_str()) != 0)
            _exit(126);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        setenv("DISPLAY", (":" + std::to_string(g.display)).c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        // Whatever the game or its libraries keep per user (a launcher's data
        // folder) stays in the scratch folder. Mesa's compiled shaders are
        // shared by all runs through one cache in the build folder: compiling
        // them afresh makes the first seconds of every game crawl.
        const std::string home = root + "/home";
        mkdir(home.c_str(), 0755);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
        setenv("MESA_SHADER_CACHE_DIR", KV_E2E_SHADER_CACHE, 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        for (const std::string &kv : opt.env) {
            size_t eq = kv.find('=');
            if (eq == std::string::npos)
                unsetenv(kv.c_str());
            else
                setenv(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), 1);
        }
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(binary.c_str()));
        for (const std::string &a : opt.args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    if (pid < 0)
        return fail("fork failed");
    g.game_pid = pid;

    if (!opt.wait_for_window)
        return true;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        int status;
        if (waitpid(g.game_pid, &status, WNOHANG) == g.game_pid) {
            g.exited = true;
            g.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return fail("game ended early with status " + std::to_string(g.exit_status) +
                        ": " + game_stdout(g) + game_stderr(g));
        }
        g.window = find_window(g);
        if (!g.window.empty())
            break;
        sleep_ms(100);
    }
    if (g.window.empty())
        return fail("no window titled Kelvadrome");
    if (opt.wait_for_frame && !wait_for_screen(g, something_drawn, 20000))
        return fail("nothing was drawn");
    return true;
}

namespace {

// The game's tick. Motion that drags a shape reaches the shape only at the
// next tick, which runs beside the frame loop, not in it.
constexpr int TICK_MS = 19;
// However loaded the machine, a game that has drawn nothing this long after
// an input is stuck, not slow.
constexpr int FIRST_FRAME_DEADLINE_MS = 20000;

// What must have happened before the next input may follow.
enum class Taken {
    BY_FRAME_LOOP,  // an event handled: clicks, keys, hovering
    BY_TICKS,       // and a few ticks run since: a drag has moved its shape
};

// True once the game process has ended (and collects its status then).
bool game_has_ended(E2EGame &g)
{
    if (g.exited || g.game_pid <= 0)
        return true;
    int status;
    if (waitpid(g.game_pid, &status, WNOHANG) != g.game_pid)
        return false;
    g.exited = true;
    g.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

void close_input_probe(E2EGame &g)
{
    if (!g.input)
        return;
    probe_close(g.input);
    delete g.input;
    g.input = nullptr;
}

// The watch on the game's window, opened on the first input; null when the
// game has no window to watch (it ended, or never opened one).
FrameProbe *input_probe(E2EGame &g)
{
    if (g.window.empty() || game_has_ended(g))
        return nullptr;
    if (g.input && std::to_string(g.input->window) == g.window)
        return g.input;
    close_input_probe(g);
    g.input = new FrameProbe;
    if (!probe_open(g.input, g)) {
        delete g.input;
        g.input = nullptr;
        throw InputNotTaken("cannot watch the frames of window " + g.window + " on display :" +
                            std::to_string(g.display) + " (no DAMAGE or XTEST)");
    }
    return g.input;
}

// Waits for the first frame after the input, giving up only when the game
// ended. Returns how long it took (ms), or -1 when the game ended first.
int64_t first_frame_after(E2EGame &g, unsigned long sent, int64_t sent_ns, const std::string &what)
{
    const int64_t deadline = sent_ns + int64_t(FIRST_FRAME_DEADLINE_MS) * 1000000;
    for (;;) {
        const int64_t swap = probe_swap_since(g.input, sent, 100);
        if (swap >= 0)
            return std::max<int64_t>(0, (swap - sent_ns) / 1000000);
        if (game_has_ended(g))
            return -1;
        if (g.input->lost)  // the game goes with its display; give it the time
            sleep_ms(100);
        if (probe_now_ns() > deadline)
            throw InputNotTaken("the game drew no frame in " +
                                std::to_string(FIRST_FRAME_DEADLINE_MS / 1000) + " s after " +
                                what + "; its output:\n" + game_stdout(g) + game_stderr(g));
    }
}

// Returns once the game has taken in the input sent with request `sent`.
//
// The frame loop handles events at the start of a frame and draws after, so
// a swap reported after the input reached the game shows that a frame began
// after it unless that frame had begun already. A still picture is drawn
// only for an event, so there the first swap is the input's own; a moving
// one is drawn every frame, and the swap after it is the first that surely
// began later. Which of the two the picture is shows in whether more swaps
// come: none within twice the game's answer time (and never less than three
// ticks) means still. Ticks are not seen from here at all; frames over three
// ticks' time, of a moving picture, are what a drag needs before its shape
// has arrived.
void wait_until_taken(E2EGame &g, unsigned long sent, int64_t sent_ns, const std::string &what,
                      Taken taken)
{
    const int64_t answer_ms = first_frame_after(g, sent, sent_ns, what);
    if (answer_ms < 0)
        return;
    const int64_t first_ns = probe_now_ns();
    const int quiet_ms = int(std::clamp<int64_t>(2 * answer_ms, 3 * TICK_MS, 1000));
    const int frames_wanted = taken == Taken::BY_TICKS ? 4 : 2;
    const int64_t span_ns = taken == Taken::BY_TICKS ? int64_t(3 * TICK_MS) * 1000000 : 0;
    for (int frames = 1; frames < frames_wanted || probe_now_ns() - first_ns < span_ns; frames++)
        if (probe_swap_since(g.input, sent, quiet_ms) < 0)
            return;  // a still picture: nothing more is coming
}

// Whether pointer input changed anything the game is told about: the X
// server drops a press of a button already down, a release of one that is
// up, and motion that ends where it began; motion and releases outside the
// window go to the game only while a button pressed on it is held.
bool pointer_reaches_game(const ProbePointer &before, const ProbePointer &after)
{
    if (!after.known)
        return false;
    const bool moved = before.root_x != after.root_x || before.root_y != after.root_y;
    const bool buttons = before.buttons != after.buttons;
    return (moved || buttons) && (after.inside || before.inside || (before.buttons & 0x1F00));
}

// Sends pointer input through the probe with send(p) and waits until the
// game has taken it.
template <class Send>
void pointer_input(E2EGame &g, const std::string &what, Taken taken, Send send)
{
    FrameProbe *p = input_probe(g);
    if (!p)
        return;  // the game has ended: nothing to send to, nothing to wait for
    const ProbePointer before = probe_pointer(p);
    const int64_t sent_ns = send(p);
    const unsigned long sent = probe_last_request(p);
    if (pointer_reaches_game(before, probe_pointer(p)))
        wait_until_taken(g, sent, sent_ns, what, taken);
}

std::string spot(int x, int y) { return std::to_string(x) + ", " + std::to_string(y); }

// Keys go through xdotool, which knows every key's name and types any text;
// --window sends them to the game's window whatever has the focus.
void xdotool_keys(E2EGame &g, const std::string &args, const std::string &what)
{
    FrameProbe *p = input_probe(g);
    const unsigned long sent = p ? probe_sync(p) : 0;
    run_on_display(g, "xdotool " + args);
    // Typing takes its time; the game's answer is timed from the last key.
    const int64_t sent_ns = probe_now_ns();
    if (p)
        wait_until_taken(g, sent, sent_ns, what, Taken::BY_FRAME_LOOP);
}

void move_to(E2EGame &g, int x, int y, Taken taken)
{
    pointer_input(g, "a move to " + spot(x, y), taken,
                  [&](FrameProbe *p) { return probe_move(p, x, y); });
}

}  // namespace

void game_move(E2EGame &g, int x, int y) { move_to(g, x, y, Taken::BY_TICKS); }

void game_move_relative(E2EGame &g, int dx, int dy)
{
    pointer_input(g, "a move by " + spot(dx, dy), Taken::BY_TICKS,
                  [&](FrameProbe *p) { return probe_move_by(p, dx, dy); });
}

void game_press(E2EGame &g, int button)
{
    pointer_input(g, "a press of button " + std::to_string(button), Taken::BY_FRAME_LOOP,
                  [&](FrameProbe *p) { return probe_button(p, button, true); });
}

void game_release(E2EGame &g, int button)
{
    pointer_input(g, "a release of button " + std::to_string(button), Taken::BY_FRAME_LOOP,
                  [&](FrameProbe *p) { return probe_button(p, button, false); });
}

void game_click(E2EGame &g, int x, int y, int button)
{
    game_move(g, x, y);
    game_press(g, button);
    game_release(g, button);
}

void game_key(E2EGame &g, const std::string &keysym)
{
    xdotool_keys(g, "key --window " + g.window + " " + quoted(keysym), "the key " + keysym);
}

void game_type(E2EGame &g, const std::string &text)
{
    xdotool_keys(g, "type --delay 40 --window " + g.window + " -- " + quoted(text),
                 "typing " + quoted(text));
}

void game_sync_cursor(E2EGame &g, int x, int y) { game_click(g, x, y); }

void game_drag(E2EGame &g, int x, int y, int dx, int dy, bool release)
{
    // The hover test uses the cursor from before a press: one click puts the
    // drawn cursor on the shape, the next press grabs it.
    game_click(g, x, y);
    game_press(g, 1);
    // Each step is handled before the next is sent, as a hand's motion is;
    // the last waits for the ticks that carry the shape to the pointer.
    int steps = std::max(std::abs(dx), std::abs(dy)) / 6 + 1;
    for (int i = 1; i <= steps; i++)
        move_to(g, x + dx * i / steps, y + dy * i / steps,
                i == steps ? Taken::BY_TICKS : Taken::BY_FRAME_LOOP);
    if (release)
        game_release(g, 1);
}

void game_close_window(E2EGame &g)
{
    // What a window manager does when the player clicks the close button:
    // ask politely with WM_DELETE_WINDOW (xdotool's windowclose destroys the
    // window outright, which no real desktop does).
    Display *dpy = XOpenDisplay((":" + std::to_string(g.display)).c_str());
    if (!dpy)
        return;
    Window w = Window(strtoul(g.window.c_str(), nullptr, 10));
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &ev);
    XFlush(dpy);
    XCloseDisplay(dpy);
}

Screenshot game_screenshot(E2EGame &g, const std::string &png_path)
{
    std::string root = root_dir(g);
    std::string xwd = root + "/shot.xwd";
    std::string target = g.window.empty() ? "-root" : "-id " + g.window;
    if (run_on_display(g, "xwd -silent " + target + " -out " + quoted(xwd)) != 0)
        return Screenshot();
    if (!png_path.empty())
        run_on_display(g, "convert " + quoted("xwd:" + xwd) + " " + quoted(png_path));
    return parse_xwd(read_file(xwd));
}

Rgb pixel_at(const Screenshot &s, int x, int y)
{
    if (x < 0 || y < 0 || x >= s.width || y >= s.height)
        return {-1, -1, -1};
    const uint8_t *p = &s.rgb[(size_t(y) * s.width + x) * 3];
    return {p[0], p[1], p[2]};
}

bool near(Rgb a, Rgb b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

bool wait_for_screen(E2EGame &g, bool (*probe)(const Screenshot &), int timeout_ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    do {
        if (probe(game_screenshot(g)))
            return true;
        sleep_ms(100);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

int game_wait_exit(E2EGame &g, int timeout_ms)
{
    if (g.exited)
        return g.exit_status;
    if (g.game_pid <= 0)
        return -1;
    int status;
    if (!wait_child(g.game_pid, &status, timeout_ms))
        return -1;
    g.exited = true;
    g.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return g.exit_status;
}

void game_stop(E2EGame &g)
{
    // The watch goes before the display it watches.
    close_input_probe(g);
    if (g.game_pid > 0 && !g.exited)
        kill_group(g.game_pid);
    g.exited = true;
    g.game_pid = -1;
    if (g.wm_pid > 0)
        kill_group(g.wm_pid);
    g.wm_pid = -1;
    if (g.xvfb_pid > 0)
        kill_group(g.xvfb_pid);
    g.xvfb_pid = -1;
}

std::string game_stdout(const E2EGame &g) { return read_file(root_dir(g) + "/stdout.txt"); }
std::string game_stderr(const E2EGame &g) { return read_file(root_dir(g) + "/stderr.txt"); }
std::string file_in_game_dir(const E2EGame &g, const std::string &name)
{
    return g.dir + "/" + name;
}

std::string scratch_file(const E2EGame &g, const std::string &name)
{
    return root_dir(g) + "/" + name;
}

bool window_origin(const E2EGame &g, int *x, int *y)
{
    // xwininfo, not xdotool: under a window manager xdotool counts the
    // frame's offset twice.
    std::string out;
    if (run_on_display(g, "xwininfo -id " + g.window, &out) != 0)
        return false;
    size_t px = out.find("Absolute upper-left X:"), py = out.find("Absolute upper-left Y:");
    if (px == std::string::npos || py == std::string::npos)
        return false;
    *x = atoi(out.c_str() + px + strlen("Absolute upper-left X:"));
    *y = atoi(out.c_str() + py + strlen("Absolute upper-left Y:"));
    return true;
}

Picture read_picture(const std::string &path)
{
    Picture p;
    FILE *f = popen(("identify -format '%w %h' " + quoted(path)).c_str(), "r");
    if (!f || fscanf(f, "%d %d", &p.w, &p.h) != 2)
        p.w = p.h = 0;
    if (f)
        pclose(f);
    if (!p.w)
        return p;
    p.rgba.resize(size_t(p.w) * p.h * 4);
    f = popen(("convert " + quoted(path) + " -depth 8 rgba:-").c_str(), "r");
    if (!f || fread(p.rgba.data(), 1, p.rgba.size(), f) != p.rgba.size())
        p.w = 0;
    if (f)
        pclose(f);
    return p;
}

namespace {

// Share of the picture's opaque pixels that the shot shows at (x, y).
double picture_match_at(const Screenshot &s, const Picture &p, int x, int y)
{
    int opaque = 0, matching = 0;
    for (int j = 0; j < p.h; j++)
        for (int i = 0; i < p.w; i++) {
            const uint8_t *c = &p.rgba[(size_t(j) * p.w + i) * 4];
            if (c[3] != 255 || x + i < 0 || y + j < 0 || x + i >= s.width || y + j >= s.height)
                continue;  // see-through, or off the screen's edge
            opaque++;
            matching += near(pixel_at(s, x + i, y + j), {c[0], c[1], c[2]}, 40);
        }
    return opaque ? static_cast<double>(matching) / opaque : 0.0;
}

}  // namespace

double picture_match(const Screenshot &s, const Picture &p, int x, int y, int slack)
{
    double best = 0.0;
    for (int dy = -slack; dy <= slack; dy++)
        for (int dx = -slack; dx <= slack; dx++)
            best = std::max(best, picture_match_at(s, p, x + dx, y + dy));
    return best;
}

const Cursors &cursors()
{
    static Cursors c;
    if (!c.arrow.w) {
        const std::string gfx = game_data_dir() + "/gfx/game/";
        c.arrow = read_picture(gfx + "cursor1.png");
        c.point = read_picture(gfx + "cursor2.png");
        c.grab = read_picture(gfx + "cursor3.png");
    }
    return c;
}

bool wait_for_cursor(E2EGame &g, const Picture *p, int x, int y, int slack, int timeout_ms,
                     Screenshot *last)
{
    const Cursors &c = cursors();
    auto shows = [&](const Screenshot &s, const Picture &kind) {
        const int offset = &kind == &c.arrow ? 0 : 12;
        return (!p || p == &kind) && picture_match(s, kind, x - offset, y - offset, slack) > 0.9;
    };
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    Screenshot s;
    bool found = false;
    do {
        s = game_screenshot(g);
        found = s.ok() && (shows(s, c.arrow) || shows(s, c.point) || shows(s, c.grab));
        if (!found)
            sleep_ms(50);
    } while (!found && std::chrono::steady_clock::now() < end);
    if (last)
        *last = s;
    return found;
}

// The new-best panel: its gold star, the dark name field, the green button.
bool upload_form_shown(const Screenshot &s)
{
    Rgb star = pixel_at(s, 511, 262), field = pixel_at(s, 420, 520), button = pixel_at(s, 300, 588);
    return star.r > 200 && star.g > 150 && star.b < 120 && field.r < 24 && field.g < 24 &&
           field.b < 32 && button.g > 100 && button.g > button.r + 50;
}

bool play_arcade_to_new_best(E2EGame &g)
{
    // Arcade: the shape starts at (450, 300), the live target at (500, 100).
    // Drag onto the target, then off the top edge to end the game.
    game_sync_cursor(g);
    game_key(g, "3");
    game_drag(g, 482, 332, 40, -200, false);
    game_drag(g, 522, 132, 0, -150, true);
    return wait_for_screen(g, upload_form_shown, 30000);
}
