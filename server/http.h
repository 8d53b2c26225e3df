// Just enough HTTP for the score server: framing the game's own request form
// and ordinary HTTP/1.x GETs, routing them, and writing the answers.
#pragma once

#include <cstddef>
#include <string>

constexpr size_t REQUEST_LIMIT = 8 * 1024;  // a longer request is refused and cut off

// A request is complete at its blank line or at a zero byte (the game ends its
// request with one); the request line alone is not enough.
bool request_complete(const char *data, size_t length);

enum Route {
    ROUTE_MALFORMED,    // no readable request line
    ROUTE_METHOD,       // not a GET
    ROUTE_LEADERBOARD,  // "/"
    ROUTE_SUBMIT,       // "/score.php?..."
    ROUTE_NOT_FOUND,
};

struct RequestLine {
    size_t length = 0;       // request line without its line end
    size_t query_start = 0;  // just past '?', for ROUTE_SUBMIT
};

Route route_request(const char *data, size_t length, RequestLine *line);

// A complete HTTP/1.0 response whose body is the game's reply format.
std::string message_response(int status, const char *message);
// A complete HTTP/1.0 response with the HTML leaderboard, or an error answer
// when the database cannot be read.
std::string leaderboard_response();
std::string html_escape(const std::string &text);
