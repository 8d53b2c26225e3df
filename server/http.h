// Just enough HTTP for the score server: framing the game's own request form
// and ordinary HTTP/1.x GET and HEAD requests, routing them, and writing the
// answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t REQUEST_LIMIT = 8 * 1024;  // a longer request is refused and cut off
constexpr int API_DEFAULT_LIMIT = 10;

// A request is complete at its blank line or at a zero byte (the game ends its
// request with one); the request line alone is not enough.
bool request_complete(const char *data, size_t length);

enum Route {
    ROUTE_MALFORMED,    // no readable request line
    ROUTE_METHOD,       // neither GET nor HEAD, or HEAD of the score form
    ROUTE_LEADERBOARD,  // "/": the top ten of each mode
    ROUTE_MODE,         // "/coins", "/duality", "/arcade": a mode's top 100
    ROUTE_PLAYER,       // "/player/NAME"
    ROUTE_API,          // "/api/leaderboard?mode=N&limit=K"
    ROUTE_BAD_QUERY,    // the API with a mode or limit it does not serve
    ROUTE_SUBMIT,       // "/score.php?..."
    ROUTE_REPLAY,       // POST "/replay.php?...": the replay of an accepted score
    ROUTE_REPLAY_METHOD,  // "/replay.php" by any method but POST
    ROUTE_REPLAY_FILE,    // "/replays/ID.kvr": a kept replay
    ROUTE_BAD_REPLAY_ID,  // under "/replays/" but no id
    ROUTE_HEALTH,       // "/healthz": whether this instance can serve, for a balancer
    ROUTE_METRICS,      // "/metrics": counters for the operator's monitoring
    ROUTE_WEB_FILE,     // "/play/...": the browser edition (web_root.h)
    ROUTE_NOT_FOUND,
};

struct RequestLine {
    size_t length = 0;       // request line without its line end
    size_t query_start = 0;  // just past '?', for ROUTE_SUBMIT and ROUTE_REPLAY
    bool head = false;       // HEAD: the answer goes without its body
    int32_t mode = 0;        // ROUTE_MODE, ROUTE_API
    int limit = API_DEFAULT_LIMIT;  // ROUTE_API
    std::string player;      // ROUTE_PLAYER, decoded
    std::string web_path;    // ROUTE_WEB_FILE, as sent, without its query
    std::string replay_id;   // ROUTE_REPLAY_FILE
};

Route route_request(const char *data, size_t length, RequestLine *line);
// Whether the bytes so far are a HEAD request, for answers given before the
// request is whole (timed out, too large, over a limit).
bool is_head_request(const char *data, size_t length);

enum BodyFraming {
    BODY_OK,
    BODY_NO_LENGTH,  // no Content-Length (or a Transfer-Encoding, which is not taken)
    BODY_TOO_LARGE,  // longer than the limit
    BODY_MALFORMED,  // a length that is not a number, two that differ, or no blank line
};

// Where a POST's body starts in the bytes read so far (which hold at least
// its headers) and how long its Content-Length says it is.
BodyFraming find_body(const char *data, size_t used, size_t limit, size_t *body_start,
                      size_t *body_length);

// A complete HTTP/1.0 response; a HEAD answer keeps the length but drops the body.
std::string http_response(int status, const char *type, const std::string &body, bool head = false);
// A complete HTTP/1.0 response whose body is the game's reply format (kept
// out, like any body, of an answer to HEAD).
std::string message_response(int status, const char *message, bool head = false);
