// Pages are built whole from the leaderboard copy or a player's rows; the
// layout shrinks to a phone's width, where long names are cut with an ellipsis
// rather than widening the page. They wear the game's menu colours and its
// icon, drawn inline so the pages need no request of their own.
#include "server/pages.h"

#include <cstdio>
#include <ctime>

#include "server/chart.h"
#include "server/check.h"
#include "server/replay_files.h"

// Indexed by mode like MODE_NAMES. Each path without its slash is also the mode's CSS class:
// "/coins" + 1 gives "coins", hence class "mode-coins" and its colour.
const char *const MODE_PATHS[MODE_COUNT] = {"/coins", "/duality", "/arcade"};

namespace {

// The game's palette: the menu's night blues, its cyan accent, and each
// mode's colour (Coins gold, Duality red, Arcade green). A table narrower
// than 34em shows the replay links as icons alone; their words stay for
// screen readers.
const char STYLE[] =
    "*{box-sizing:border-box}\n"
    "body{font-family:system-ui,sans-serif;color:#f2f5ff;margin:0 auto;padding:1em;"
    "max-width:80em;background:#090c1a linear-gradient(#121a38,#090c1a 28em) no-repeat}\n"
    "a{color:#40ccff}a:hover{color:#9fe4ff}\n"
    "header{margin:0 0 .8em}header a{display:inline-flex;align-items:center;gap:.6em;"
    "text-decoration:none}header svg{width:2.8em;height:2.8em;flex:none}\n"
    ".brand{font-weight:800;font-size:1.5em;letter-spacing:.14em;color:#e6f5ff;"
    "text-shadow:0 0 .4em #40ccff,0 .08em 0 #0b1a3a}.brand small{font-size:.5em;"
    "letter-spacing:.3em;color:#949fc7;text-shadow:none;margin-left:.6em}\n"
    "nav{display:flex;flex-wrap:wrap;gap:.45em;margin:0 0 1.1em}nav a{padding:.3em .85em;"
    "border:1px solid #3a4b7c;border-radius:.7em;background:linear-gradient(#1e2a4c,#0d1326);"
    "color:#b9c4e4;text-decoration:none}nav a:hover{border-color:#40ccff;color:#fff}\n"
    "h1{margin:.2em 0 .5em;overflow-wrap:anywhere}h1,h2,h3{color:var(--c,#f2f5ff)}"
    "h2{margin:.2em 0 .4em}h3{margin:.8em 0 .2em;font-size:1em}\n"
    ".mode-coins{--c:#ffcc3d}.mode-duality{--c:#ff3845}.mode-arcade{--c:#3dff8c}\n"
    "section{display:inline-block;vertical-align:top;width:24em;max-width:100%;"
    "margin:0 1.2em 1.5em 0;padding:.6em .5em;border:1px solid #26335c;border-radius:.8em;"
    "background:#0d1226e0;container-type:inline-size}\n"
    "section.wide{width:48em}\n"
    ".boards{display:grid;grid-template-columns:repeat(auto-fill,minmax(min(100%,22em),1fr));"
    "gap:1.2em;margin:0 0 1.5em}.boards section{width:auto;margin:0}\n"
    "table{border-collapse:collapse;width:100%;table-layout:fixed}\n"
    "td,th{padding:.25em .4em;text-align:left;overflow:hidden;text-overflow:ellipsis;"
    "white-space:nowrap}th{color:#949fc7;font-weight:600}\n"
    "th.n,td.n{text-align:right}col.rank{width:2.6em}col.score{width:5em}"
    "col.time{width:4.8em}col.mode{width:4.8em}col.when{width:10.5em}col.replay{width:12.5em}\n"
    "tr:nth-child(even){background:#151c38}\n"
    ".proven{color:#3dff8c;margin-left:.25em}p.key{color:#949fc7;font-size:.9em}\n"
    "td.rl a{margin-right:.7em;text-decoration:none}td.rl a:last-child{margin-right:0}"
    "svg.i{width:1em;height:1em;fill:currentColor;vertical-align:-.12em}\n"
    "@container (max-width:34em){col.replay{width:3.2em}td.rl a{margin-right:.5em}"
    ".rl .w{position:absolute;width:1px;height:1px;overflow:hidden;clip-path:inset(50%)}}\n"
    "svg.chart{display:block;width:100%;max-width:36rem;height:auto}"
    ".chart text{fill:#949fc7;font-size:12px}.chart .title{fill:#b9c4e4}.chart .grid{stroke:#1f2a4d}"
    ".chart .axis{stroke:#40527f}.chart .trail{fill:none;stroke:var(--c);stroke-opacity:.45;"
    "stroke-width:1.5}.chart .mark{fill:#090c1a;stroke:var(--c);stroke-width:1.8}"
    ".chart .mark.verified{fill:var(--c);stroke:#f2f5ff}\n"
    "p.stale{background:#4a3a10;color:#ffe9a8;padding:.5em .7em}\n"
    "p.legend{color:#949fc7;font-size:.9em}p.legend svg{width:.9em;height:.9em;"
    "vertical-align:-.05em;margin:0 .2em 0 .6em}\n"
    "@media (max-width:32em){col.when,.when{display:none}section{margin-right:0;padding:.5em .3em}"
    "table{font-size:.9em}td,th{padding:.25em .3em}col.rank{width:2em}col.score{width:4.8em}"
    "col.time{width:5em}col.replay{width:3.2em}.brand{font-size:1.25em}.chart text{font-size:17px}}\n";

// The game's icon: its two Duality shapes under a coin on a night tile.
const char LOGO[] =
    "<svg viewBox=\"0 0 64 64\" aria-hidden=\"true\"><defs><linearGradient id=\"tile\" x1=\"0\" "
    "y1=\"0\" x2=\"0\" y2=\"1\"><stop offset=\"0\" stop-color=\"#1f2b54\"/><stop offset=\"1\" "
    "stop-color=\"#080a1a\"/></linearGradient></defs>"
    "<rect x=\"2\" y=\"2\" width=\"60\" height=\"60\" rx=\"12\" fill=\"url(#tile)\" "
    "stroke=\"#40ccff\" stroke-width=\"1.6\"/>"
    "<rect x=\"8\" y=\"30\" width=\"22\" height=\"22\" rx=\"4.5\" fill=\"#ff3845\" "
    "stroke=\"#4a0c12\" stroke-width=\"1.2\"/>"
    "<rect x=\"34\" y=\"30\" width=\"22\" height=\"22\" rx=\"4.5\" fill=\"#2e8cff\" "
    "stroke=\"#0a2348\" stroke-width=\"1.2\"/>"
    "<circle cx=\"32\" cy=\"17\" r=\"8.5\" fill=\"#ffcc3d\" stroke=\"#7a5a10\" stroke-width=\"1.2\"/>"
    "<circle cx=\"32\" cy=\"17\" r=\"5\" fill=\"none\" stroke=\"#fff1bd\" stroke-width=\"1\"/></svg>";

// Class "i" sizes these icons to the text and fills them with currentColor, so they take the
// colour of the link around them.
const char ICON_WATCH[] =
    "<svg class=\"i\" viewBox=\"0 0 16 16\" aria-hidden=\"true\"><path d=\"M4 2.5v11l9.5-5.5z\"/></svg>";
const char ICON_DOWNLOAD[] =
    "<svg class=\"i\" viewBox=\"0 0 16 16\" aria-hidden=\"true\"><path d=\"M7 1.5h2v6.5h3l-4 4.5"
    "-4-4.5h3zM2.5 13.5h11V15h-11z\"/></svg>";

// The title is escaped before it goes in, and the style and logo are inlined. The result leaves
// body open, so every page built on it ends with "</body>\n</html>\n".
std::string head(const std::string &title)
{
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
           html_escape(title) + "</title>\n<style>\n" + STYLE + "</style>\n</head>\n<body>\n" +
           "<header><a href=\"/\">" + LOGO + "<span class=\"brand\">KELVADROME<small>SCORES</small>"
           "</span></a></header>\n";
}

// Decides both the navigation's Play link and the Watch link beside each kept replay;
// pages_link_play sets it.
bool play_link = false;  // set before the network loop starts, then only read

// Top ten comes first, then one link per mode in mode order, and the browser edition last when it
// is served.
std::string nav()
{
    std::string links = "<nav><a href=\"/\">Top ten</a>";
    for (int32_t mode = 0; mode < MODE_COUNT; ++mode)
        links += std::string("<a href=\"") + MODE_PATHS[mode] + "\">" + MODE_NAMES[mode] + "</a>";
    if (play_link)
        links += "<a href=\"/play/\">Play in your browser</a>";
    return links + "</nav>\n";
}

// Gives minutes, two-digit seconds and tenths, each cut rather than rounded. For example 83456 ms
// gives 83 seconds, so "1:23.4".
std::string play_time(int32_t ms)
{
    char text[32];
    int32_t seconds = ms / 1000;
    snprintf(text, sizeof text, "%d:%02d.%d", seconds / 60, seconds % 60, (ms % 1000) / 100);
    return text;
}

std::string player_link(const std::string &name)
{
    // The name is percent-encoded where it is part of the URL and HTML-escaped where it is shown.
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
    // The class attribute appears only when cls is given. The text goes in as it is, so callers
    // must escape anything taken from players.
    return std::string(cls ? "<td class=\"" + std::string(cls) + "\">" : "<td>") + text + "</td>";
}

// Like the links' words, the heading goes where the icons stand alone.
const char REPLAY_HEADING[] = "<th class=\"rl\"><span class=\"w\">Replay</span></th></tr>\n";

// Whether any of the rows has a kept replay, and so the table its column.
bool any_replay(const LeaderRow *rows, int n)
{
    // Uses the same test as replay_cell, so the column appears exactly when at least one of its
    // cells will hold links.
    for (int i = 0; i < n; ++i)
        if (rows[i].verified && !rows[i].replay_id.empty())
            return true;
    return false;
}

// Watch (when this server serves the browser edition that plays it) and
// Download beside a verified result whose replay is kept; an empty cell for
// the rest.
std::string replay_cell(const LeaderRow &r)
{
    // Unverified rows, and verified ones whose replay is not kept, still get an empty cell, so
    // every row keeps the table's column count.
    if (!r.verified || r.replay_id.empty())
        return cell("", "rl");
    std::string links;
    if (play_link)
        links = "<a class=\"watch\" href=\"" + replay_watch_link(r.replay_id) +
                "\" title=\"Watch this game\">" + ICON_WATCH + "<span class=\"w\"> Watch</span></a>";
    // Download is always offered for a kept replay; Watch only when play_link is set.
    return cell(links + "<a class=\"download\" href=\"" + replay_download_link(r.replay_id) +
                    "\" download title=\"Download the replay (.kvr), to watch in the game\">" +
                    ICON_DOWNLOAD + "<span class=\"w\"> Download</span></a>",
                "rl");
}

// Rank, player, score and play time, with the date when wide, and the
// replay links when any row has them.
std::string ranking_table(const LeaderRow *rows, int n, bool with_date)
{
    // The date and replay columns are added the same way in three places (colgroup, heading, each
    // row); changing one without the others shifts the cells.
    bool replays = any_replay(rows, n);
    std::string t = "<table>\n<colgroup><col class=\"rank\"><col><col class=\"score\">"
                    "<col class=\"time\">";
    t += with_date ? "<col class=\"when\">" : "";
    t += replays ? "<col class=\"replay\"></colgroup>\n" : "</colgroup>\n";
    t += "<tr><th class=\"n\">#</th><th>Name</th><th class=\"n\">Score</th><th class=\"n\">Time</th>";
    t += with_date ? "<th class=\"when\">Date (UTC)</th>" : "";
    t += replays ? REPLAY_HEADING : "</tr>\n";
    for (int i = 0; i < n; ++i) {
        const LeaderRow &r = rows[i];
        t += "<tr>" + cell(std::to_string(r.rank), "n") + cell(player_link(r.name)) +
             cell(score_text(r), "n") + cell(play_time(r.time_ms), "n");
        if (with_date)
            t += cell(utc_time(r.submitted_at, "%Y-%m-%d %H:%M"), "when");
        if (replays)
            t += replay_cell(r);
        t += "</tr>\n";
    }
    return t + "</table>\n";
}

// Each mode's results over time, for the modes the player has played.
std::string charts(const std::string &name, const PlayerResults &results)
{
    std::string out = "<section class=\"wide\">\n<h2>Results over time</h2>\n";
    for (int32_t mode = 0; mode < MODE_COUNT; ++mode) {
        // A mode with no history gets no heading and no chart.
        int n = results.history_count[mode];
        if (n == 0)
            continue;
        // When the count equals PLAYER_CHART_POINTS, the heading calls the chart "the latest n"
        // results.
        out += std::string("<h3 class=\"mode-") + (MODE_PATHS[mode] + 1) + "\">" + MODE_NAMES[mode] +
               (n == PLAYER_CHART_POINTS ? ": the latest " + std::to_string(n) + " results" : "") +
               "</h3>\n" + results_chart(name, mode, results.history[mode], n);
    }
    return out + "<p class=\"legend\">Each mark is one result:<svg viewBox=\"0 0 10 10\">"
                 "<circle cx=\"5\" cy=\"5\" r=\"4\" fill=\"#f2f5ff\"/></svg>verified"
                 "<svg viewBox=\"0 0 10 10\"><circle cx=\"5\" cy=\"5\" r=\"3.6\" fill=\"none\" "
                 "stroke=\"#f2f5ff\" stroke-width=\"1.4\"/></svg>not verified</p>\n</section>\n";
}

// "40 seconds", "3 minutes", "2 hours", "5 days": how long ago, roughly.
std::string rough_age(int64_t seconds)
{
    struct Unit {
        int64_t size;
        const char *name;
    };
    // The units go largest first, and the first one that seconds reaches is used, cut down to
    // whole units. For example 7300 is under 86400 but reaches 3600, so "2 hours".
    const Unit units[] = {{86400, "day"}, {3600, "hour"}, {60, "minute"}, {1, "second"}};
    for (const Unit &u : units) {
        // The one-second unit matches whatever seconds is, so 0 gives "0 seconds", and the empty
        // return below is never reached.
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
    // A copy younger than STALE_COPY_SECONDS gets no note at all.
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

// Uses gmtime_r, so no shared static buffer is involved.
std::string utc_time(int64_t seconds, const char *format)
{
    time_t t = time_t(seconds);
    struct tm parts;
    char text[40];
    // Gives an empty string when the time cannot be broken down, or when the formatted text does
    // not fit in 40 bytes, since strftime then returns 0.
    if (!gmtime_r(&t, &parts) || strftime(text, sizeof text, format, &parts) == 0)
        return "";
    return text;
}

std::string html_escape(const std::string &text)
{
    // All five characters that matter in HTML text and in quoted attributes are escaped, so the
    // result can go in either place.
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
    // Letters, digits and "-._~" stay as they are. Every other byte, including each byte of a
    // multi-byte character, becomes %XX in upper-case hex; a space, for example, becomes "%20".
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
    // With no readable copy the page ends after the navigation: no age note, no boards and no key.
    if (!board.ok)
        return page + unavailable() + "</body>\n</html>\n";
    page += age_note(age);
    page += "<div class=\"boards\">\n";
    for (int32_t mode = 0; mode < MODE_COUNT; ++mode) {
        page += std::string("<section class=\"mode-") + (MODE_PATHS[mode] + 1) + "\">\n<h2>" +
                MODE_NAMES[mode] + "</h2>\n";
        // The front page shows at most LEADERBOARD_ROWS rows per mode, and links to the mode's
        // page for the rest.
        int n = std::min(board.count[mode], LEADERBOARD_ROWS);
        if (n == 0)
            page += "<p>No scores yet.</p>\n";
        else
            page += ranking_table(board.rows[mode], n, false);
        // Every mode's box links to its own page, even when it has no scores yet.
        page += std::string("<p><a href=\"") + MODE_PATHS[mode] + "\">All of the top " +
                std::to_string(MODE_PAGE_ROWS) + "</a></p>\n</section>\n";
    }
    return page + "</div>\n" + KEY + "</body>\n</html>\n";
}

std::string mode_page(const Leaderboards &board, int32_t mode, int64_t age)
{
    std::string title = std::string(MODE_NAMES[mode]) + ": Kelvadrome scores";
    std::string page = head(title) + "<h1 class=\"mode-" + (MODE_PATHS[mode] + 1) + "\">" +
                       MODE_NAMES[mode] + "</h1>\n" + nav();
    if (!board.ok)
        return page + unavailable() + "</body>\n</html>\n";
    page += age_note(age);
    page += "<section class=\"wide\">\n";
    // Unlike the front page, all of the copy's rows for the mode are shown, and with their dates.
    if (board.count[mode] == 0)
        page += "<p>No scores yet.</p>\n";
    else
        page += ranking_table(board.rows[mode], board.count[mode], true);
    return page + "</section>\n" + KEY + "</body>\n</html>\n";
}

std::string player_page(const std::string &name, int found, const PlayerResults &results)
{
    std::string page = head(name + ": Kelvadrome scores") + "<h1>" + html_escape(name) + "</h1>\n" + nav();
    // found == 0 gives a short page saying so, without any tables or charts.
    if (!found)
        return page + "<p>No results for this name.</p>\n</body>\n</html>\n";
    // The column is decided over all MODE_COUNT best rows; rows for modes not played are neither
    // verified nor shown.
    bool replays = any_replay(results.best, MODE_COUNT);
    page += "<section class=\"wide\">\n<h2>Best results</h2>\n<table>\n<colgroup><col class=\"mode\">"
            "<col><col class=\"score\"><col class=\"time\"><col class=\"when\">";
    page += replays ? "<col class=\"replay\">" : "";
    page += "</colgroup>\n<tr><th>Mode</th><th>Rank</th><th class=\"n\">Score</th><th class=\"n\">Time</th>"
            "<th class=\"when\">Date (UTC)</th>";
    page += replays ? REPLAY_HEADING : "</tr>\n";
    for (int32_t mode = 0; mode < MODE_COUNT; ++mode) {
        const LeaderRow &b = results.best[mode];
        // A rank of 0 marks a mode the player has no result in, so that mode gets no row.
        if (b.rank == 0)
            continue;
        // The rank is shown against the number of players in that mode, as "3 of 41".
        page += "<tr>" + cell(MODE_NAMES[mode]) +
                cell(std::to_string(b.rank) + " of " + std::to_string(results.players[mode])) +
                cell(score_text(b), "n") + cell(play_time(b.time_ms), "n") +
                cell(utc_time(b.submitted_at, "%Y-%m-%d %H:%M"), "when") +
                (replays ? replay_cell(b) : "") + "</tr>\n";
    }
    // The latest results table decides its replay column on its own rows.
    replays = any_replay(results.recent, results.recent_count);
    page += "</table>\n</section>\n" + charts(name, results) +
            "<section class=\"wide\">\n<h2>Latest results</h2>\n<table>\n"
            "<colgroup><col class=\"mode\"><col class=\"score\"><col class=\"time\"><col>";
    page += replays ? "<col class=\"replay\">" : "";
    page += "</colgroup>\n<tr><th>Mode</th><th class=\"n\">Score</th><th class=\"n\">Time</th>"
            "<th>Date (UTC)</th>";
    page += replays ? REPLAY_HEADING : "</tr>\n";
    for (int i = 0; i < results.recent_count; ++i) {
        const LeaderRow &r = results.recent[i];
        // A mode outside the known range is shown as "?" rather than indexing past MODE_NAMES.
        const char *mode = r.mode >= 0 && r.mode < MODE_COUNT ? MODE_NAMES[r.mode] : "?";
        page += "<tr>" + cell(mode) + cell(score_text(r), "n") +
                cell(play_time(r.time_ms), "n") + cell(utc_time(r.submitted_at, "%Y-%m-%d %H:%M")) +
                (replays ? replay_cell(r) : "") + "</tr>\n";
    }
    return page + "</table>\n</section>\n" + KEY + "</body>\n</html>\n";
}

std::string leaderboard_json(const Leaderboards &board, int32_t mode, int limit, int64_t age)
{
    std::string out = "{\"mode\": " + std::to_string(mode) + ", \"entries\": [";
    // Never more than limit entries, nor more than the copy holds for the mode.
    int n = std::min(board.count[mode], limit);
    for (int i = 0; i < n; ++i) {
        const LeaderRow &r = board.rows[mode][i];
        // A comma goes before every entry but the first.
        out += i ? ", " : "";
        out += "{\"rank\": " + std::to_string(r.rank) + ", \"name\": \"" + json_escape(r.name) +
               "\", \"score\": " + std::to_string(r.score) + ", \"time_ms\": " +
               std::to_string(r.time_ms) + ", \"submitted_at\": \"" +
               utc_time(r.submitted_at, "%Y-%m-%dT%H:%M:%SZ") + "\", \"verified\": " +
               (r.verified ? "true" : "false") + ", \"replay\": " +
               (r.verified && !r.replay_id.empty() ? "\"" + replay_download_link(r.replay_id) + "\"" : "null") +
               "}";
    }
    // age_seconds is given with every answer, so a client can tell how old the copy is.
    return out + "], \"age_seconds\": " + std::to_string(age) + "}\n";
}

// Sets play_link for every later page.
void pages_link_play(bool served) { play_link = served; }
