// Request framing and routing are strict on purpose: the request line must be
// printable ASCII and anything the server does not serve gets a short answer.
#include "http.h"

#include <cstdio>
#include <cstring>

#include "check.h"
#include "protocol.h"
#include "store.h"

namespace {

const char *status_text(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 429: return "Too Many Requests";
    case 503: return "Service Unavailable";
    default: return "Internal Server Error";
    }
}

std::string response(int status, const char *type, const std::string &body)
{
    char head[256];
    snprintf(head, sizeof head,
             "HTTP/1.0 %d %s\r\nContent-Type: %s\r\nContent-Length: %zu\r\n"
             "Cache-Control: no-store\r\nConnection: close\r\n\r\n",
             status, status_text(status), type, body.size());
    return head + body;
}

bool starts_with(const char *data, size_t length, const char *prefix)
{
    size_t n = strlen(prefix);
    return length >= n && memcmp(data, prefix, n) == 0;
}

std::string play_time(int32_t ms)
{
    char text[32];
    int32_t seconds = ms / 1000;
    snprintf(text, sizeof text, "%d:%02d.%d", seconds / 60, seconds % 60, (ms % 1000) / 100);
    return text;
}

}  // namespace

bool request_complete(const char *data, size_t length)
{
    if (memchr(data, '\0', length))
        return true;
    for (size_t i = 0; i + 1 < length; ++i) {
        if (data[i] != '\n')
            continue;
        if (data[i + 1] == '\n')
            return true;
        if (data[i + 1] == '\r' && i + 2 < length && data[i + 2] == '\n')
            return true;
    }
    return false;
}

Route route_request(const char *data, size_t length, RequestLine *line)
{
    const char *end = static_cast<const char *>(memchr(data, '\n', length));
    size_t n = end ? size_t(end - data) : length;
    if (n > 0 && data[n - 1] == '\r')
        --n;
    line->length = n;
    for (size_t i = 0; i < n; ++i) {
        unsigned char ch = static_cast<unsigned char>(data[i]);
        if (ch < 0x20 || ch > 0x7e)
            return ROUTE_MALFORMED;
    }
    const char *space = static_cast<const char *>(memchr(data, ' ', n));
    if (!space || space == data)
        return ROUTE_MALFORMED;
    size_t method_length = size_t(space - data);
    size_t target = method_length + 1;
    size_t target_end = target;
    while (target_end < n && data[target_end] != ' ')
        ++target_end;
    // What follows the target is nothing (the game puts its version on the
    // next line) or an HTTP version.
    size_t rest = target_end;
    while (rest < n && data[rest] == ' ')
        ++rest;
    if (rest < n && !starts_with(data + rest, n - rest, "HTTP/1."))
        return ROUTE_MALFORMED;
    if (target_end == target)
        return ROUTE_MALFORMED;
    if (method_length != 3 || memcmp(data, "GET", 3) != 0)
        return ROUTE_METHOD;
    line->length = target_end;  // "c" covers the line up to the target's end

    // Absolute form "http://host/path" or origin form "/path".
    size_t path = target;
    if (starts_with(data + target, target_end - target, "http://")) {
        path = target + 7;
        while (path < target_end && data[path] != '/')
            ++path;
        if (path == target_end)
            return ROUTE_LEADERBOARD;  // "http://host" alone
    }
    if (data[path] != '/')
        return ROUTE_MALFORMED;
    size_t path_end = path;
    while (path_end < target_end && data[path_end] != '?')
        ++path_end;
    std::string p(data + path, path_end - path);
    if (p == "/" || p == "/index.html")
        return ROUTE_LEADERBOARD;
    if (p == SCORE_PATH) {
        line->query_start = path_end < target_end ? path_end + 1 : target_end;
        return ROUTE_SUBMIT;
    }
    return ROUTE_NOT_FOUND;
}

std::string message_response(int status, const char *message)
{
    char body[512];
    size_t n = format_reply(message, body, sizeof body);
    return response(status, "text/plain; charset=us-ascii", std::string(body, n));
}

std::string html_escape(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += ch; break;
        }
    }
    return out;
}

std::string leaderboard_response()
{
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Kelvadrome scores</title>\n<style>\n"
        "body{font-family:sans-serif;background:#101820;color:#e8e8e8;margin:2em}\n"
        "section{display:inline-block;vertical-align:top;margin:0 2em 2em 0}\n"
        "table{border-collapse:collapse}td,th{padding:.2em .8em;text-align:left}\n"
        "td.n{text-align:right}tr:nth-child(even){background:#1c2833}\n"
        "</style>\n</head>\n<body>\n<h1>Kelvadrome scores</h1>\n";
    for (int32_t mode = 0; mode < MODE_COUNT; ++mode) {
        LeaderRow rows[LEADERBOARD_ROWS];
        int n = store_top_players(mode, LEADERBOARD_ROWS, rows);
        if (n < 0)
            return message_response(500, "Server error, please try again later");
        page += "<section>\n<h2>" + std::string(MODE_NAMES[mode]) + "</h2>\n";
        if (n == 0) {
            page += "<p>No scores yet.</p>\n</section>\n";
            continue;
        }
        page += "<table>\n<tr><th>#</th><th>Name</th><th>Score</th><th>Time</th></tr>\n";
        for (int i = 0; i < n; ++i) {
            page += "<tr><td class=\"n\">" + std::to_string(i + 1) + "</td><td>" +
                    html_escape(rows[i].name) + "</td><td class=\"n\">" +
                    std::to_string(rows[i].score) + "</td><td class=\"n\">" +
                    play_time(rows[i].time_ms) + "</td></tr>\n";
        }
        page += "</table>\n</section>\n";
    }
    page += "</body>\n</html>\n";
    return response(200, "text/html; charset=utf-8", page);
}
