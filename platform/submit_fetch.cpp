// The browser's transport for uploads: the same request target as the
// desktop sends, through fetch to the server that served the page, and the
// replay after it as the body of its POST. The reply is read as the desktop
// reads it, so the form shows the same messages.
#include <emscripten/emscripten.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "scores/protocol.h"
#include "scores/submit.h"
#include "scores/submit_exchange.h"

namespace {

// Exchanges whose fetch has not answered yet, by the number JavaScript holds.
std::map<int, std::shared_ptr<Exchange>> in_flight;
int next_id = 1;

// The path and query of a request the desktop would send: what follows the
// method, up to the space or line end after it, without the scheme and host
// of an absolute target. The page's own server takes it, over whatever
// scheme the page came by.
std::string request_target(const RequestText &request)
{
    const char *start = strchr(request.text, ' ');
    if (!start)
        return "";
    ++start;
    std::string target(start, strcspn(start, " \r\n"));
    if (target.compare(0, 7, "http://") == 0) {
        const size_t path = target.find('/', 7);
        target = path == std::string::npos ? "/" : target.substr(path);
    }
    return target;
}

// Calls back kv_fetch_answered(id, bytes, length, failure) with the body
// (freed by the callee) or a failure: 1 no connection, 2 no answer in time.
EM_JS(void, fetch_start, (int id, const char *target, const char *method, const uint8_t *body,
                          int body_length, int timeout_ms), {
    var abort = new AbortController();
    var timer = setTimeout(function() { abort.abort(); }, timeout_ms);
    var options = {method: UTF8ToString(method), cache: 'no-store', signal: abort.signal};
    if (body_length > 0) {
        options.body = HEAPU8.slice(body, body + body_length);
        options.headers = {'Content-Type': 'application/octet-stream'};
    }
    fetch(UTF8ToString(target), options)
        .then(function(response) { return response.arrayBuffer(); })
        .then(function(buffer) {
            clearTimeout(timer);
            var bytes = new Uint8Array(buffer);
            var at = _malloc(bytes.length + 1);
            HEAPU8.set(bytes, at);
            _kv_fetch_answered(id, at, bytes.length, 0);
        })
        .catch(function(error) {
            clearTimeout(timer);
            _kv_fetch_answered(id, 0, 0, error && error.name === 'AbortError' ? 2 : 1);
        });
});

int timeout_left_ms(const Exchange &ex)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        ex.read_deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 1;
}

// The score stands whatever becomes of the replay; its answer goes unread.
void send_replay(const Exchange &ex)
{
    const std::string target = request_target(ex.replay_head);
    fetch_start(0, target.c_str(), "POST", ex.replay.data(), int(ex.replay.size()),
                int(submit_timeout_ms));
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void kv_fetch_answered(int id, char *bytes, int length, int failure)
{
    const auto found = in_flight.find(id);
    if (found == in_flight.end()) {  // the replay's answer
        free(bytes);
        return;
    }
    std::shared_ptr<Exchange> ex = found->second;
    in_flight.erase(found);
    char message[STATUS_TEXT_BYTES];
    if (failure == 1)
        snprintf(message, sizeof message, "%s", MSG_CONNECT);
    else if (failure == 2)
        snprintf(message, sizeof message, "%s", MSG_NO_ANSWER);
    else
        parse_reply(bytes, size_t(length), message, sizeof message);
    free(bytes);
    exchange_finish(ex.get(), message);
    if (reply_stores_score(message) && !ex->replay.empty())
        send_replay(*ex);
}

// The browser cannot send an absolute target, so the request is signed as
// the path it sends to the page's own server.
const char *exchange_request_host(const char *) { return nullptr; }

bool exchange_launch(const std::shared_ptr<Exchange> &ex)
{
    const std::string target = request_target(ex->request);
    if (target.empty() || target[0] != '/')
        return false;
    const int id = next_id++;
    in_flight[id] = ex;
    exchange_set_stage(ex.get(), STAGE_TALK);
    fetch_start(id, target.c_str(), "GET", nullptr, 0, timeout_left_ms(*ex));
    return true;
}
