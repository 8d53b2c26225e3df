// The browser edition's start-up and frame loop. The data comes unpacked in
// /data and is read once at start-up; the saves live in /save on IndexedDB.
// Each animation frame runs the ticks that are due on the play clock (the
// desktop's 19 ms grid and catch-up rule), then the simulation's events,
// input, chores and the picture, as the desktop's frame loop does; a Watch
// link's replay is fetched and started between input and chores.
#include <SDL.h>
#include <SDL_mixer.h>
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "platform/web.h"
#include <GLES2/gl2.h>

#include "render/batch.h"
#include "render/font.h"
#include "render/textures.h"
#include "scores/hiscore.h"
#include "scores/score_host.h"
#include "session/session.h"
#include "session/tick_schedule.h"
#include "sim/sim.h"
#include "ui/audio.h"
#include "ui/attract.h"
#include "ui/chores.h"
#include "ui/input.h"
#include "ui/screen.h"
#include "ui/sim_events.h"
#include "web/watch_link.h"

namespace {

constexpr int SAVE_EVERY_FRAMES = 60;  // about a second between writes to IndexedDB

struct WebLoop {
    TickSchedule ticks;
    SDL_Event event;  // the most recent event, kept across frames for the button pass
    int64_t frames;
    bool stopped;
};

WebLoop loop;

// Stops the game with a line on the page; the canvas keeps its last picture.
void give_up(const char *what)
{
    char line[256];
    snprintf(line, sizeof line, "The game cannot run here: %s", what);
    web_notice(line);
    emscripten_cancel_main_loop();
    loop.stopped = true;
}

// The server that served the page takes the uploads: the page's own host.
EM_JS(int, page_host, (char *out, int capacity), { return stringToUTF8(location.host, out, capacity); });

// Browsers start audio only after the player's first gesture.
EM_JS(void, resume_audio_on_gesture, (), {
    var resume = function() {
        if (typeof SDL !== 'undefined' && SDL.audioContext && SDL.audioContext.state === 'suspended')
            SDL.audioContext.resume();
    };
    ['pointerdown', 'keydown', 'touchend'].forEach(function(name) { document.addEventListener(name, resume, true); });
});

bool load_everything()
{
    // Every picture, font and sound is read here, from the data folder;
    // afterwards only saves are read and written.
    if (chdir("/data") != 0)
        return false;
    load_texture_set();
    load_form_pictures();
    // A font that fails throws, which ends the module here; the page shows
    // why (its onAbort).
    font_init(&font_large, "./fonts/bolide-regular.ttf", 48);
    font_init(&font_medium, "./fonts/bolide-regular.ttf", 33);
    font_init(&font_small, "./fonts/SVBasicManual-Bold.ttf", 10);
    if (Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 2048) == 0) {
        Mix_AllocateChannels(16);
        load_audio("./sfx/music/scratch.ogg");
        resume_audio_on_gesture();
    } else {
        printf("Mix_OpenAudio: %s\n", SDL_GetError());  // the game plays on silent
    }
    return chdir(WEB_SAVE_DIR) == 0;
}

void run_due_ticks()
{
    const int64_t now = web_play_clock_ns();
    while (tick_due(loop.ticks, now)) {
        simulation_tick(TICK_MS, nullptr);
        tick_schedule_advance(&loop.ticks, web_play_clock_ns());
    }
}

// This SDL tells of a tab going to the background and back as window events;
// the game's rules take them as the desktop's SDL reports an iconified window.
void as_desktop_event(SDL_Event *event)
{
    if (event->type != SDL_WINDOWEVENT)
        return;
    const uint8_t shown = event->window.event;
    if (shown != SDL_WINDOWEVENT_SHOWN && shown != SDL_WINDOWEVENT_HIDDEN)
        return;
    SDL_Event active = SDL_Event();
    active.type = SDL_ACTIVEEVENT;
    active.active.gain = shown == SDL_WINDOWEVENT_SHOWN;
    active.active.state = SDL_APPACTIVE;
    *event = active;
}

void handle_input()
{
    std::lock_guard<std::mutex> lock(world_lock);
    while (SDL_PollEvent(&loop.event)) {
        as_desktop_event(&loop.event);
        handle_event(&loop.event);
    }
    button_pass(&loop.event);
    attract_frame(SDL_GetTicks());
}

// The quads are gathered under the lock, and WebGL gets them after it, as on
// the desktop. The page reads the count of frames shown (for its benchmark).
EM_JS(void, frame_shown, (), {
    Module['kvFrames'] = (Module['kvFrames'] | 0) + 1;
    if (Module['kvFrames'] === 1)
        Module['kvFirstFrameMs'] = performance.now();
});

void draw()
{
    {
        std::lock_guard<std::mutex> lock(world_lock);
        batch_begin(&frame_batch);
        draw_screen();
    }
    batch_draw_frame(frame_batch);
    frame_shown();
}

// F11, Alt+Return and the page's button: the browser allows full screen only
// from inside a gesture's handler, so the request waits for the next one.
void switch_full_screen()
{
    EmscriptenFullscreenChangeEvent state;
    if (emscripten_get_fullscreen_status(&state) == EMSCRIPTEN_RESULT_SUCCESS && state.isFullscreen)
        emscripten_exit_fullscreen();
    else
        emscripten_request_fullscreen("#game", EM_TRUE);
}

void frame()
{
    if (loop.stopped)
        return;
    run_due_ticks();
    act_on_sim_events();
    handle_input();
    watch_link_frame();
    run_chores();
    draw();
    if (fullscreen_toggle_requested) {
        fullscreen_toggle_requested = 0;
        switch_full_screen();
    }
    if (++loop.frames % SAVE_EVERY_FRAMES == 0)
        web_storage_save();
    if (quit_requested) {
        // A page cannot close its own tab; it says where the game went.
        web_storage_save();
        web_notice("The game has ended. Reload the page to play again.");
        emscripten_cancel_main_loop();
        loop.stopped = true;
    }
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void kv_toggle_full_screen() { fullscreen_toggle_requested = 1; }

int main()
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    char host[SCORE_HOST_MAX + 1];
    char why[128];
    if (page_host(host, sizeof host) > 0 && !choose_score_host(host, why, sizeof why))
        printf("Uploads go to %s: %s\n", score_host, why);

    if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO) < 0) {
        give_up(SDL_GetError());
        return 0;
    }
    // No alpha in the canvas: the page must not show through the picture.
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    if (!SDL_SetVideoMode(SCREEN_W, SCREEN_H, 32, SDL_OPENGL)) {
        give_up("no WebGL context");
        return 0;
    }
    SDL_ShowCursor(SDL_DISABLE);
    SDL_EnableUNICODE(1);
    if (!load_everything())
        return 0;
    hiscore_table = new HiScoreTable;
    hiscore_reset(hiscore_table);
    web_storage_kept();  // says so now if the browser refused storage
    {
        std::lock_guard<std::mutex> lock(world_lock);
        death_delay = 1.0f;
    }
    play_music(menu_music);
    attract_reset(ATTRACT_IDLE_MS);
    watch_link_start();

    web_clock_start();
    tick_schedule_start(&loop.ticks, web_play_clock_ns(), int64_t(TICK_MS) * 1000000);
    emscripten_set_main_loop(frame, 0, 1);
    return 0;
}
