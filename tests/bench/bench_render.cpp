// Render benchmark: how soon the first frame is on screen after the process
// starts, and frames per second under Mesa's software renderer for the main
// menu and a busy Arcade scene, beside a clear-and-swap loop measured in the
// same run as the ceiling; then the game's own frame loop, paced and uncapped,
// in steps, drawn pictures and CPU time per second. Usage: bench_render [data folder].
#include <GL/gl.h>
#include <SDL.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

#include "render/batch.h"
#include "render/font.h"
#include "shell/desktop.h"
#include "shell/frame_loop.h"
#include "render/gl_state.h"
#include "scores/hiscore.h"
#include "ui/screen.h"
#include "render/textures.h"
#include "session/session.h"
#include "tests/common/shared_state.h"

namespace {

// Seconds since this process was created, from the kernel's own record, so
// loading the program and its libraries counts too (10 ms steps).
double seconds_since_exec()
{
    FILE *f = fopen("/proc/self/stat", "r");
    if (!f)
        return -1;
    char buf[1024];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = '\0';
    const char *p = strrchr(buf, ')');
    unsigned long long start_ticks = 0;
    // Field 22 is the start time; the closing parenthesis ends field 2.
    int field = 2;
    for (; p && *p && field < 22; p++)
        if (*p == ' ')
            field++;
    if (!p || sscanf(p, "%llu", &start_ticks) != 1)
        return -1;
    timespec now;
    clock_gettime(CLOCK_BOOTTIME, &now);
    return now.tv_sec + now.tv_nsec / 1e9 - static_cast<double>(start_ticks) / sysconf(_SC_CLK_TCK);
}

using Clock = std::chrono::steady_clock;

void frame(bool draw)
{
    if (draw) {
        {
            std::lock_guard<std::mutex> lock(world_lock);
            batch_begin(&frame_batch);
            draw_screen();
        }
        batch_draw_frame(frame_batch);
    } else {
        glClear(GL_COLOR_BUFFER_BIT);
    }
    SDL_GL_SwapBuffers();
}

double process_cpu_seconds();

// Milliseconds from the start of a frame to its pixels being done, mean of
// 20 frames each drawn after the machine idled for idle_ms. A paced loop on
// a still screen idles between pictures, so its next picture pays for
// waking the cores (and Mesa's threads) as well as for drawing.
double frame_ms_after_idle(int idle_ms)
{
    double total = 0;
    for (int i = 0; i < 20; i++) {
        if (idle_ms)
            usleep(useconds_t(idle_ms) * 1000);
        const Clock::time_point start = Clock::now();
        frame(true);
        glFinish();
        total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    return total / 20;
}

// CPU time of the last frames_per_second run, every thread's (Mesa's too),
// per frame: less swayed than frames per second by other work on the cores.
double cpu_ms_per_frame = 0;

double frames_per_second(bool draw, double seconds)
{
    for (int i = 0; i < 5; i++)
        frame(draw);  // warm caches and the driver
    glFinish();
    const double cpu_start = process_cpu_seconds();
    const Clock::time_point start = Clock::now();
    int frames = 0;
    double elapsed = 0;
    do {
        frame(draw);
        frames++;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    glFinish();
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    cpu_ms_per_frame = (process_cpu_seconds() - cpu_start) * 1000.0 / frames;
    return frames / elapsed;
}

void busy_arcade_scene()
{
    reset_shared_state();
    screen_state = SCREEN_PLAYING;
    game_mode = MODE_ARCADE;
    cursor_kind = CURSOR_GRAB;
    cursor_x = 480;
    cursor_y = 330;
    grabbed_shape = 0;
    world.score = 12345;
    world.player_count = 1;
    world.players[0] = {64, 64, 450, 300, 0, 0, 0, 3, LOOK_ARCADE};
    world.enemy_count = MAX_ENEMIES;
    for (int i = 0; i < MAX_ENEMIES; i++)
        world.enemies[i] = {0, 48, 48, static_cast<float>((i * 97) % 980),
                            static_cast<float>((i * 61) % 720), 1, 1, 0, 0, LOOK_ARCADE};
    world.pickup_count = 6;
    for (int i = 0; i < 6; i++)
        world.pickups[i] = {24, 0, 100.0f + 150 * i, 600, 0, 0, i % 4, LOOK_PLAIN};
    world.small_bomb_count = 15;
    for (int i = 0; i < 15; i++)
        world.small_bombs[i] = {16, 16, 300.0f + 20 * i, 200, 0, 0, 0};
    for (int i = 0; i < ROTOR_COUNT; i++)
        world.rotors[i] = {48, 48, 200.0f + 300 * i, 150, 30 * i};
    for (int i = 0; i < MAX_PARTICLES; i++) {
        Particle &p = world.particles[i];
        p = {};
        p.red = i % 2;
        p.green = (i / 2) % 2;
        p.blue = 1;
        p.alpha = 0.3f + 0.7f * (i % 10) / 10.0f;
        p.x = static_cast<float>((i * 37) % 990);
        p.y = static_cast<float>((i * 53) % 730);
    }
}

double process_cpu_seconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

struct LoopFigures {
    double frames_per_s;  // steps of the game's frame loop, drawn or not
    double drawn_per_s;   // steps that drew and swapped a picture
    double cpu_per_s;     // CPU seconds of every thread, Mesa's included, per second
};

// The game's own frame step, redraw rule and pacer included (the uncapped
// loop draws every step and never pauses). No tick thread runs here, so the
// busy scene stands still; the frame loop draws it every step all the same,
// as it does any game on screen.
LoopFigures loop_figures(bool paced, double seconds)
{
    static FrameLoop loop;  // static: it holds copies of the world
    frame_loop_init(&loop, 0.0, paced);
    for (int i = 0; i < 5; i++)
        frame_loop_step(&loop);
    const int64_t frames_before = loop.frames, drawn_before = loop.frames_drawn;
    const double cpu_start = process_cpu_seconds();
    const Clock::time_point start = Clock::now();
    double elapsed = 0;
    do {
        frame_loop_step(&loop);
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    return {(loop.frames - frames_before) / elapsed, (loop.frames_drawn - drawn_before) / elapsed,
            (process_cpu_seconds() - cpu_start) / elapsed};
}

void print_loop(const char *name, const LoopFigures &f)
{
    printf("%-26s %6.1f frames/s, %5.1f drawn/s, %.2f CPU s per s\n", name, f.frames_per_s,
           f.drawn_per_s, f.cpu_per_s);
}

void print_pacing_figures()
{
    reset_shared_state();
    cursor_x = 10;
    cursor_y = 100;  // a still menu: nothing highlighted, nothing moving
    const LoopFigures uncapped = loop_figures(false, 3.0);
    const LoopFigures paced = loop_figures(true, 3.0);
    busy_arcade_scene();
    const LoopFigures busy = loop_figures(true, 3.0);
    printf("game frame loop (a frame is one step: events, buttons, and a picture drawn and "
           "swapped only when it may have changed):\n");
    print_loop("still main menu, uncapped:", uncapped);
    print_loop("still main menu, paced:", paced);
    print_loop("busy Arcade, paced:", busy);
    printf("  still paced: frames/s (goal 60 +- 2) %s, CPU (goal at most 1/3 of uncapped, "
           "%.2f) %s\n",
           paced.frames_per_s >= 58 && paced.frames_per_s <= 62 ? "ok" : "MISSED",
           uncapped.cpu_per_s / 3, paced.cpu_per_s * 3 <= uncapped.cpu_per_s ? "ok" : "MISSED");
    printf("  busy paced: frames/s and drawn/s (goal 60 on a quiet machine) %s\n",
           busy.frames_per_s >= 58 && busy.drawn_per_s >= 58 ? "ok" : "MISSED");
}

}  // namespace

int main(int argc, char **argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    const char *data = argc > 1 ? argv[1] : KV_GAME_DATA;
    if (chdir(data) != 0) {
        fprintf(stderr, "cannot enter %s\n", data);
        return 1;
    }

    // The game's own start-up, up to its first frame.
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) < 0) {
        fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    request_gl_buffers(false);
    if (!SDL_SetVideoMode(SCREEN_W, SCREEN_H, 32, SDL_OPENGL | SDL_DOUBLEBUF)) {
        fprintf(stderr, "SDL_SetVideoMode: %s\n", SDL_GetError());
        return 1;
    }
    gl_setup_state();
    const Clock::time_point load_start = Clock::now();
    load_texture_set();
    const Clock::time_point textures_done = Clock::now();
    try {
        font_init(&font_large, "./fonts/bolide-regular.ttf", 48);
        font_init(&font_medium, "./fonts/bolide-regular.ttf", 33);
        font_init(&font_small, "./fonts/SVBasicManual-Bold.ttf", 10);
    } catch (const std::exception &e) {
        fprintf(stderr, "fonts: %s\n", e.what());
        return 1;
    }
    const Clock::time_point fonts_done = Clock::now();
    hiscore_table = new HiScoreTable;
    hiscore_reset(hiscore_table);
    reset_shared_state();
    frame(true);
    glFinish();
    const double first_frame = seconds_since_exec();
    auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    printf("renderer: %s\n", reinterpret_cast<const char *>(glGetString(GL_RENDERER)));
    printf("first swapped frame: %.3f s after process start (goal 1.5 s) %s\n", first_frame,
           first_frame >= 0 && first_frame <= 1.5 ? "ok" : "MISSED");
    printf("  texture set: %.0f ms, fonts: %.0f ms\n", ms(load_start, textures_done),
           ms(textures_done, fonts_done));

    // Hi-score files are read by the menu page only, so the menu runs in a
    // scratch copy of nothing: leave the data folder's files alone.
    char scratch[] = "/tmp/kv-bench-render-XXXXXX";
    if (mkdtemp(scratch) && chdir(scratch) != 0)
        fprintf(stderr, "staying in %s\n", data);

    const double empty = frames_per_second(false, 2.0);
    const double empty_cpu = cpu_ms_per_frame;
    reset_shared_state();
    cursor_x = 10;
    cursor_y = 300;  // the Coins band is highlighted
    const double menu = frames_per_second(true, 2.0);
    const double menu_cpu = cpu_ms_per_frame;
    const double menu_warm_ms = frame_ms_after_idle(0), menu_idle_ms = frame_ms_after_idle(30);
    busy_arcade_scene();
    const double busy = frames_per_second(true, 2.0);
    const double busy_cpu = cpu_ms_per_frame;
    // Where the busy frame's time goes: the same scene with parts left out.
    Particle saved[MAX_PARTICLES];
    memcpy(saved, world.particles, sizeof saved);
    for (Particle &p : world.particles)
        p.alpha = 0;
    const double no_particles = frames_per_second(true, 1.0);
    memcpy(world.particles, saved, sizeof saved);
    world.enemy_count = 0;
    const double no_enemies = frames_per_second(true, 1.0);
    world.enemy_count = MAX_ENEMIES;
    game_mode = MODE_NONE;  // no backdrop, life row or targets
    const double no_backdrop = frames_per_second(true, 1.0);
    printf("empty frame loop (clear and swap): %8.1f frames/s\n", empty);
    printf("main menu:                         %8.1f frames/s\n", menu);
    printf("  one menu frame right after another %.2f ms, after 30 ms idle %.2f ms\n",
           menu_warm_ms, menu_idle_ms);
    printf("busy Arcade (100 enemies, 300 particles): %8.1f frames/s, %.2f of the empty loop "
           "(goal at least 0.5) %s\n",
           busy, busy / empty, busy * 2 >= empty ? "ok" : "MISSED");
    printf("  without particles %.1f, without enemies %.1f, without backdrop %.1f frames/s\n",
           no_particles, no_enemies, no_backdrop);
    printf("CPU per frame, all threads: empty %.2f ms, main menu %.2f ms, busy Arcade %.2f ms "
           "(busy takes %.2f of the empty frame's CPU)\n",
           empty_cpu, menu_cpu, busy_cpu, empty_cpu > 0 ? busy_cpu / empty_cpu : 0.0);
    print_pacing_figures();
    rmdir(scratch);
    SDL_Quit();
    return 0;
}
