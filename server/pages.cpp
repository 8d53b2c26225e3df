// Pages are built whole from the leaderboard copy or a player's rows; the
// layout shrinks to a phone's width, where long names are cut with an ellipsis
// rather than widening the page.
#include "server/pages.h"

#include <cstdio>
#include <ctime>

#include "server/check.h"

const char *const MODE_PATHS[MODE_COUNT] = {"/coins", "/duality", "/arcade"};

namespace {

const char STYLE[] =
    "*{box-sizing:border-box}\n"
    "body{font-family:sans-serif;background:#101820;color:#e8e8e8;margin:0 auto;"
    "padding:1em;max-width:80em}\n"
    "a{color:#8fd0ff}nav a{margin-right:1em}h1{margin:.2em 0 .5em;overflow-wrap:anywhere}\n"
    "section{display:inline-block;vertical-align:top;width:24em;max-width:100%;"
    "margin:0 1.2em 1.5em 0}\n"
    "section.wide{width:40em}\n"
    "table{border-collapse:collapse;width:100%;table-layout:fixed}\n"
    "td,th{padding:.25em .4em;text-align:left;overflow:hidden;text-overflow:ellipsis;"
    "white-space:nowrap}\n"
    "th.n,td.n{text-align:right}col.rank{width:3em}col.score{width:5.5em}"
    "col.time{width:5.5em}col.mode{width:4.8em}col.when{width:9em}\n"
    "tr:nth-child(even){background:#1c2833}\n"
    ".proven{color:#7ee08a;margin-left:.25em}p.key{color:#a8b4c0;font-size:.9em}\n"
    "p.stale{background:#4a3a10;color:#ffe9a8;padding:.5em .7em}\n"
    "@media (max-width:32em){col.when,.when{display:none}section{margin-right:0}"
    "table{font-size:.9em}td,th{padding:.25em .3em}}\n";

std::string head(const std::string &title)
{
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
           html_escape(title) + "</title>\n<style>\n" + STYLE + "</style>\n</head>\n<body>\n";
}

bool play_link = false;  // set before the network loop starts, then only read

std::string nav()
{
    std::string links = "<nav><a href=\"/\">Top ten</a>";
    for (int32_t mode = 0; mode < MODE_COUNT; ++mode)
        links += std::string("<a href=\"") + MODE_PATHS[mode] + "\">" + MODE_NAMES[mode] + "</a>";
    if (play_link)
        links += "<a href=\"/play/\">Play in your browser</a>";
    return links + "</nav>\n";
}

std::string play_time(int32_t ms)
{
    char text[32];
    int32_t seconds = ms / 1000;
    snprintf(text, sizeof text, "%d:%02d.%d", seconds / 60, seconds % 60, (ms % 1000) / 100);
    return text;
}

std::string utc_time(int64_t seconds, const char *format)
{
    time_t t = time_t(seconds);
    struct tm parts;
    char text[40];
    if (!gmtime_r(&t, &parts) || strftime(text, sizeof text, format, &parts) == 0)
        return "";
    return text;
}

std::string player_link(const std::string &name)
{
    return "<a href=\"/player/" + percent_encode(name) + "\">" + html_escape(name) + "</a>";
}

// A score, with a tick when its replay was played again to that very result.
std::string score_text(const LeaderRow &r)
{
    std::string text = std::to_string(r.score);
    if (r.verified)
        text += "<span class=\"proven\" title=\"Verified: the server played the game's replay "
                "again to this score\">&#10003;</span>";
    return text;
}

// Says what the tick means, under every page that can show one.
const char KEY[] = "<p class=\"key\">&#10003; verified: the server played the game's replay "
                   "again and it came to this very score.</p>\n";

std::string cell(const std::string &text, const char *cls = nullptr)
{
    return std::string(cls ? "<td class=\"" + std::string(cls) + "\">" : "<td>") + text + "</td>";
}

// Rank, player, score and play time, with the date when wide.
std::string ranking_table(const LeaderRow *rows, int n, bool with_date)
{
    std::string t = "<table>\n<colgroup><col class=\"rank\"><col><col class=\"score\">"
                    "<col class=\"time\">";
    t += with_date ? "<col class=\"when\"></colgroup>\n" : "</colgroup>\n";
    t += "<tr><th class=\"n\">#</th><th>Name</th><th class=\"n\">Score</th><th class=\"n\">Time</th>";
    t += with_date ? "<th class=\"when\">Date (UTC)</th></tr>\n" : "</tr>\n";
    for (int i = 0; i < n; ++i) {
        const LeaderRow &r = rows[i];
        t += "<tr>" + cell(std::to_string(r.rank), "n") + cell(player_link(r.name)) +
             cell(score_text(r), "n") + cell(play_time(r.time_ms), "n");
        if (with_date)
            t += cell(utc_time(r.submitted_at, "%Y-%m-%d %H:%M"), "when");
        t += "</tr>\n";
    }
    return t + "</table>\n";
}

// "40 seconds", "3 minutes", "2 hours", "5 days": how long ago, roughly.
std::string rough_age(int64_t seconds)
{
    struct Unit {
        int64_t size;
        const char *name;
    };
    const Unit units[] = {{86400, "day"}, {3600, "hour"}, {60, "minute"}, {1, "second"}};
    for (const Unit &u : units) {
        if (seconds >= u.size || u.size == 1) {
            int64_t n = seconds / u.size;
            return std::to_string(n) + " " + u.name + (n == 1 ? "" : "s");
        }
    }
    return "";
}

// Above a copy the database has not refreshed for a while.
std::string age_note(int64_t age)
{
    if (age < STALE_COPY_SECONDS)
        return "";
    return "<p class=\"stale\">These are the scores as of " + rough_age(age) +
           " ago: the score database cannot be read just now, and newer scores will show "
           "once it answers again.</p>\n";
}

std::string unavailable()
{
    return "<p>The leaderboard cannot be read just now; please try again later.</p>\n";
}

}  // namespace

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

std::string percent_encode(const std::string &text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : text) {
        bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                     (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' || ch == '_' || ch == '~';
        if (plain) {
            out += char(ch);
        } else {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

// Quotes and backslashes escaped as JSON needs; <, >, & and ' too, and every
// byte outside printable ASCII, so the text is safe wherever it is pasted.
std::string json_escape(const std::string &text)
{
    std::string out;
    for (unsigned char ch : text) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += char(ch);
        } else if (ch < 0x20 || ch > 0x7e || ch == '<' || ch == '>' || ch == '&' || ch == '\'') {
            char code[8];
            snprintf(code, sizeof code, "\\u%04x", ch);
            out += code;
        } else {
            out += char(ch);
        }
    }
    return out;
}

std::string front_page(const Leaderboards &board, int64_t age)
{
    std::string page = head("Kelvadrome scores") + "<h1>Kelvadrome scores</h1>\n" + nav();
    if (!board.ok)
        return page + unavailable() + "</body>\n</html>\n";
    page += age_note(age);
    for (int32_t mode = 0; mode < MODE_COUNT; ++mode) {
        page += std::string("<section>\n<h2>") + MODE_NAMES[mode] + "</h2>\n";
        int n = std::min(board.count[mode], LEADERBOARD_ROWS);
        if (n == 0)
            page += "<p>No scores yet.</p>\n";
        else
            page += ranking_table(board.rows[mode], n, false);
        page += std::string("<p><a href=\"") + MODE_PATHS[mode] + "\">All of the top " +
                std::to_string(MODE_PAGE_ROWS) + "</a></p>\n</section>\n";
    }
    return page + KEY + "</body>\n</html>\n";
}

std::string mode_page(const Leaderboards &board, int32_t mode, int64_t age)
{
    std::string title = std::string(MODE_NAMES[mode]) + ": Kelvadrome scores";
    std::string page = head(title) + "<h1>" + MODE_NAMES[mode] + "</h1>\n" + nav();
    if (!board.ok)
        return page + unavailable() + "</body>\n</html>\n";
    page += age_note(age);
    page += "<section class=\"wide\">\n";
    if (board.count[mode] == 0)
        page += "<p>No scores yet.</p>\n";
    else
        page += ranking_table(board.rows[mode], board.count[mode], true);
    return page + "</section>\n" + KEY + "</body>\n</html>\n";
}

std::string player_page(const std::string &name, int found, const PlayerResults &results)
{
    std::string page = head(name + ": Kelvadrome scores") + "<h1>" + html_escape(name) + "</h1>\n" + nav();
    if (!found)
        return page + "<p>No results for this name.</p>\n</body>\n</html>\n";
    page += "<section class=\"wide\">\n<h2>Best results</h2>\n<table>\n<colgroup><col class=\"mode\">"
            "<col><col class=\"score\"><col class=\"time\"><col class=\"when\"></colgroup>\n"
            "<tr><th>Mode</th><th>Rank</th><th class=\"n\">Score</th><th class=\"n\">Time</th>"
            "<th class=\"when\">Date (UTC)</th></tr>\n";
    for (int32_t mode = 0; mode < MODE_COUNT; ++mode) {
        const LeaderRow &b = results.best[mode];
        if (b.rank == 0)
            continue;
        page += "<tr>" + cell(MODE_NAMES[mode]) +
                cell(std::to_string(b.rank) + " of " + std::to_string(results.players[mode])) +
                cell(score_text(b), "n") + cell(play_time(b.time_ms), "n") +
                cell(utc_time(b.submitted_at, "%Y-%m-%d %H:%M"), "when") + "</tr>\n";
    }
    page += "</table>\n</section>\n<section class=\"wide\">\n<h2>Latest results</h2>\n<table>\n"
            "<colgroup><col class=\"mode\"><col class=\"score\"><col class=\"time\"><col></colgroup>\n"
            "<tr><th>Mode</th><th class=\"n\">Score</th><th class=\"n\">Time</th><th>Date (UTC)</th></tr>\n";
    for (int i = 0; i < results.recent_count; ++i) {
        const LeaderRow &r = results.recent[i];
        const char *mode = r.mode >= 0 && r.mode < MODE_COUNT ? MODE_NAMES[r.mode] : "?";
        page += "<tr>" + cell(mode) + cell(score_text(r), "n") +
                cell(play_time(r.time_ms), "n") + cell(utc_time(r.submitted_at, "%Y-%m-%d %H:%M")) +
                "</tr>\n";
    }
    return page + "</table>\n</section>\n" + KEY + "</body>\n</html>\n";
}

std::string leaderboard_json(const Leaderboards &board, int32_t mode, int limit, int64_t age)
{
    std::string out = "{\"mode\": " + std::to_string(mode) + ", \"entries\": [";
    int n = std::min(board.count[mode], limit);
    for (int i = 0; i < n; ++i) {
        const LeaderRow &r = board.rows[mode][i];
        out += i ? ", " : "";
        out += "{\"rank\": " + std::to_string(r.rank) + ", \"name\": \"" + json_escape(r.name) +
               "\", \"score\": " + std::to_string(r.score) + ", \"time_ms\": " +
               std::to_string(r.time_ms) + ", \"submitted_at\": \"" +
               utc_time(r.submitted_at, "%Y-%m-%dT%H:%M:%SZ") + "\", \"verified\": " +
               (r.verified ? "true" : "false") + "}";
    }
    return out + "], \"age_seconds\": " + std::to_string(age) + "}\n";
}

void pages_link_play(bool served) { play_link = served; }
