// Request framing and routing are strict on purpose: the request line must be
// printable ASCII and anything the server does not serve gets a short answer.
#include "server/http.h"
#include "server/web_root.h"

#include <cstdio>
#include <cstring>

#include "common/numbers.h"

#include "server/check.h"
#include "scores/protocol.h"
#include "server/pages.h"
#include "server/replay_files.h"
#include "server/store.h"

namespace {

// Maps a status code to its reason phrase; any code not listed here, 500 included, falls to
// "Internal Server Error".
const char *status_text(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 429: return "Too Many Requests";
    case 503: return "Service Unavailable";
    default: return "Internal Server Error";
    }
}

// Gives 0 to 15 for a hex digit of either case, so 'c' and 'C' both give 12, and -1 for anything
// else. Callers treat -1 as a broken escape.
int hex_value(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

// The length is checked before memcmp, so the comparison never reads past the bytes given. An
// empty prefix matches anything.
bool starts_with(const char *data, size_t length, const char *prefix)
{
    size_t n = strlen(prefix);
    return length >= n && memcmp(data, prefix, n) == 0;
}

}  // namespace

bool request_complete(const char *data, size_t length)
{
    // A zero byte anywhere ends the request at once, wherever it sits.
    if (memchr(data, '\0', length))
        return true;
    // A blank line is a '\n' followed by '\n' or by "\r\n". For example, in "GET /
    // HTTP/1.0\r\n\r\n" the first '\n' is followed by '\r' and '\n'. The loop stops one short of
    // the end, so a final '\n' only counts once the byte after it has arrived.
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

namespace {

// "%41" and friends become bytes; '+' stands for a space, as the game sends
// names. False on a broken escape.
bool percent_decode(const char *text, size_t length, std::string *out)
{
    // On a broken escape the function returns false and leaves out holding whatever was decoded up
    // to that point.
    out->clear();
    for (size_t i = 0; i < length; ++i) {
        char ch = text[i];
        if (ch == '+') {
            *out += ' ';
        } else if (ch != '%') {
            *out += ch;
        } else {
            // Both hex digits must be present. For "%41" with i at 0, the test 2 < 3 holds, so hi
            // is 4, lo is 1 and the byte is 65. A trailing "%4" yields -1 and fails.
            int hi = i + 2 < length ? hex_value(text[i + 1]) : -1;
            int lo = i + 2 < length ? hex_value(text[i + 2]) : -1;
            if (hi < 0 || lo < 0)
                return false;
            *out += char(hi * 16 + lo);
            // Steps over the two hex digits; the loop's own ++i then moves past the second one.
            i += 2;
        }
    }
    return true;
}

// A small decimal from a query value.
bool small_number(const std::string &text, int *out)
{
    uint32_t n;
    // The ceiling of 999999 handed to parse_decimal keeps the value well within an int.
    if (!parse_decimal(text.data(), text.size(), 999999, &n))
        return false;
    *out = int(n);
    return true;
}

// mode=N (required) and limit=K (1 to the page size) in any order.
Route read_api_query(const std::string &query, RequestLine *line)
{
    bool have_mode = false;
    // The default is set first so that a query without limit still serves API_DEFAULT_LIMIT rows.
    // A repeated key simply overwrites the earlier value.
    line->limit = API_DEFAULT_LIMIT;
    size_t at = 0;
    // An empty query never enters the loop and is refused below for lacking mode. A trailing '&'
    // brings one more pass with an empty pair, whose empty key is refused. So "mode=1&" is a bad
    // query, while "limit=5&mode=2" routes to the API with mode 2 and limit 5.
    while (at <= query.size() && !query.empty()) {
        size_t end = query.find('&', at);
        if (end == std::string::npos)
            end = query.size();
        std::string pair = query.substr(at, end - at);
        size_t eq = pair.find('=');
        std::string key = pair.substr(0, eq), value = eq == std::string::npos ? "" : pair.substr(eq + 1);
        int n = 0;
        if (key == "mode" && small_number(value, &n) && n < MODE_COUNT) {
            line->mode = n;
            have_mode = true;
        } else if (key == "limit" && small_number(value, &n) && n >= 1 && n <= MODE_PAGE_ROWS) {
            line->limit = n;
        } else {
            return ROUTE_BAD_QUERY;
        }
        // Steps past the '&'. After the last pair, at becomes size() + 1 and the loop ends.
        at = end + 1;
    }
    return have_mode ? ROUTE_API : ROUTE_BAD_QUERY;
}

// Where a path leads; the query (after '?') matters to the API alone.
Route route_path(const std::string &path, const std::string &query, RequestLine *line)
{
    if (path == "/" || path == "/index.html")
        return ROUTE_LEADERBOARD;
    for (int32_t mode = 0; mode < MODE_COUNT; ++mode) {
        if (path == MODE_PATHS[mode]) {
            line->mode = mode;
            return ROUTE_MODE;
        }
    }
    const std::string player = "/player/";
    // "/player/" with nothing after it falls through to not found. A name whose escapes do not
    // decode is also not found, rather than a bad request.
    if (path.compare(0, player.size(), player) == 0 && path.size() > player.size()) {
        if (!percent_decode(path.data() + player.size(), path.size() - player.size(), &line->player))
            return ROUTE_NOT_FOUND;
        return ROUTE_PLAYER;
    }
    if (path == "/api/leaderboard")
        return read_api_query(query, line);
    // An rfind anchored at 0 is a prefix test: any path under the replay-files prefix goes to that
    // router.
    if (path.rfind(REPLAY_FILES_PATH, 0) == 0)
        return replay_file_route(path, line);
    if (path == "/healthz")
        return ROUTE_HEALTH;
    if (path == "/metrics")
        return ROUTE_METRICS;
    return ROUTE_NOT_FOUND;
}

}  // namespace

bool is_head_request(const char *data, size_t length)
{
    return starts_with(data, length, "HEAD ");
}

Route route_request(const char *data, size_t length, RequestLine *line)
{
    // The request line ends at the first '\n', or at the end of the bytes if none has arrived. A
    // '\r' just before it is dropped.
    const char *end = static_cast<const char *>(memchr(data, '\n', length));
    size_t n = end ? size_t(end - data) : length;
    if (n > 0 && data[n - 1] == '\r')
        --n;
    // The length and the HEAD flag are recorded before any check, so even a malformed line carries
    // them.
    line->length = n;
    line->head = is_head_request(data, n);  // a malformed HEAD is still answered as one
    // Tabs, other control bytes and bytes above 0x7e all make the line malformed.
    for (size_t i = 0; i < n; ++i) {
        unsigned char ch = static_cast<unsigned char>(data[i]);
        if (ch < 0x20 || ch > 0x7e)
            return ROUTE_MALFORMED;
    }
    const char *space = static_cast<const char *>(memchr(data, ' ', n));
    // The method ends at the first space, so a line that starts with a space has no method.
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
    // Two spaces after the method leave the target empty, and that is refused here.
    if (target_end == target)
        return ROUTE_MALFORMED;
    // Methods are matched case-sensitively and exactly: "get" or "GETS" gets ROUTE_METHOD.
    bool get = method_length == 3 && memcmp(data, "GET", 3) == 0;
    bool post = method_length == 4 && memcmp(data, "POST", 4) == 0;
    if (!get && !line->head && !post)
        return ROUTE_METHOD;
    // From here on the recorded length stops at the target and drops any version text.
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
    // Rejects targets such as "*" or "x/y" that do not begin with '/'.
    if (data[path] != '/')
        return ROUTE_MALFORMED;
    size_t path_end = path;
    while (path_end < target_end && data[path_end] != '?')
        ++path_end;
    std::string p(data + path, path_end - path);
    // The replay path is tested before the POST refusal below, because it is the only path that
    // accepts POST. Its query_start points past '?', or at target_end when there is no query,
    // which gives an empty query.
    if (p == REPLAY_PATH) {
        line->query_start = path_end < target_end ? path_end + 1 : target_end;
        return post ? ROUTE_REPLAY : ROUTE_REPLAY_METHOD;
    }
    // A POST to any other path is refused.
    if (post)
        return ROUTE_METHOD;
    if (is_web_path(p)) {
        line->web_path = p;
        return ROUTE_WEB_FILE;
    }
    if (p == SCORE_PATH) {
        // A HEAD must not store anything, and a submission has no other answer.
        if (line->head)
            return ROUTE_METHOD;
        line->query_start = path_end < target_end ? path_end + 1 : target_end;
        return ROUTE_SUBMIT;
    }
    size_t query = path_end < target_end ? path_end + 1 : target_end;
    return route_path(p, std::string(data + query, target_end - query), line);
}

namespace {

// Only a is lowercased, so b must already be lowercase. The lengths are compared first, so a name
// that merely starts with b does not match.
bool same_text_ignoring_case(const char *a, size_t length, const char *b)
{
    if (strlen(b) != length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
        if (x != b[i])
            return false;
    }
    return true;
}

// A header's value without the spaces around it.
void trim(const char **value, size_t *length)
{
    // Strips spaces and tabs from both ends. An all-blank value ends with length 0.
    while (*length > 0 && (**value == ' ' || **value == '\t'))
        ++*value, --*length;
    while (*length > 0 && ((*value)[*length - 1] == ' ' || (*value)[*length - 1] == '\t'))
        --*length;
}

}  // namespace

BodyFraming find_body(const char *data, size_t used, size_t limit, size_t *body_start,
                      size_t *body_length)
{
    bool have_length = false, chunked = false;
    size_t length = 0;
    // The scan starts at the first '\n', which skips the request line. Each pass reads the header
    // that follows the previous line end.
    const char *line = static_cast<const char *>(memchr(data, '\n', used));
    while (line) {
        const char *start = line + 1;
        const char *end = static_cast<const char *>(memchr(start, '\n', size_t(data + used - start)));
        // A header line with no '\n' within used means the headers are not all present, and that
        // counts as malformed. The same holds when the data has no '\n' at all, which the check
        // after the loop catches.
        if (!end)
            return BODY_MALFORMED;
        size_t n = size_t(end - start);
        if (n > 0 && start[n - 1] == '\r')
            --n;
        if (n == 0) {
            *body_start = size_t(end + 1 - data);
            break;
        }
        const char *colon = static_cast<const char *>(memchr(start, ':', n));
        if (colon) {
            const char *value = colon + 1;
            size_t value_length = n - size_t(value - start);
            trim(&value, &value_length);
            // The header name runs right up to the colon, so "Content-Length :" with a space
            // before the colon does not match.
            if (same_text_ignoring_case(start, size_t(colon - start), "transfer-encoding"))
                chunked = true;
            if (same_text_ignoring_case(start, size_t(colon - start), "content-length")) {
                size_t v = 0;
                // The value must be 1 to 12 digits. For example, "Content-Length:  42 " trims to
                // "42" and gives 42. A sign, an inner space or an empty value is malformed.
                if (value_length == 0 || value_length > 12)
                    return BODY_MALFORMED;
                for (size_t i = 0; i < value_length; ++i) {
                    if (value[i] < '0' || value[i] > '9')
                        return BODY_MALFORMED;
                    v = v * 10 + size_t(value[i] - '0');
                }
                // A repeated Content-Length is accepted only when it carries the same number.
                if (have_length && v != length)
                    return BODY_MALFORMED;
                have_length = true;
                length = v;
            }
        }
        line = end;
    }
    if (!line)
        return BODY_MALFORMED;
    // Any Transfer-Encoding, whatever its value, outweighs a Content-Length.
    if (!have_length || chunked)
        return BODY_NO_LENGTH;
    // The limit is checked only after every header has been read. body_length is written only on
    // BODY_OK.
    if (length > limit)
        return BODY_TOO_LARGE;
    *body_length = length;
    return BODY_OK;
}

std::string http_response(int status, const char *type, const std::string &body, bool head)
{
    char top[512];
    // The header is formatted into a fixed 512-byte buffer. Content-Length always gives the body's
    // size, including for HEAD.
    snprintf(top, sizeof top,
             "HTTP/1.0 %d %s\r\nContent-Type: %s\r\nContent-Length: %zu\r\n"
             "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
             "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'\r\n"
             "Connection: close\r\n\r\n",
             status, status_text(status), type, body.size());
    // For HEAD only the header goes out. Otherwise the char buffer and the body join into one
    // std::string.
    return head ? std::string(top) : top + body;
}

std::string message_response(int status, const char *message, bool head)
{
    char body[512];
    // format_reply writes the message in the game's reply format into body and returns the byte
    // count, which becomes the text/plain body.
    size_t n = format_reply(message, body, sizeof body);
    return http_response(status, "text/plain; charset=us-ascii", std::string(body, n), head);
}

