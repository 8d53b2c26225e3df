// Entry point: reads the command line, brings up SDL, the window and every
// resource, runs the paced frame loop, and shuts down in order. The tick runs
// on its own thread.
#include <GL/gl.h>
#include <SDL.h>
#include <SDL_mixer.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/asset_names.h"
#include "ui/attract.h"
#include "ui/audio.h"
#include "shell/cmdline.h"
#include "shell/desktop.h"
#include "shell/display_loss.h"
#include "render/font.h"
#include "shell/frame_loop.h"
#include "render/gl_state.h"
#include "scores/hiscore.h"
#include "replay/replay_command.h"
#include "scores/score_host.h"
#include "session/session.h"
#include "render/textures.h"
#include "shell/ticker.h"
#include "ui/watch.h"

namespace {

// Messages must reach the terminal even when the process dies right after.
void fatal(int status, const char *format)
{
    printf(format, SDL_GetError());
    fflush(stdout);
    exit(status);
}

void load_font(FontFace *face, const char *path, unsigned height)
{
    try {
        font_init(face, path, height);
    } catch (const std::exception &e) {
        // Without its fonts the game cannot show a score or a menu label.
        printf("%s\n", e.what());
        fflush(stdout);
        exit(3);
    }
}

void shutdown_ticker() { ticker_stop(); }

bool folder_exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Started from the wrong folder, every picture, font and sound would fail
// one by one; one line saying where the game looked is what helps.
void require_some_game_data()
{
    if (folder_exists("gfx") || folder_exists("fonts") || folder_exists("sfx"))
        return;
    char here[4096];
    if (!getcwd(here, sizeof here))
        snprintf(here, sizeof here, "the working folder");
    printf("No game data (gfx/, fonts/, sfx/) in %s: start the game with ./run.sh or the "
           "installed kelvadrome command.\n",
           here);
    exit(1);
}

LaunchOptions read_options(int argc, char **argv)
{
    LaunchOptions options;
    int status = 0;
    if (parse_command_line(argc, argv, &options, &status) == CMDLINE_EXIT) {
        fflush(stdout);
        exit(status);
    }
    char why[128];
    if (options.score_host[0] && !choose_score_host(options.score_host, why, sizeof why)) {
        fprintf(stderr, "kelvadrome: %s\n", why);
        exit(EXIT_USAGE);
    }
    return options;
}

void open_window(const LaunchOptions &options)
{
    request_gl_buffers(!options.uncapped);
    SDL_WM_SetCaption("Kelvadrome", "Kelva");
    set_window_icon(WINDOW_ICON_FILE);

    Uint32 flags = SDL_OPENGL | SDL_DOUBLEBUF;
    if (!options.windowed)
        flags |= SDL_FULLSCREEN;
    if (!SDL_SetVideoMode(SCREEN_W, SCREEN_H, 32, flags))
        fatal(1, "Unable to set video: %s\n");

    gl_setup_state();
    SDL_ShowCursor(SDL_DISABLE);
}

void open_audio()
{
    if (Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 2048) == -1)
        fatal(2, "Mix_OpenAudio: %s\n");
    Mix_AllocateChannels(16);
    load_audio(GAME_MUSIC_FILE);
}

void close_audio()
{
    free_music();
    Mix_CloseAudio();
}

// A replay to watch was read and re-run before the window opened; once
// everything is loaded it plays, or, unproven, its refusal is shown instead.
struct Watching {
    const char *path = nullptr;
    WatchVetting vetting = WATCH_FILE_REFUSED;
    std::vector<uint8_t> bytes;
    std::string refusal;
};

void start_watching(Watching &w)
{
    if (w.vetting == WATCH_FILE_UNPROVEN) {
        watch_notice_refused(w.refusal);
        return;
    }
    std::string error;
    if (!watch_replay_bytes(w.path, std::move(w.bytes), WATCH_THEN_QUIT, &error)) {
        fprintf(stderr, "kelvadrome: %s\n", error.c_str());
        exit(1);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    // Every message is one line; flushing each as it is printed means none is
    // lost when the game exits or crashes with its output going to a file.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const LaunchOptions options = read_options(argc, argv);
    // Checking a replay needs no window, no sound and no files of its own.
    if (options.verify_replay_path)
        return verify_replay_command(options.verify_replay_path);
    Watching watching;
    watching.path = options.replay_path;
    if (watching.path) {
        watching.vetting = vet_replay_to_watch(watching.path, &watching.bytes, &watching.refusal);
        if (watching.vetting == WATCH_FILE_REFUSED)
            return 1;
    }
    require_some_game_data();
    end_game_when_display_is_lost();
    set_window_class();

    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO) < 0)
        fatal(1, "Unable to init SDL: %s\n");
    atexit(SDL_Quit);
    char no_display[160];
    if (headless_fallback(no_display, sizeof no_display)) {
        printf("Unable to set video: %s\n", no_display);
        exit(1);
    }

    ticker_start(simulation_tick, TICK_MS, reinterpret_cast<void *>(1));
    // Registered after SDL_Quit so that it runs first: a fatal exit below must
    // not leave the tick running while SDL goes down.
    atexit(shutdown_ticker);

    open_window(options);
    // Static: the loop keeps copies of the world to tell a still picture.
    static FrameLoop loop;
    frame_loop_init(&loop, display_refresh_hz(), !options.uncapped);
    loop.input = input_source();
    load_texture_set();
    load_form_pictures();
    load_font(&font_large, "./fonts/bolide-regular.ttf", 48);
    load_font(&font_medium, "./fonts/bolide-regular.ttf", 33);
    load_font(&font_small, "./fonts/SVBasicManual-Bold.ttf", 10);

    hiscore_table = new HiScoreTable;
    hiscore_reset(hiscore_table);

    open_audio();

    {
        std::lock_guard<std::mutex> lock(world_lock);
        death_delay = 1.0f;
    }
    play_music(menu_music);
    SDL_EnableUNICODE(1);
    attract_reset(options.attract_after_ms);
    if (watching.path)
        start_watching(watching);

    while (frame_loop_step(&loop)) {
    }

    ticker_stop();
    close_audio();
    SDL_Quit();
    return 0;
}
