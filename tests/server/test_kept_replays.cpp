// Replays the server keeps, on both database engines: a verified game is
// served back byte for byte and linked from the pages and the API, a better
// game replaces it, a damaged stored file is never handed out, and the
// player's page charts every result in date order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/replay/scripted_game.h"
#include "tests/server/metrics_reader.h"
#include "tests/server/score_server.h"

namespace {

// The parts of an HTTP answer.
struct Answer {
    std::string status, head, body;
};

Answer split(const std::string &reply)
{
    Answer a;
    size_t end = reply.find("\r\n\r\n");
    a.status = reply.substr(0, reply.find("\r\n"));
    a.head = reply.substr(0, end);
    a.body = end == std::string::npos ? "" : reply.substr(end + 4);
    return a;
}

std::string header(const Answer &a, const std::string &name)
{
    size_t at = a.head.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return "<none>";
    at += name.size() + 4;
    return a.head.substr(at, a.head.find("\r\n", at) - at);
}

// Every distinct kept-replay id linked from a page, in order of first use.
std::vector<std::string> replay_ids(const std::string &text)
{
    std::vector<std::string> ids;
    const std::string prefix = "/replays/";
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
        std::string id = text.substr(at + prefix.size(), 16);
        bool hex = id.size() == 16 && text.compare(at + prefix.size() + 16, 4, ".kvr") == 0 &&
                   id.find_first_not_of("0123456789abcdef") == std::string::npos;
        if (hex && std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    }
    return ids;
}

// The JSON API's "replay" value for a player's entry.
std::string json_replay_of(const std::string &json, const std::string &name)
{
    size_t at = json.find("\"name\": \"" + name + "\"");
    if (at == std::string::npos)
        return "<no entry>";
    at = json.find("\"replay\": ", at);
    if (at == std::string::npos)
        return "<no field>";
    at += 10;
    return json.substr(at, json.find('}', at) - at);
}

// Statements on either engine (no parameters).
bool db_run(const std::string &db, const std::string &sql)
{
    if (is_postgres_uri(db))
        return pg_execute(db, sql);
    sqlite3 *handle = nullptr;
    bool ok = sqlite3_open(db.c_str(), &handle) == SQLITE_OK &&
              sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(handle);
    return ok;
}

std::string as_text(const std::vector<uint8_t> &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

class KeptReplays : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto recorder = std::make_unique<ReplayRecorder>();
        // Arcade games of different lengths; the worst and the best are used.
        std::vector<PlayedGame> arcade;
        for (int32_t give_up : {300, 900, 2500})
            arcade.push_back(play_scripted_game({2, 7, give_up}, recorder.get()));
        std::sort(arcade.begin(), arcade.end(),
                  [](const PlayedGame &a, const PlayedGame &b) { return a.result.score < b.result.score; });
        worse_ = arcade.front();
        better_ = arcade.back();
        duality_ = play_scripted_game({1, 8, 700}, recorder.get());
    }
    void SetUp() override
    {
        ASSERT_TRUE(worse_.finished && better_.finished && duality_.finished);
        ASSERT_LT(worse_.result.score, better_.result.score);
        // The browser edition served beside the pages, so they offer Watch.
        web_root_ = score_server_make_dir();
        std::ofstream(web_root_ + "/index.html") << "<!DOCTYPE html><title>Kelvadrome</title>";
        ASSERT_TRUE(score_server_start(server_, KV_SERVER_BINARY, {"--rate-limit", "0", "--web-root", web_root_}));
    }
    void TearDown() override
    {
        EXPECT_EQ(score_server_stop(server_), 0);
        score_server_remove_dir(server_);
        command_output("rm -rf '" + web_root_ + "'");
    }

    std::string submit(const ScoreFields &f)
    {
        return reply_message(tcp_exchange(server_.port, game_request(server_.port, f)));
    }
    // Uploads a game's score and then its replay, as the game does.
    std::string upload(const char *name, const PlayedGame &g)
    {
        const ReplayResult &r = g.result;
        std::string stored = submit(score_fields(name, "pw", r.mode, r.score, r.counter_a, r.counter_aa,
                                                 int32_t(r.time_ms)));
        EXPECT_TRUE(stored.rfind(REPLY_SCORE_ACCEPTED, 0) == 0 || stored.rfind(REPLY_SCORE_RECORDED, 0) == 0)
            << stored;
        return reply_message(tcp_exchange(server_.port, replay_request(server_.port, name, "pw", g.file)));
    }
    Answer get(const std::string &path, const char *method = "GET")
    {
        return split(tcp_exchange(server_.port, std::string(method) + " " + path + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
    // The id the API links for a player's entry in a mode once the pages'
    // copy (which follows the database within a second) links one other
    // than `unlike`; else what the API said.
    std::string api_replay_id(int32_t mode, const std::string &name, const std::string &unlike = "")
    {
        std::string value;
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string json = get("/api/leaderboard?mode=" + std::to_string(mode)).body;
            value = json_replay_of(json, name);
            std::vector<std::string> ids = replay_ids(value);
            if (ids.size() == 1 && ids[0] != unlike)
                return ids[0];
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return value;
    }

    static PlayedGame worse_, better_, duality_;
    ScoreServer server_;
    std::string web_root_;
};

PlayedGame KeptReplays::worse_, KeptReplays::better_, KeptReplays::duality_;

TEST_F(KeptReplays, AVerifiedGameIsLinkedAndServedAsUploaded)
{
    ASSERT_EQ(upload("Ann", worse_), "Replay verified: score proven");
    // Bob's score has no replay: no links beside it, null in the API.
    ASSERT_EQ(submit(score_fields("Bob", "pw", 2, 100, 1, 0, 30000)).rfind(REPLY_SCORE_ACCEPTED, 0), 0u);
    std::string id = api_replay_id(2, "Ann");
    ASSERT_EQ(id.size(), 16u) << id;
    EXPECT_EQ(json_replay_of(http_get_until(server_.port, "/api/leaderboard?mode=2", "\"name\": \"Bob\""), "Bob"),
              "null");

    // Watch and Download beside Ann's entry on every page that lists it, and
    // nowhere else.
    for (const char *page : {"/", "/arcade", "/player/Ann", "/player/Bob"}) {
        std::string html = http_get_until(server_.port, page, "</html>");
        bool ann = std::string(page) != "/player/Bob";
        EXPECT_EQ(replay_ids(html), ann ? std::vector<std::string>{id} : std::vector<std::string>{}) << page;
        EXPECT_EQ(html.find("href=\"/play/#watch=" + id + "\"") != std::string::npos, ann) << page;
        EXPECT_EQ(html.find("> Watch</span></a>") != std::string::npos, ann) << page;
        EXPECT_EQ(html.find("> Download</span></a>") != std::string::npos, ann) << page;
    }

    Answer file = get("/replays/" + id + ".kvr");
    EXPECT_EQ(file.status, "HTTP/1.0 200 OK");
    EXPECT_EQ(header(file, "Content-Type"), "application/x-kelvadrome-replay");
    EXPECT_EQ(header(file, "Content-Disposition"),
              "attachment; filename=\"Ann-arcade-" + std::to_string(worse_.result.score) + ".kvr\"");
    EXPECT_EQ(header(file, "Content-Length"), std::to_string(worse_.file.size()));
    EXPECT_TRUE(file.body == as_text(worse_.file)) << "the download differs from the uploaded file";
    Answer head = get("/replays/" + id + ".kvr", "HEAD");
    EXPECT_EQ(head.head, file.head);
    EXPECT_EQ(head.body, "");

#ifdef KV_GAME_BINARY
    // The game itself plays the download to its score.
    std::string saved = server_.dir + "/Ann-arcade.kvr";
    std::ofstream(saved, std::ios::binary) << file.body;
    std::string out = command_output("env -u DISPLAY SDL_VIDEODRIVER=none SDL_AUDIODRIVER=none '" KV_GAME_BINARY
                                     "' --verify-replay '" + saved + "' >/dev/null 2>&1 && echo accepted");
    EXPECT_EQ(out, "accepted");
#endif
    EXPECT_EQ(db_count(server_.db, "replays"), 1);

    // The same database served without the browser edition: nothing could
    // play a Watch link, so the download is offered alone.
    ASSERT_EQ(score_server_stop(server_), 0);
    ASSERT_TRUE(score_server_start(server_, KV_SERVER_BINARY, {"--rate-limit", "0"}, 0, true));
    for (const char *page : {"/", "/arcade", "/player/Ann"}) {
        std::string html = http_get_until(server_.port, page, "</html>");
        EXPECT_EQ(replay_ids(html), std::vector<std::string>{id}) << page;
        EXPECT_EQ(html.find("#watch="), std::string::npos) << page;
        EXPECT_EQ(html.find("> Watch</span></a>"), std::string::npos) << page;
        EXPECT_NE(html.find("> Download</span></a>"), std::string::npos) << page;
    }
}

TEST_F(KeptReplays, ABetterGameReplacesTheKeptOne)
{
    ASSERT_EQ(upload("Cy", worse_), "Replay verified: score proven");
    std::string first = api_replay_id(2, "Cy");
    ASSERT_EQ(first.size(), 16u) << first;
    ASSERT_EQ(upload("Cy", better_), "Replay verified: score proven");
    std::string second = api_replay_id(2, "Cy", first);
    ASSERT_EQ(second.size(), 16u) << second;
    EXPECT_NE(first, second);
    EXPECT_EQ(get("/replays/" + first + ".kvr").status, "HTTP/1.0 404 Not Found");
    EXPECT_TRUE(get("/replays/" + second + ".kvr").body == as_text(better_.file));

    // The worse game sent again is still proof of its score, but the kept
    // replay stays the better one; another mode keeps its own.
    EXPECT_EQ(upload("Cy", worse_), "Score already verified");
    ASSERT_EQ(upload("Cy", duality_), "Replay verified: score proven");
    EXPECT_TRUE(get("/replays/" + second + ".kvr").body == as_text(better_.file));
    EXPECT_EQ(get("/replays/" + first + ".kvr").status, "HTTP/1.0 404 Not Found");
    EXPECT_EQ(db_rows(server_.db, "SELECT name, mode, score FROM replays ORDER BY mode"),
              (std::vector<std::string>{"Cy|1|" + std::to_string(duality_.result.score),
                                        "Cy|2|" + std::to_string(better_.result.score)}));
    // The player's latest results link the kept game only.
    std::string page = http_get_until(server_.port, "/player/Cy", "</html>");
    std::vector<std::string> ids = replay_ids(page);
    EXPECT_EQ(ids.size(), 2u) << page;
    EXPECT_EQ(std::count(ids.begin(), ids.end(), first), 0);
}

TEST_F(KeptReplays, PathsThatNameNoReplay)
{
    ASSERT_EQ(upload("Dee", worse_), "Replay verified: score proven");
    std::string id = api_replay_id(2, "Dee");
    ASSERT_EQ(id.size(), 16u);
    std::string upper = id;
    for (char &ch : upper)
        ch = char(toupper(ch));
    // Each answer is counted in the metrics under its kind and outcome.
    struct Case {
        std::string path;
        const char *status, *kind, *outcome;
    };
    const Case cases[] = {
        {"/replays/0123456789abcdef.kvr", "HTTP/1.0 404 Not Found", "replay_file", "no_such_replay"},
        {"/replays/" + id + ".kvr", "HTTP/1.0 200 OK", "replay_file", "served"},
        {"/replays/" + upper + ".kvr", "HTTP/1.0 400 Bad Request", "replay_file", "bad_replay_id"},
        {"/replays/" + id, "HTTP/1.0 400 Bad Request", "replay_file", "bad_replay_id"},
        {"/replays/" + id + ".kvr.kvr", "HTTP/1.0 400 Bad Request", "replay_file", "bad_replay_id"},
        {"/replays/" + id.substr(1) + ".kvr", "HTTP/1.0 400 Bad Request", "replay_file", "bad_replay_id"},
        {"/replays/0123456789abcdeg.kvr", "HTTP/1.0 400 Bad Request", "replay_file", "bad_replay_id"},
        {"/replays/../scores.db", "HTTP/1.0 400 Bad Request", "replay_file", "bad_replay_id"},
        {"/replays/", "HTTP/1.0 400 Bad Request", "replay_file", "bad_replay_id"},
        {"/replays", "HTTP/1.0 404 Not Found", "other", "not_found"},
    };
    std::map<std::string, double> counted;
    for (const Case &c : cases) {
        EXPECT_EQ(get(c.path).status, c.status) << c.path;
        counted[requests_key(c.kind, c.outcome)] += 1;
    }
    EXPECT_TRUE(score_server_alive(server_));
    Scrape m = scrape(server_);
    ASSERT_FALSE(m.samples.empty()) << m.status_line;
    for (const auto &want : counted)
        EXPECT_EQ(m.at(want.first), want.second) << want.first;
    EXPECT_EQ(m.at("kelvadrome_scores_request_duration_seconds_count{kind=replay_file}"), 9);
}

TEST_F(KeptReplays, ADamagedStoredReplayIsNotServed)
{
    ASSERT_EQ(upload("Fay", worse_), "Replay verified: score proven");
    std::string id = api_replay_id(2, "Fay");
    ASSERT_EQ(id.size(), 16u);
    std::string damaged = as_text(worse_.file);
    damaged[REPLAY_HEADER_BYTES + 2] ^= 0x10;
    ASSERT_TRUE(db_set_blob(server_.db, "UPDATE replays SET bytes = ?1", damaged));
    for (const char *method : {"GET", "HEAD"})
        EXPECT_EQ(get("/replays/" + id + ".kvr", method).status, "HTTP/1.0 404 Not Found") << method;
    std::string log = score_server_read_file(server_.dir + "/server.err");
    EXPECT_NE(log.find("kept replay " + id + " of \"Fay\" fails its check (" +
                       std::string(replay_fault_text(REPLAY_CHECKSUM)) + ")"),
              std::string::npos)
        << log;
    // The requests' own lines and the metrics tell it apart from a missing one.
    size_t lines = 0;
    for (size_t at = 0; (at = log.find(" replay_file replay_damaged ", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 2u) << log;
    EXPECT_EQ(scrape(server_).at(requests_key("replay_file", "replay_damaged")), 2);
}

// A database made before replays were kept gains the table at start, and
// keeps replays from then on.
TEST_F(KeptReplays, AnOlderDatabaseIsUpgraded)
{
    ASSERT_EQ(score_server_stop(server_), 0);
    ASSERT_TRUE(db_run(server_.db, is_postgres_uri(server_.db)
                                       ? "DROP TABLE replays; UPDATE schema_version SET version = 4"
                                       : "DROP TABLE replays; PRAGMA user_version = 4"));
    ASSERT_TRUE(score_server_start(server_, KV_SERVER_BINARY, {"--rate-limit", "0"}, 0, true));
    ASSERT_EQ(upload("Gus", duality_), "Replay verified: score proven");
    std::string id = api_replay_id(1, "Gus");
    ASSERT_EQ(id.size(), 16u) << id;
    EXPECT_TRUE(get("/replays/" + id + ".kvr").body == as_text(duality_.file));
}

// One chart mark as the page draws it.
struct Mark {
    double cx;
    int64_t time;
    int32_t score;
    bool verified;
};

// An attribute's value within one element's text, or "".
std::string attribute(const std::string &element, const std::string &name)
{
    size_t at = element.find(" " + name + "=\"");
    if (at == std::string::npos)
        return "";
    at += name.size() + 3;
    return element.substr(at, element.find('"', at) - at);
}

// The marks of one mode's chart, in document order.
std::vector<Mark> chart_marks(const std::string &page, const std::string &mode)
{
    std::vector<Mark> marks;
    size_t start = page.find("<svg class=\"chart mode-" + mode + "\"");
    if (start == std::string::npos)
        return marks;
    std::string svg = page.substr(start, page.find("</svg>", start) - start);
    for (size_t at = svg.find("<circle"); at != std::string::npos; at = svg.find("<circle", at + 1)) {
        std::string element = svg.substr(at, svg.find('>', at) - at);
        std::string cls = attribute(element, "class");
        if (cls != "mark" && cls != "mark verified")
            continue;
        marks.push_back({atof(attribute(element, "cx").c_str()), atoll(attribute(element, "data-time").c_str()),
                         int32_t(atol(attribute(element, "data-score").c_str())), cls == "mark verified"});
    }
    return marks;
}

TEST_F(KeptReplays, ThePlayerChartHasOneMarkPerResultInDateOrder)
{
    for (int32_t score : {700, 300, 1500, 900, 1100})
        ASSERT_EQ(submit(score_fields("Eve", "pw", 2, score, score / 100, 0, 300000)).rfind(REPLY_SCORE_ACCEPTED, 0), 0u);
    ASSERT_EQ(upload("Eve", worse_), "Replay verified: score proven");
    for (int32_t score : {200, 400})
        ASSERT_EQ(submit(score_fields("Eve", "pw", 0, score, 0, 0, 60000)).rfind(REPLY_SCORE_ACCEPTED, 0), 0u);
    // Days apart, in an order of their own rather than the order of upload.
    ASSERT_TRUE(db_run(server_.db, "UPDATE scores SET submitted_at = 1700000000 + ((id * 7) % 11) * 86400 + id"));

    std::string page = http_get_until(server_.port, "/player/Eve", "</html>");
    std::vector<Mark> arcade = chart_marks(page, "arcade");
    std::vector<std::string> rows = db_rows(
        server_.db, "SELECT submitted_at, score, verified FROM scores WHERE mode = 2 ORDER BY submitted_at");
    ASSERT_EQ(arcade.size(), rows.size()) << page;
    for (size_t i = 0; i < arcade.size(); ++i) {
        const Mark &m = arcade[i];
        EXPECT_EQ(std::to_string(m.time) + "|" + std::to_string(m.score) + "|" + (m.verified ? "1" : "0"),
                  rows[i]) << "mark " << i;
        if (i > 0) {
            EXPECT_GT(m.time, arcade[i - 1].time) << "mark " << i;
            EXPECT_GT(m.cx, arcade[i - 1].cx) << "mark " << i;
        }
    }
    EXPECT_EQ(std::count_if(arcade.begin(), arcade.end(), [](const Mark &m) { return m.verified; }), 1);
    EXPECT_EQ(chart_marks(page, "coins").size(), 2u);
    EXPECT_EQ(chart_marks(page, "duality").size(), 0u);
    EXPECT_EQ(page.find("chart mode-duality"), std::string::npos);
    // Both axes say what they measure, and the dates run from first to last.
    std::string arcade_svg = page.substr(page.find("chart mode-arcade"));
    arcade_svg = arcade_svg.substr(0, arcade_svg.find("</svg>"));
    EXPECT_NE(arcade_svg.find(">Score</text>"), std::string::npos);
    EXPECT_NE(arcade_svg.find(">Date (UTC)</text>"), std::string::npos);
    std::vector<std::string> span = db_rows(
        server_.db, "SELECT min(submitted_at), max(submitted_at) FROM scores WHERE mode = 2");
    ASSERT_EQ(span.size(), 1u);
    for (const std::string &seconds : {span[0].substr(0, span[0].find('|')), span[0].substr(span[0].find('|') + 1)}) {
        time_t t = time_t(std::stoll(seconds));
        char date[16];
        strftime(date, sizeof date, "%Y-%m-%d", gmtime(&t));
        EXPECT_NE(arcade_svg.find(std::string(">") + date + "</text>"), std::string::npos) << date;
    }
}

}  // namespace
