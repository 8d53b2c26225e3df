// The score server as its operator sees it: what it tells the service
// manager, what its health check says, the metrics it exposes and the line
// it logs per request, all from the real binary over real sockets.
#include <gtest/gtest.h>
#include <sys/un.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/server/metrics_reader.h"
#include "tests/server/score_server.h"

namespace {

// Stops a server when a test ends early on a failed assertion.
struct StopAtExit {
    ScoreServer &server;
    ~StopAtExit()
    {
        score_server_stop(server);
        score_server_remove_dir(server);
    }
};

// A datagram socket of the test's own, standing in for systemd's.
struct NotifySocket {
    int fd = -1;
    std::string path;
    explicit NotifySocket(const std::string &dir) : path(dir + "/notify")
    {
        fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~NotifySocket()
    {
        if (fd >= 0)
            close(fd);
    }
    // The next message, or "" when none comes within timeout_ms.
    std::string next(int timeout_ms = 10000)
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0)
            return "";
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, size_t(n)) : "";
    }
};

// Spawns the server with NOTIFY_SOCKET set for it alone.
bool spawn_notifying(ScoreServer &s, const NotifySocket &notify, const std::vector<std::string> &options)
{
    setenv("NOTIFY_SOCKET", notify.path.c_str(), 1);
    bool spawned = score_server_spawn(s, KV_SERVER_BINARY, options, 0, true);
    unsetenv("NOTIFY_SOCKET");
    return spawned;
}

std::string health(int port)
{
    return tcp_exchange(port, "GET /healthz HTTP/1.0\r\n\r\n");
}

// READY=1 comes once the server listens with its database open, so whoever
// waits for it can use the server at once; STOPPING=1 comes at SIGTERM. A
// server that cannot open its database never says it is ready.
TEST(ServiceManager, IsToldWhenTheServerServesAndWhenItStops)
{
    ScoreServer s;
    StopAtExit stop{s};
    s.dir = score_server_make_dir();
    NotifySocket notify(s.dir);
    ASSERT_GE(notify.fd, 0);
    ASSERT_TRUE(spawn_notifying(s, notify, {"--rate-limit", "0"}));
    std::string ready = notify.next();
    EXPECT_EQ(ready.rfind("READY=1\n", 0), 0u) << ready;
    // Nothing to wait for: the listening line was printed before.
    std::string out = score_server_read_file(s.dir + "/server.out");
    size_t at = out.find("listening on 127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << out;
    s.port = atoi(out.c_str() + at + strlen("listening on 127.0.0.1:"));
    EXPECT_NE(ready.find("STATUS=Serving on 127.0.0.1:" + std::to_string(s.port)), std::string::npos) << ready;
    std::string answer = health(s.port);
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.0 200 OK");
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), "ok\n");

    kill(s.pid, SIGTERM);
    std::string stopping = notify.next();
    EXPECT_EQ(stopping.rfind("STOPPING=1\n", 0), 0u) << stopping;
    int status = 0;
    ASSERT_EQ(waitpid(s.pid, &status, 0), s.pid);
    s.pid = -1;
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    EXPECT_EQ(notify.next(200), "");

    ScoreServer broken;
    StopAtExit stop_broken{broken};
    broken.dir = score_server_make_dir();
    broken.db = "/nonexistent/dir/scores.db";
    NotifySocket quiet(broken.dir);
    ASSERT_TRUE(spawn_notifying(broken, quiet, {}));
    ASSERT_EQ(waitpid(broken.pid, &status, 0), broken.pid);
    broken.pid = -1;
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    EXPECT_EQ(quiet.next(200), "");
    broken.db.clear();
}


class Metrics : public ::testing::Test {
protected:
    void TearDown() override
    {
        score_server_stop(server_);
        score_server_remove_dir(server_);
    }
    ScoreServer server_;
};

// Every request sent is counted once, under its kind and what became of
// it; the answer times of uploads and pages are counted alike; the gauges
// and the process's figures are there with sensible values.
TEST_F(Metrics, CountersAddUpToTheRequestsSent)
{
    ASSERT_TRUE(score_server_start(server_, KV_SERVER_BINARY, {"--rate-limit", "0"}));
    int port = server_.port;
    auto send = [&](const std::string &bytes) { return tcp_exchange(port, bytes); };
    auto upload = [&](const ScoreFields &f) { return reply_message(send(game_request(port, f))); };
    const char *names[] = {"Ann", "Bob", "Cid", "Dee", "Eve"};
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(upload(score_fields(names[i], "pw", 2, 100 * (i + 1), i + 1, 0, 1000)).rfind("Score accepted", 0), 0u);
    EXPECT_EQ(upload(score_fields("Ann", "pw", 2, 100, 1, 0, 1000)).rfind("Score already recorded", 0), 0u);
    EXPECT_EQ(upload(score_fields("Ann", "guess", 2, 200, 2, 0, 1000)), "Wrong password for this name");
    EXPECT_EQ(upload(score_fields("Ann", "pw", 2, 150, 1, 0, 1000)), "Score does not match the game rules");
    std::string altered = game_request(port, score_fields("Bob", "pw", 2, 300, 3, 0, 2000));
    size_t digit = altered.find("&s=") + 3;
    altered[digit] = altered[digit] == '9' ? '1' : char(altered[digit] + 1);
    EXPECT_EQ(reply_message(send(altered)), "Invalid checksum");
    ASSERT_NE(http_get_until(port, "/api/leaderboard?mode=2", "Eve").find("Eve"), std::string::npos);
    struct Page {
        const char *request, *status_line;
    };
    const Page pages[] = {
        {"GET / HTTP/1.0", "HTTP/1.0 200 OK"},
        {"GET /arcade HTTP/1.0", "HTTP/1.0 200 OK"},
        {"GET /player/Ann HTTP/1.0", "HTTP/1.0 200 OK"},
        {"GET /player/Nobody HTTP/1.0", "HTTP/1.0 404 Not Found"},
        {"GET /api/leaderboard?mode=9 HTTP/1.0", "HTTP/1.0 400 Bad Request"},
        {"GET /nothing HTTP/1.0", "HTTP/1.0 404 Not Found"},
        {"BREW / HTTP/1.0", "HTTP/1.0 405 Method Not Allowed"},
        {"GET /healthz HTTP/1.0", "HTTP/1.0 200 OK"},
    };
    for (const Page &p : pages) {
        std::string reply = send(std::string(p.request) + "\r\n\r\n");
        EXPECT_EQ(reply.substr(0, reply.find("\r\n")), p.status_line) << p.request;
    }
    // Half a request, then the client stops sending.
    EXPECT_EQ(reply_message(tcp_exchange(port, "GET / HT", true)), "Invalid request");

    Scrape m = scrape(server_);
    EXPECT_EQ(m.status_line, "HTTP/1.0 200 OK");
    EXPECT_EQ(m.content_type, "text/plain; version=0.0.4; charset=utf-8");
    ASSERT_FALSE(m.samples.empty()) << "the parser refused the exposition";
    const std::map<std::string, double> expected = {
        // The API's "Eve" was waited for: one or more answered pages more.
        {requests_key("upload", "accepted"), 5},   {requests_key("upload", "recorded"), 1},
        {requests_key("upload", "wrong_password"), 1}, {requests_key("upload", "against_rules"), 1},
        {requests_key("upload", "bad_checksum"), 1}, {requests_key("page", "not_found"), 1},
        {requests_key("page", "bad_request"), 1},  {requests_key("other", "not_found"), 1},
        {requests_key("other", "wrong_method"), 1}, {requests_key("other", "bad_request"), 1},
        {requests_key("health", "served"), 1},     {requests_key("metrics", "served"), 0},
    };
    double total = 0, pages_served = m.at(requests_key("page", "served"));
    EXPECT_GE(pages_served, 4);
    for (const auto &sample : m.samples) {
        if (sample.first.rfind("kelvadrome_scores_requests_total{", 0) != 0)
            continue;
        total += sample.second;
        auto want = expected.find(sample.first);
        if (sample.first != requests_key("page", "served")) {
            EXPECT_EQ(sample.second, want == expected.end() ? 0 : want->second) << sample.first;
        }
    }
    for (const auto &want : expected)
        EXPECT_NE(m.at(want.first), -1) << want.first << " is not listed";
    // Nine uploads, eight requests of the table, the half one, and the
    // pages beyond the table's three.
    EXPECT_EQ(total, 9 + 8 + 1 + (pages_served - 3));
    // The scrape's own connection is counted as it arrives, its request once answered.
    EXPECT_EQ(m.at("kelvadrome_scores_connections_total{}"), total + 1);
    EXPECT_EQ(m.at("kelvadrome_scores_request_duration_seconds_count{kind=upload}"), 9);
    EXPECT_EQ(m.at("kelvadrome_scores_request_duration_seconds_bucket{kind=upload,le=+Inf}"), 9);
    EXPECT_EQ(m.at("kelvadrome_scores_request_duration_seconds_count{kind=page}"), pages_served + 2);
    EXPECT_GT(m.at("kelvadrome_scores_request_duration_seconds_sum{kind=upload}"), 0);
    EXPECT_LE(m.at("kelvadrome_scores_request_duration_seconds_bucket{kind=upload,le=0.005}"),
              m.at("kelvadrome_scores_request_duration_seconds_bucket{kind=upload,le=10}"));
    EXPECT_EQ(m.families["family kelvadrome_scores_requests"], "counter");
    EXPECT_EQ(m.families["family kelvadrome_scores_request_duration_seconds"], "histogram");
    EXPECT_EQ(m.at("kelvadrome_scores_open_connections{}"), 1);  // the scrape
    EXPECT_EQ(m.at("kelvadrome_scores_open_connections_largest_per_address{}"), 1);
    EXPECT_EQ(m.at("kelvadrome_scores_database_queue_depth{}"), 0);
    EXPECT_EQ(m.at("kelvadrome_scores_hash_queue_depth{}"), 0);
    EXPECT_GE(m.at("kelvadrome_scores_leaderboard_age_seconds{}"), 0);
    EXPECT_LE(m.at("kelvadrome_scores_leaderboard_age_seconds{}"), 5);
    EXPECT_EQ(m.at("kelvadrome_scores_database_reachable{}"), 1);
    double now = double(time(nullptr));
    EXPECT_GT(m.at("process_start_time_seconds{}"), now - 120);
    EXPECT_LE(m.at("process_start_time_seconds{}"), now);
    EXPECT_GT(m.at("process_resident_memory_bytes{}"), 1e6);
    EXPECT_GE(m.at("process_open_fds{}"), 4);
    EXPECT_GT(m.at("process_cpu_seconds_total{}"), 0);

    // A second look counts the first.
    EXPECT_EQ(scrape(server_).at(requests_key("metrics", "served")), 1);
}

// Only the addresses in --metrics-from may read the metrics, the PROXY
// header's behind a balancer; to anyone else the path is not there.
TEST_F(Metrics, OnlyForTheAddressesAllowed)
{
    ASSERT_TRUE(score_server_start(server_, KV_SERVER_BINARY,
                                   {"--proxy-protocol", "--metrics-from", "198.51.100.0/24,2001:db8::/32,192.0.2.9"}));
    struct Case {
        const char *header, *status_line;
    };
    const Case cases[] = {
        {"PROXY TCP4 198.51.100.7 127.0.0.1 40000 80\r\n", "HTTP/1.0 200 OK"},
        {"PROXY TCP4 198.51.101.7 127.0.0.1 40000 80\r\n", "HTTP/1.0 404 Not Found"},
        {"PROXY TCP4 192.0.2.9 127.0.0.1 40000 80\r\n", "HTTP/1.0 200 OK"},
        {"PROXY TCP4 192.0.2.10 127.0.0.1 40000 80\r\n", "HTTP/1.0 404 Not Found"},
        {"PROXY TCP6 2001:db8::5 ::1 40000 80\r\n", "HTTP/1.0 200 OK"},
        {"PROXY TCP6 2001:db9::5 ::1 40000 80\r\n", "HTTP/1.0 404 Not Found"},
        {"PROXY TCP4 127.0.0.1 127.0.0.1 40000 80\r\n", "HTTP/1.0 404 Not Found"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scrape(server_, c.header).status_line, c.status_line) << c.header;
    Scrape m = scrape(server_, cases[0].header);
    EXPECT_EQ(m.at(requests_key("metrics", "served")), 3);  // this look not yet
    EXPECT_EQ(m.at(requests_key("metrics", "not_found")), 4);
    score_server_stop(server_);
    score_server_remove_dir(server_);

    // By default, this host alone.
    ASSERT_TRUE(score_server_start(server_, KV_SERVER_BINARY));
    EXPECT_EQ(scrape(server_).status_line, "HTTP/1.0 200 OK");
    int fd = loopback_connect(server_.port, "127.0.0.2");
    ASSERT_GE(fd, 0);
    close(fd);
    std::string from_other = tcp_exchange(server_.port, "GET /metrics HTTP/1.0\r\n\r\n", false, 10000, "127.0.0.2");
    EXPECT_EQ(from_other.substr(0, from_other.find("\r\n")), "HTTP/1.0 200 OK");  // 127.0.0.0/8 is this host
}

// The server's request lines, those of the log (standard error) that are
// not its own messages.
std::vector<std::string> request_lines(const ScoreServer &s)
{
    std::istringstream log(score_server_read_file(s.dir + "/server.err"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        if (line.rfind("kelvadrome-scores:", 0) != 0)
            lines.push_back(line);
    return lines;
}

// A line per request: time, the player's address (the PROXY header's),
// kind, outcome, duration and what the player was told; as text, or as the
// same fields in one JSON object a line.
TEST(RequestLog, OneLinePerRequestAsTextOrJson)
{
    const std::string player = "PROXY TCP4 198.51.100.7 127.0.0.1 40000 80\r\n";
    ScoreServer text;
    StopAtExit stop_text{text};
    ASSERT_TRUE(score_server_start(text, KV_SERVER_BINARY, {"--proxy-protocol"}));
    auto upload = [&](ScoreServer &s, const ScoreFields &f) {
        return reply_message(tcp_exchange(s.port, player + game_request(s.port, f)));
    };
    ASSERT_EQ(upload(text, score_fields("Ann \"A\"", "pw", 2, 100, 1, 0, 1000)), "Score accepted: rank 1 of 1 in Arcade");
    tcp_exchange(text.port, player + "GET /arcade HTTP/1.0\r\n\r\n");
    tcp_exchange(text.port, "GET / HTTP/1.0\r\n\r\n");  // no PROXY header
    score_server_stop(text);
    std::vector<std::string> lines = request_lines(text);
    ASSERT_EQ(lines.size(), 3u) << score_server_read_file(text.dir + "/server.err");
    const char *const patterns[] = {
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z 198\.51\.100\.7 upload accepted \d+\.\d{3}s "Ann \\"A\\"" mode 2 score 100: Score accepted: rank 1 of 1 in Arcade)",
        R"(\S+Z 198\.51\.100\.7 page served \d+\.\d{3}s GET /arcade)",
        R"(\S+Z 127\.0\.0\.1 other no_proxy_header \d+\.\d{3}s no PROXY header: closed unanswered)",
    };
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i]))) << lines[i];

    ScoreServer json;
    StopAtExit stop_json{json};
    ASSERT_TRUE(score_server_start(json, KV_SERVER_BINARY, {"--proxy-protocol", "--log-format", "json"}));
    ASSERT_EQ(upload(json, score_fields("Ann \"A\"", "pw", 2, 100, 1, 0, 1000)), "Score accepted: rank 1 of 1 in Arcade");
    EXPECT_EQ(upload(json, score_fields("Ann \"A\"", "no", 2, 200, 2, 0, 1000)), "Wrong password for this name");
    tcp_exchange(json.port, player + "GET /arcade HTTP/1.0\r\n\r\n");
    score_server_stop(json);
    std::string file = json.dir + "/requests.json";
    std::string joined;
    for (const std::string &line : request_lines(json))
        joined += line + "\n";
    FILE *out = fopen(file.c_str(), "w");
    fwrite(joined.data(), 1, joined.size(), out);
    fclose(out);
    // Read back by Python's own JSON reader, one object a line.
    std::string fields = command_output(
        "/usr/bin/python3 -c 'import json, sys, datetime\n"
        "for line in sys.stdin:\n"
        "    o = json.loads(line)\n"
        "    datetime.datetime.strptime(o[\"time\"], \"%Y-%m-%dT%H:%M:%S.%fZ\")\n"
        "    assert isinstance(o[\"duration_s\"], float) and o[\"duration_s\"] >= 0\n"
        "    print(o[\"address\"], o[\"kind\"], o[\"outcome\"], o[\"status\"], o.get(\"name\"), o.get(\"score\"), o[\"message\"])\n"
        "' <'" + file + "'");
    EXPECT_EQ(fields,
              "198.51.100.7 upload accepted 200 Ann \"A\" 100 Score accepted: rank 1 of 1 in Arcade\n"
              "198.51.100.7 upload wrong_password 403 Ann \"A\" 200 Wrong password for this name\n"
              "198.51.100.7 page served 200 None None GET /arcade")
        << joined;
}

}  // namespace
