// The browser's play clock: the page's monotonic clock less the time the tab
// spent hidden. Browsers stop animation frames in a background tab; with this
// clock the ticks and the game's elapsed time stop with them, instead of the
// game counting the absence as play when the tab comes back.
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include "platform/web.h"
#include "session/session.h"

namespace {

struct PlayClock {
    double started_ms;
    double hidden_total_ms;
    double hidden_since_ms;  // valid while hidden
    bool hidden;
};

PlayClock play_clock;

EM_BOOL visibility_changed(int, const EmscriptenVisibilityChangeEvent *event, void *)
{
    const double now = emscripten_get_now();
    if (event->hidden && !play_clock.hidden) {
        play_clock.hidden = true;
        play_clock.hidden_since_ms = now;
        // What was saved this visit must not wait for a tab that may never return.
        web_storage_save();
    } else if (!event->hidden && play_clock.hidden) {
        play_clock.hidden = false;
        play_clock.hidden_total_ms += now - play_clock.hidden_since_ms;
    }
    return EM_FALSE;
}

}  // namespace

void web_clock_start()
{
    play_clock = PlayClock{emscripten_get_now(), 0.0, 0.0, false};
    EmscriptenVisibilityChangeEvent now;
    if (emscripten_get_visibility_status(&now) == EMSCRIPTEN_RESULT_SUCCESS && now.hidden) {
        play_clock.hidden = true;
        play_clock.hidden_since_ms = play_clock.started_ms;
    }
    emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, visibility_changed);
}

int64_t web_play_clock_ns()
{
    const double now = play_clock.hidden ? play_clock.hidden_since_ms : emscripten_get_now();
    return int64_t((now - play_clock.started_ms - play_clock.hidden_total_ms) * 1e6);
}

bool web_tab_hidden() { return play_clock.hidden; }

uint32_t game_clock_ms() { return uint32_t(web_play_clock_ns() / 1000000); }
