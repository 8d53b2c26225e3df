// The page's "#watch=ID" address and the kept replay it names, fetched from
// the server that served the page. JavaScript only records what happened;
// the game takes it in its own frame, outside world_lock.
#include <emscripten/emscripten.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/web.h"

namespace {

constexpr int FETCH_TIMEOUT_MS = 30000;
constexpr int WATCH_ID_MAX = 64;  // longer is no id; it is handed out as "?"

struct ReplayFetch {
    int serial = 0;  // of the fetch whose answer is awaited; older answers are dropped
    bool answered = false;
    WebFetched answer;
};

ReplayFetch fetch_state;

// The address at start, then each new one the page is sent to (a link
// followed or an address typed while the game is open).
EM_JS(void, follow_address, (), {
    Module['kvAddress'] = location.hash;
    window.addEventListener('hashchange', function() { Module['kvAddress'] = location.hash; });
});

// What follows "#watch=" in an address not taken yet: its length, or -1.
EM_JS(int, take_watch_address, (char *out, int capacity), {
    var hash = Module['kvAddress'];
    Module['kvAddress'] = null;
    if (typeof hash !== 'string' || hash.indexOf('#watch=') !== 0)
        return -1;
    var id = hash.substring(7);
    if (id.length >= capacity)
        id = '?';
    return stringToUTF8(id, out, capacity);
});

EM_JS(void, forget_watch_address, (), {
    if (location.hash.indexOf('#watch=') === 0)
        history.replaceState(null, document.title, location.pathname + location.search);
});

// Calls back kv_replay_fetched(serial, status, bytes, length): status 0 when
// no answer came in time; the bytes are the callee's to free.
EM_JS(void, fetch_file, (int serial, const char *path, int timeout_ms), {
    var abort = new AbortController();
    var timer = setTimeout(function() { abort.abort(); }, timeout_ms);
    fetch(UTF8ToString(path), {signal: abort.signal})
        .then(function(response) {
            return response.arrayBuffer().then(function(buffer) { return [response.status, buffer]; });
        })
        .then(function(got) {
            clearTimeout(timer);
            var bytes = new Uint8Array(got[1]);
            var at = _malloc(bytes.length + 1);
            HEAPU8.set(bytes, at);
            _kv_replay_fetched(serial, got[0], at, bytes.length);
        })
        .catch(function() {
            clearTimeout(timer);
            _kv_replay_fetched(serial, 0, 0, 0);
        });
});

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void kv_replay_fetched(int serial, int status, uint8_t *bytes, int length)
{
    if (serial == fetch_state.serial) {
        fetch_state.answered = true;
        fetch_state.answer.status = status;
        fetch_state.answer.body.assign(bytes, bytes + (bytes ? length : 0));
    }
    free(bytes);
}

void web_follow_watch_address() { follow_address(); }

bool web_watch_asked(std::string *id)
{
    char text[WATCH_ID_MAX + 1];
    const int length = take_watch_address(text, sizeof text);
    if (length < 0)
        return false;
    id->assign(text, size_t(length));
    return true;
}

void web_forget_watch_address() { forget_watch_address(); }

void web_fetch_file(const std::string &path)
{
    fetch_state.answered = false;
    fetch_file(++fetch_state.serial, path.c_str(), FETCH_TIMEOUT_MS);
}

bool web_fetched_file(WebFetched *out)
{
    if (!fetch_state.answered)
        return false;
    fetch_state.answered = false;
    *out = std::move(fetch_state.answer);
    fetch_state.answer = WebFetched();
    return true;
}
