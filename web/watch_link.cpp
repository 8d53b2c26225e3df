// Following a Watch link: the address is read, the replay fetched and handed
// to the same watching as the desktop's, and the page kept told how it goes.
// The fetch and its answer are taken without world_lock; the lock is taken
// only to start the game (ui/watch.cpp) and to read what is shown.
#include "web/watch_link.h"

#include <emscripten/emscripten.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "platform/web.h"
#include "replay/replay_play.h"
#include "session/session.h"
#include "sim/world.h"
#include "ui/watch.h"

namespace {

constexpr size_t WATCH_ID_CHARS = 16;  // as the server gives them: lowercase hex

enum WatchState : int32_t { SHOWN_NONE, SHOWN_FETCHING, SHOWN_REFUSED, SHOWN_PLAYING, SHOWN_PAUSED,
                            SHOWN_FAST, SHOWN_ENDED };

struct Shown {
    int32_t state = -1;
    int32_t mode = 0, score = 0;
    bool operator==(const Shown &o) const { return state == o.state && mode == o.mode && score == o.score; }
};

Shown told;  // what the page was last told

bool plausible_id(const std::string &id)
{
    return id.size() == WATCH_ID_CHARS && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool on_menu()
{
    std::lock_guard<std::mutex> lock(world_lock);
    return screen_state == SCREEN_MENU && !watched_replay.active;
}

void follow(const std::string &id)
{
    if (!plausible_id(id)) {
        watch_notice_refused("This address names no replay: its id is 16 of 0-9 and a-f.");
        return;
    }
    watch_notice_waiting();
    web_fetch_file("/replays/" + id + ".kvr");
}

void arrived(WebFetched &got)
{
    // Left with Esc while it came.
    if (watch_notice() != WATCH_NOTICE_WAITING)
        return;
    std::string why;
    char text[160];
    switch (got.status) {
    case 200:
        if (!watch_proven_replay(std::move(got.body), PAGE_MAIN, &why))
            watch_notice_refused(why);
        return;
    case 404:
        watch_notice_refused("The server keeps no such replay: a better game may have taken its place.");
        return;
    case 400: watch_notice_refused("The server says this is no replay's address."); return;
    case 0: watch_notice_refused("No answer from the server. Reload the page to try again."); return;
    default:
        snprintf(text, sizeof text, "The server could not hand it out (HTTP %d). Try again later.", got.status);
        watch_notice_refused(text);
        return;
    }
}

EM_JS(void, tell_page, (int state, int mode, int score, const char *reason), {
    var states = ['none', 'fetching', 'refused', 'playing', 'paused', 'fast', 'ended'];
    Module['kvWatch'] = {state: states[state], mode: mode, score: score, reason: UTF8ToString(reason)};
});

Shown now_shown()
{
    Shown s;
    s.state = watch_notice() == WATCH_NOTICE_WAITING ? SHOWN_FETCHING
              : watch_notice() == WATCH_NOTICE_REFUSED ? SHOWN_REFUSED : SHOWN_NONE;
    std::lock_guard<std::mutex> lock(world_lock);
    const ReplayPlayback &r = watched_replay;
    if (r.active) {
        s.state = r.ended ? SHOWN_ENDED : r.paused ? SHOWN_PAUSED : r.speed > 1 ? SHOWN_FAST : SHOWN_PLAYING;
        s.mode = r.info.header.mode;
        s.score = world.score;
    }
    return s;
}

}  // namespace

void watch_link_start() { web_follow_watch_address(); }

void watch_link_frame()
{
    // A link followed while a game is played or watched waits for the menu:
    // nothing the player is doing is thrown away for it. On the menu it
    // takes the place of a notice, and of a fetch still under way.
    std::string id;
    if (on_menu() && web_watch_asked(&id))
        follow(id);
    WebFetched got;
    if (web_fetched_file(&got))
        arrived(got);

    const Shown s = now_shown();
    if (s == told)
        return;
    // Back on the menu after watching: a reload opens the menu too.
    if (s.state == SHOWN_NONE)
        web_forget_watch_address();
    tell_page(s.state, s.mode, s.score, watch_notice_reason().c_str());
    told = s;
}
