// Several score servers on one PostgreSQL database: behind HAProxy with one
// of them killed mid-stream, registering one name from two instances at once,
// the PROXY header the balancer sends, and --copy-db between the engines.
// Every engine is the real one, started here in scratch folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/balancer.h"
#include "tests/server/metrics_reader.h"
#include "tests/server/score_server.h"
#include "tests/replay/scripted_game.h"

namespace {

// Stops a server when a test ends early on a failed assertion, so that no
// server outlives its test.
struct StopAtExit {
    ScoreServer &server;
    ~StopAtExit() { score_server_stop(server); }
};

bool accepted(const std::string &message)
{
    return message.rfind("Score accepted", 0) == 0;
}

std::string submit_to(int port, const ScoreFields &f)
{
    return reply_message(tcp_exchange(port, game_request(port, f)));
}

// Submission i: an Arcade result that follows the rules and whose play time
// makes it unique; names cycle through a few accounts.
ScoreFields arcade_result(int i, int accounts)
{
    std::string name = "Player" + std::to_string(i % accounts);
    int32_t a = i % 500, aa = i % 7;
    return score_fields(name.c_str(), "pw", 2, 100 * a + 800 * aa, a, aa, 600000 + i);
}

// Servers sharing one fresh PostgreSQL database, each in its own folder.
class SharedDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = score_server_make_dir();
        ASSERT_FALSE(dir_.empty());
        uri_ = pg_fresh_database(dir_);
        ASSERT_FALSE(uri_.empty());
    }
    void TearDown() override
    {
        balancer_stop(balancer_);
        for (ScoreServer &s : servers_) {
            score_server_stop(s);
            s.db.clear();  // the database is dropped once, below
            score_server_remove_dir(s);
        }
        pg_drop_database(uri_);
        command_output("rm -rf '" + dir_ + "'");
    }
    void start_servers(int n, const std::vector<std::string> &options)
    {
        for (int i = 0; i < n; ++i) {
            ScoreServer s;
            s.db = uri_;
            ASSERT_TRUE(score_server_start(s, KV_SERVER_BINARY, options)) << "server " << i;
            servers_.push_back(s);
        }
    }

    std::string dir_, uri_;
    std::vector<ScoreServer> servers_;
    Balancer balancer_;
};

TEST_F(SharedDatabase, BalancerCarriesOnWhenAnInstanceIsKilled)
{
    // The eight test clients are all 127.0.0.1 to the servers, unlike players.
    start_servers(2, {"--rate-limit", "0", "--quiet", "--proxy-protocol", "--max-per-address", "0"});
    ASSERT_TRUE(balancer_start(balancer_, dir_, {servers_[0].port, servers_[1].port}));
    const int accounts = 12, total = 600, clients = 8, kill_after = 150;
    // Built here: the request builder keeps its running total in one place.
    std::vector<std::string> requests;
    for (int i = 0; i < total; ++i)
        requests.push_back(game_request(balancer_.port, arcade_result(i, accounts)));
    auto send = [&](int i) { return reply_message(tcp_exchange(balancer_.port, requests[size_t(i)])); };
    for (int i = 0; i < accounts; ++i)  // first uploads hash their passwords
        ASSERT_TRUE(accepted(send(i))) << i;

    std::vector<std::string> first(total), retry(total);
    std::atomic<int> next{accounts}, accepted_count{0};
    std::atomic<bool> killed{false};
    std::atomic<int> killed_at{-1};
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t) {
        threads.emplace_back([&] {
            for (int i; (i = next++) < total;) {
                first[size_t(i)] = send(i);
                if (accepted(first[size_t(i)]) && ++accepted_count == kill_after &&
                    !killed.exchange(true)) {
                    kill(servers_[0].pid, SIGKILL);  // mid-stream, with uploads in flight
                    killed_at = i;
                }
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    ASSERT_TRUE(killed);
    waitpid(servers_[0].pid, nullptr, 0);
    servers_[0].pid = -1;

    // An upload cut off without an answer may or may not have been stored;
    // sent again it is stored once either way.
    int unanswered = 0;
    for (int i = accounts; i < total; ++i) {
        if (accepted(first[size_t(i)]))
            continue;
        ++unanswered;
        EXPECT_EQ(first[size_t(i)], "<none>") << "upload " << i;
        retry[size_t(i)] = send(i);
        EXPECT_TRUE(accepted(retry[size_t(i)]) || retry[size_t(i)].rfind("Score already recorded", 0) == 0)
            << "upload " << i << ": " << retry[size_t(i)];
    }
    printf("%d uploads, %d unanswered when an instance was killed after upload %d\n", total - accounts,
           unanswered, killed_at.load());

    // Every upload is in the database exactly once, the accepted ones first of all.
    std::vector<std::string> rows =
        db_rows(uri_, "SELECT time_ms - 600000, count(*) FROM scores GROUP BY time_ms ORDER BY 1");
    std::map<int, int> copies;
    for (const std::string &row : rows)
        copies[atoi(row.c_str())] = atoi(row.c_str() + row.find('|') + 1);
    EXPECT_EQ(copies.size(), size_t(total));
    for (int i = 0; i < total; ++i)
        EXPECT_EQ(copies[i], 1) << "upload " << i << " answered " << first[size_t(i)];

    // The survivor took over: the last uploads before the retries were all accepted.
    for (int i = total - 50; i < total; ++i)
        EXPECT_TRUE(accepted(first[size_t(i)])) << "upload " << i << ": " << first[size_t(i)];

    // The leaderboard through the balancer is the database's, once the
    // survivor's copy has caught up: within a second on a quiet machine, but
    // the test waits for it however busy the machine is.
    std::vector<std::string> best = db_rows(uri_,
        "SELECT name, score FROM best_scores WHERE mode = 2 ORDER BY score DESC, score_id LIMIT 10");
    ASSERT_EQ(best.size(), 10u);
    // The first of the ten best that the page lacks or shows out of order.
    auto first_amiss = [&](const std::string &page) -> std::string {
        const std::string arcade = page.substr(std::min(page.size(), page.find("<h2>Arcade</h2>")));
        size_t at = 0;
        for (const std::string &row : best) {
            std::string cells = ">" + row.substr(0, row.find('|')) + "</a></td><td class=\"n\">" +
                                row.substr(row.find('|') + 1) + "</td>";
            at = arcade.find(cells, at);
            if (at == std::string::npos)
                return cells;
        }
        return "";
    };
    std::string page, amiss = "no page yet";
    for (int i = 0; i < 150 && !amiss.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        page = tcp_exchange(balancer_.port, "GET / HTTP/1.0\r\n\r\n");
        amiss = first_amiss(page);
    }
    ASSERT_EQ(amiss, "") << "missing or out of order on the page";
    EXPECT_EQ(tcp_exchange(servers_[1].port, "PROXY TCP4 192.0.2.9 127.0.0.1 5000 80\r\nGET / HTTP/1.0\r\n\r\n"),
              page);
}

TEST_F(SharedDatabase, OneNameRegisteredFromTwoInstancesGetsOnePassword)
{
    start_servers(2, {"--rate-limit", "0", "--quiet"});
    // Rounds of simultaneous first uploads of one new name, half of them to
    // each instance with that instance's own password.
    for (int round = 0; round < 4; ++round) {
        std::string name = "Twin" + std::to_string(round);
        const int per_side = 4;
        std::vector<std::string> replies(2 * per_side);
        std::vector<std::string> requests;
        for (int k = 0; k < 2 * per_side; ++k)
            requests.push_back(game_request(servers_[size_t(k % 2)].port,
                score_fields(name.c_str(), k % 2 ? "bbb" : "aaa", 1, 300, 1, 0, 1000 + k)));
        std::vector<std::thread> threads;
        for (int k = 0; k < 2 * per_side; ++k) {
            threads.emplace_back([&, k] {
                replies[size_t(k)] = reply_message(tcp_exchange(servers_[size_t(k % 2)].port, requests[size_t(k)]));
            });
        }
        for (std::thread &t : threads)
            t.join();
        std::set<int> winners;
        for (int k = 0; k < 2 * per_side; ++k) {
            if (accepted(replies[size_t(k)]))
                winners.insert(k % 2);
            else
                EXPECT_EQ(replies[size_t(k)], "Wrong password for this name") << name << " " << k;
        }
        EXPECT_EQ(winners.size(), 1u) << name << ": both passwords were accepted";
        EXPECT_EQ(db_rows(uri_, "SELECT count(*) FROM accounts WHERE name = '" + name + "'"),
                  std::vector<std::string>{"1"});
        // Both instances now agree on the winner, from memory or the database.
        int winner = *winners.begin();
        for (int side = 0; side < 2; ++side) {
            EXPECT_TRUE(accepted(submit_to(servers_[size_t(side)].port,
                score_fields(name.c_str(), winner ? "bbb" : "aaa", 1, 600, 2, 0, 5000 + side))));
            EXPECT_EQ(submit_to(servers_[size_t(side)].port,
                score_fields(name.c_str(), winner ? "aaa" : "bbb", 1, 600, 2, 0, 6000 + side)),
                "Wrong password for this name");
        }
    }
}

TEST_F(SharedDatabase, RanksAndDuplicatesHoldAcrossInstances)
{
    start_servers(2, {"--rate-limit", "0", "--quiet"});
    int a = servers_[0].port, b = servers_[1].port;
    EXPECT_EQ(submit_to(a, score_fields("Ann", "pw", 2, 500, 5, 0, 1000)), "Score accepted: rank 1 of 1 in Arcade");
    EXPECT_EQ(submit_to(b, score_fields("Bob", "pw", 2, 900, 1, 1, 1000)), "Score accepted: rank 1 of 2 in Arcade");
    EXPECT_EQ(submit_to(a, score_fields("Ann", "pw", 2, 300, 3, 0, 1000)), "Score accepted: rank 3 of 3 in Arcade");
    EXPECT_EQ(submit_to(b, score_fields("Ann", "pw", 2, 300, 3, 0, 1000)), "Score already recorded: rank 3 of 3 in Arcade");
    EXPECT_EQ(db_count(uri_, "scores"), 3);
    // Names travel into the database inside array literals too.
    const char odd[] = "Q\"u{o,t}e\\";
    EXPECT_EQ(submit_to(b, score_fields(odd, "pw", 2, 100, 1, 0, 1000)), "Score accepted: rank 4 of 4 in Arcade");
    EXPECT_EQ(db_rows(uri_, "SELECT name, score FROM best_scores ORDER BY score DESC"),
              (std::vector<std::string>{"Bob|900", "Ann|500", std::string(odd) + "|100"}));
    // A page served by either instance shows what the other stored. A page
    // may lag the database by up to a second, so wait for Bob's score: any
    // copy that holds it holds Ann's, committed before it.
    for (int port : {a, b}) {
        std::string page = http_get_until(port, "/", ">Bob</a></td><td class=\"n\">900</td>");
        EXPECT_NE(page.find(">Bob</a></td><td class=\"n\">900</td>"), std::string::npos) << port;
        EXPECT_NE(page.find(">Ann</a></td><td class=\"n\">500</td>"), std::string::npos) << port;
    }
}

// Behind a balancer the replay may reach another instance than its score:
// that one checks the password afresh and marks the shared row.
TEST_F(SharedDatabase, AReplayProvesItsScoreOnAnyInstance)
{
    auto recorder = std::make_unique<ReplayRecorder>();
    const PlayedGame g = play_scripted_game({2, 5, 600}, recorder.get());
    ASSERT_TRUE(g.finished);
    const ReplayResult &r = g.result;
    start_servers(2, {"--rate-limit", "0", "--quiet"});
    int a = servers_[0].port, b = servers_[1].port;
    ASSERT_TRUE(accepted(submit_to(a, score_fields("Ann", "pw", r.mode, r.score, r.counter_a,
                                                   r.counter_aa, int32_t(r.time_ms)))));
    EXPECT_EQ(reply_message(tcp_exchange(b, replay_request(b, "Ann", "wrong", g.file))),
              "Wrong password for this name");
    EXPECT_EQ(reply_message(tcp_exchange(b, replay_request(b, "Ann", "pw", g.file))),
              "Replay verified: score proven");
    EXPECT_EQ(reply_message(tcp_exchange(a, replay_request(a, "Ann", "pw", g.file))),
              "Score already verified");
    EXPECT_EQ(db_rows(uri_, "SELECT name, verified FROM scores"), std::vector<std::string>{"Ann|1"});
    std::string json = http_get_until(a, "/api/leaderboard?mode=2", "\"verified\": true");
    EXPECT_NE(json.find("\"name\": \"Ann\", \"score\": " + std::to_string(r.score)), std::string::npos) << json;
}

// Behind the balancer the player's address comes from the PROXY header; a
// connection without one did not come through the balancer and is dropped.
TEST_F(SharedDatabase, ProxyHeaderGivesThePlayersAddress)
{
    start_servers(1, {"--rate-limit", "2", "--proxy-protocol"});
    int port = servers_[0].port;
    auto via = [&](const std::string &header, const ScoreFields &f) {
        return reply_message(tcp_exchange(port, header + game_request(port, f)));
    };
    struct Case {
        const char *what;
        std::string header;
        const char *message;
    };
    const Case cases[] = {
        {"tcp4", "PROXY TCP4 198.51.100.7 127.0.0.1 40000 8080\r\n", "Score accepted: rank 1 of 1 in Arcade"},
        {"tcp6", "PROXY TCP6 2001:db8:0:0::1 ::1 40000 8080\r\n", "Score accepted: rank 1 of 2 in Arcade"},
        {"unknown", "PROXY UNKNOWN\r\n", "Score accepted: rank 1 of 3 in Arcade"},
        {"no header", "", "<none>"},
        {"bad address", "PROXY TCP4 198.51.100.300 127.0.0.1 1 2\r\n", "<none>"},
        {"bad port", "PROXY TCP4 198.51.100.7 127.0.0.1 99999 2\r\n", "<none>"},
        {"no cr", "PROXY TCP4 198.51.100.7 127.0.0.1 1 2\n", "<none>"},
        {"too long", "PROXY TCP4 " + std::string(120, '1') + "\r\n", "<none>"},
    };
    int32_t score = 100;
    for (const Case &c : cases) {
        // A name per case: the allowance is per account as well as per address.
        std::string name = "Pat" + std::to_string(score);
        EXPECT_EQ(via(c.header, score_fields(name.c_str(), "pw", 2, score, score / 100, 0, 1)), c.message) << c.what;
        score += 100;
    }
    EXPECT_EQ(db_rows(uri_, "SELECT address FROM scores ORDER BY id"),
              (std::vector<std::string>{"198.51.100.7", "2001:db8::1", "127.0.0.1"}));
    // The rate limit counts each player's own address.
    std::string player = "PROXY TCP4 203.0.113.5 127.0.0.1 40000 8080\r\n";
    EXPECT_TRUE(accepted(via(player, score_fields("Pia", "pw", 2, 5000, 50, 0, 60000))));
    EXPECT_TRUE(accepted(via(player, score_fields("Pol", "pw", 2, 5100, 51, 0, 60000))));
    EXPECT_EQ(via(player, score_fields("Pim", "pw", 2, 5200, 52, 0, 60000)), "Too many submissions, please wait a minute");
    EXPECT_TRUE(accepted(via("PROXY TCP4 203.0.113.6 127.0.0.1 40000 8080\r\n",
                             score_fields("Pim", "pw", 2, 5300, 53, 0, 60000))));
    EXPECT_TRUE(score_server_alive(servers_[0]));
}

// Runs --copy-db; out gets what it printed (kept in dir).
int run_copy(const std::string &dir, const std::string &from, const std::string &to, std::string *out)
{
    std::string log = dir + "/copy.log";
    std::string command = std::string(KV_SERVER_BINARY) + " --copy-db '" + from + "' '" + to + "' >'" +
                          log + "' 2>&1";
    int status = system(command.c_str());
    *out = score_server_read_file(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char SCORE_COLUMNS[] =
    "SELECT name, mode, score, counter_a, counter_aa, time_ms, version, address, submitted_at "
    "FROM scores ORDER BY id";
const char ACCOUNT_COLUMNS[] = "SELECT name, password_hash, created_at FROM accounts ORDER BY name";

// A kept replay as each engine reads it, bytes as hex.
std::vector<std::string> kept_replays(const std::string &db)
{
    return db_rows(db, std::string("SELECT id, name, mode, score, kept_at, ") +
                           (is_postgres_uri(db) ? "upper(encode(bytes, 'hex'))" : "hex(bytes)") +
                           " FROM replays ORDER BY id");
}

// Accounts, scores and kept replays go from SQLite to PostgreSQL and back
// unchanged, a second run adds nothing, and players keep their passwords,
// places and replay links.
TEST_F(SharedDatabase, CopyBetweenEnginesBothWaysIsSafeToRepeat)
{
    ScoreServer lite;
    StopAtExit stop_lite{lite};
    ASSERT_TRUE(score_server_start(lite, KV_SERVER_BINARY, {"--rate-limit", "0", "--quiet"}));
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(accepted(submit_to(lite.port, arcade_result(i, 5)))) << i;
    auto recorder = std::make_unique<ReplayRecorder>();
    PlayedGame game = play_scripted_game({1, 8, 700}, recorder.get());
    ASSERT_TRUE(game.finished);
    const ReplayResult &r = game.result;
    ASSERT_TRUE(accepted(submit_to(lite.port, score_fields("Rea", "pw", r.mode, r.score, r.counter_a,
                                                           r.counter_aa, int32_t(r.time_ms)))));
    ASSERT_EQ(reply_message(tcp_exchange(lite.port, replay_request(lite.port, "Rea", "pw", game.file))),
              "Replay verified: score proven");
    ASSERT_TRUE(accepted(submit_to(lite.port, score_fields("Quo'te", "pw", 0, 400, 0, 0, 9000))));
    // The page is a copy that follows the database within a second.
    std::string lite_page = http_get_until(lite.port, "/", "Quo&#39;te");
    ASSERT_EQ(score_server_stop(lite), 0);
    std::string lite_db = lite.db;
    if (is_postgres_uri(lite_db)) {  // the fixture's engine is PostgreSQL: make a SQLite source
        lite_db = dir_ + "/source.db";
        std::string out;
        ASSERT_EQ(run_copy(dir_, lite.db, lite_db, &out), 0) << out;
    }

    std::string out;
    ASSERT_EQ(run_copy(dir_, lite_db, uri_, &out), 0) << out;
    EXPECT_NE(out.find("copied 7 accounts, 32 scores and 1 replay from"), std::string::npos) << out;
    ASSERT_EQ(run_copy(dir_, lite_db, uri_, &out), 0) << out;
    EXPECT_NE(out.find("copied 0 accounts, 0 scores and 0 replays"), std::string::npos) << out;
    EXPECT_NE(out.find("7 accounts, 32 scores and 1 replay were already there"), std::string::npos) << out;
    EXPECT_EQ(db_rows(uri_, SCORE_COLUMNS), db_rows(lite_db, SCORE_COLUMNS));
    EXPECT_EQ(db_rows(uri_, ACCOUNT_COLUMNS), db_rows(lite_db, ACCOUNT_COLUMNS));
    ASSERT_EQ(kept_replays(uri_).size(), 1u);
    EXPECT_EQ(kept_replays(uri_), kept_replays(lite_db));
    EXPECT_EQ(db_rows(uri_, "SELECT name, mode, score FROM best_scores ORDER BY mode, score DESC, name"),
              db_rows(lite_db, "SELECT name, mode, score FROM best_scores ORDER BY mode, score DESC, name"));

    // Served from PostgreSQL: same page, same passwords, same ranks, also
    // when the database predates the per-score counts and has them filled.
    ASSERT_TRUE(pg_execute(uri_, "DROP TABLE score_counts; UPDATE schema_version SET version = 2"));
    start_servers(1, {"--rate-limit", "0", "--quiet"});
    int port = servers_[0].port;
    EXPECT_EQ(tcp_exchange(port, "GET / HTTP/1.0\r\n\r\n"), lite_page);
    EXPECT_EQ(submit_to(port, score_fields("Player1", "nope", 2, 100, 1, 0, 1)), "Wrong password for this name");
    // 29 of the 30 copied Arcade results are better than 100.
    EXPECT_EQ(submit_to(port, score_fields("Player1", "pw", 2, 100, 1, 0, 1)), "Score accepted: rank 30 of 31 in Arcade");
    std::string id = kept_replays(uri_)[0].substr(0, 16);
    std::string download = tcp_exchange(port, "GET /replays/" + id + ".kvr HTTP/1.0\r\n\r\n");
    EXPECT_EQ(download.substr(download.find("\r\n\r\n") + 4), std::string(game.file.begin(), game.file.end()));
    score_server_stop(servers_[0]);

    // And back into a new SQLite file.
    std::string back = dir_ + "/back.db";
    ASSERT_EQ(run_copy(dir_, uri_, back, &out), 0) << out;
    EXPECT_NE(out.find("copied 7 accounts, 33 scores and 1 replay from"), std::string::npos) << out;
    EXPECT_EQ(db_rows(back, SCORE_COLUMNS), db_rows(uri_, SCORE_COLUMNS));
    EXPECT_EQ(db_rows(back, ACCOUNT_COLUMNS), db_rows(uri_, ACCOUNT_COLUMNS));
    EXPECT_EQ(kept_replays(back), kept_replays(uri_));
    score_server_remove_dir(lite);
}

TEST_F(SharedDatabase, CopyRefusesWhatItCannotDoSafely)
{
    // A name taken in the destination by someone else keeps its owner, and
    // the source player's scores are left out rather than given to them.
    std::string source = dir_ + "/source.db", out;
    {
        ScoreServer lite;
        StopAtExit stop_lite{lite};
        lite.dir = score_server_make_dir();
        lite.db = source;
        ASSERT_TRUE(score_server_start(lite, KV_SERVER_BINARY, {"--rate-limit", "0", "--quiet"}, 0, true));
        ASSERT_TRUE(accepted(submit_to(lite.port, score_fields("Same", "one", 2, 100, 1, 0, 1))));
        ASSERT_TRUE(accepted(submit_to(lite.port, score_fields("Other", "pw", 2, 200, 2, 0, 1))));
        score_server_stop(lite);
        lite.db.clear();
        score_server_remove_dir(lite);
    }
    start_servers(1, {"--rate-limit", "0", "--quiet"});
    ASSERT_TRUE(accepted(submit_to(servers_[0].port, score_fields("Same", "two", 2, 300, 3, 0, 1))));
    EXPECT_EQ(run_copy(dir_, source, uri_, &out), 1) << out;
    EXPECT_NE(out.find("account \"Same\" exists in the destination with another password"), std::string::npos) << out;
    EXPECT_EQ(db_rows(uri_, "SELECT name, score FROM scores ORDER BY id"),
              (std::vector<std::string>{"Same|300", "Other|200"}));

    struct Case {
        const char *what;
        std::string from, to;
        int status;
        const char *says;
    };
    const Case cases[] = {
        {"missing source", dir_ + "/missing.db", uri_, 1, "no database at"},
        {"same engine", source, dir_ + "/other.db", 2, "copies between SQLite and PostgreSQL"},
        {"no server", source, "postgresql://kv:secret@127.0.0.1:1/none", 1, "cannot connect to postgresql://kv@127.0.0.1:1/none"},
        {"no server, password as a parameter", source, "postgresql://kv@127.0.0.1:1/none?sslmode=disable&password=secret", 1,
         "cannot connect to postgresql://kv@127.0.0.1:1/none?sslmode=disable&password=..."},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run_copy(dir_, c.from, c.to, &out), c.status) << c.what;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.what << ": " << out;
        EXPECT_EQ(out.find("secret"), std::string::npos) << c.what << ": " << out;
    }
    EXPECT_NE(access((dir_ + "/missing.db").c_str(), F_OK), 0);
}

}  // namespace

namespace {

// The deployment files the README and the manual page point at: HAProxy and
// systemd accept them as written.
TEST(DeploymentFiles, BalancerConfigAndInstanceUnitAreValid)
{
    std::string dir = score_server_make_dir();
    std::string deploy = std::string(KV_SOURCE_DIR) + "/docs/deploy";
    std::string out = command_output("haproxy -c -f '" + deploy + "/haproxy.cfg' 2>&1 && echo valid");
    EXPECT_NE(out.find("valid"), std::string::npos) << out;

    std::string unit = score_server_read_file(deploy + "/kelvadrome-scores@.service.in");
    size_t at = unit.find("@KV_SERVER_EXEC@");
    ASSERT_NE(at, std::string::npos);
    unit.replace(at, strlen("@KV_SERVER_EXEC@"), KV_SERVER_BINARY);
    std::ofstream(dir + "/kelvadrome-scores@8081.service") << unit;
    out = command_output("systemd-analyze --man=no verify '" + dir + "/kelvadrome-scores@8081.service' 2>&1; echo status $?");
    EXPECT_EQ(out, "status 0");
    command_output("rm -rf '" + dir + "'");
}

}  // namespace

namespace {

// A database restarted under a running server (an upgrade, a failover) costs
// no upload: the server connects again and goes on.
TEST(DatabaseRestart, ServerConnectsAgainAndGoesOn)
{
    ScoreServer s;
    s.dir = score_server_make_dir();
    std::string state = s.dir + "/pg";
    std::string admin = pg_cluster_start(state);
    struct StopCluster {
        std::string state;
        ~StopCluster() { pg_cluster_stop(state); }
    } stop_cluster{state};
    StopAtExit stop_server{s};
    ASSERT_FALSE(admin.empty());
    s.db = admin;
    ASSERT_TRUE(score_server_start(s, KV_SERVER_BINARY, {"--rate-limit", "0"}, 0, true));
    EXPECT_EQ(submit_to(s.port, score_fields("Rey", "pw", 2, 100, 1, 0, 1000)), "Score accepted: rank 1 of 1 in Arcade");
    command_output("'" KV_PG_SCRATCH "' restart '" + state + "'");
    EXPECT_EQ(submit_to(s.port, score_fields("Rey", "pw", 2, 200, 2, 0, 1000)), "Score accepted: rank 1 of 2 in Arcade");
    EXPECT_EQ(submit_to(s.port, score_fields("Sam", "pw", 2, 300, 3, 0, 1000)), "Score accepted: rank 1 of 3 in Arcade");
    EXPECT_EQ(db_count(s.db, "scores"), 3);
    EXPECT_EQ(score_server_stop(s), 0);
    EXPECT_NE(score_server_read_file(s.dir + "/server.err").find("database connection made again"), std::string::npos);
    s.db.clear();
    // The cluster's state lives in the folder about to go; stopped after it,
    // the cluster would be left running with nothing naming it.
    pg_cluster_stop(state);
    score_server_remove_dir(s);
}

}  // namespace

namespace {

// A scratch cluster of the test's own, which the test may stop and start.
struct OwnCluster {
    std::string state, uri;
    OwnCluster() = default;
    void start(const std::string &dir)
    {
        state = dir + "/pg";
        uri = pg_cluster_start(state);
    }
    ~OwnCluster()
    {
        if (!state.empty())
            pg_cluster_stop(state);
    }
    void halt() { command_output("'" KV_PG_SCRATCH "' halt '" + state + "' && echo ok"); }
    void resume() { command_output("'" KV_PG_SCRATCH "' resume '" + state + "' && echo ok"); }
};

bool busy(const std::string &message)
{
    return message == "Server busy, try again";
}

// The PROXY header of a balancer passing on player n's connection.
std::string from_player(int n)
{
    return "PROXY TCP4 198.51.100." + std::to_string(1 + n % 200) + " 127.0.0.1 40000 80\r\n";
}

// "503 database unreachable: ..." and the like: the status and the reason.
std::string health_of(int port)
{
    std::string answer = tcp_exchange(port, from_player(0) + "GET /healthz HTTP/1.0\r\n\r\n");
    size_t status = answer.find(' ') + 1;
    return answer.substr(status, 4) + answer.substr(answer.find("\r\n\r\n") + 4);
}

// Uploads from several clients at once, each a new result, until stopped;
// every answer is kept with the phase of the test it came in. Each client
// sends about a hundred a second, like a busy evening rather than a flood.
struct UploadStream {
    int port = 0, first = 0, accounts = 0;
    std::vector<std::string> requests;
    std::vector<std::string> answers;
    std::vector<int> phases;
    std::vector<double> seconds;
    std::atomic<int> next{0}, phase{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    mutable std::mutex results_lock;  // answers, phases and seconds, while clients run

    UploadStream(int to, int first_upload, int capacity, int account_count)
        : port(to), first(first_upload), accounts(account_count), requests(size_t(capacity)),
          answers(size_t(capacity)), phases(size_t(capacity)), seconds(size_t(capacity))
    {
    }
    ~UploadStream() { finish(); }
    void start(int client_count)
    {
        for (int t = 0; t < client_count; ++t)
            clients.emplace_back([this] {
                for (int i; !stop && (i = next++) < int(requests.size());) {
                    std::string request = from_player(i) + game_request(port, arcade_result(first + i, accounts));
                    auto sent = std::chrono::steady_clock::now();
                    int sent_in = phase;
                    std::string answer = reply_message(tcp_exchange(port, request));
                    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
                    {
                        std::lock_guard<std::mutex> hold(results_lock);
                        requests[size_t(i)] = request;
                        phases[size_t(i)] = sent_in;
                        answers[size_t(i)] = answer;
                        seconds[size_t(i)] = took;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // pacing, not waiting
                }
            });
    }
    int sent() const { return std::min(next.load(), int(requests.size())); }
    void finish()
    {
        stop = true;
        for (std::thread &t : clients)
            t.join();
        clients.clear();
    }
    // Answers of a phase matching what, as far as the stream has gone.
    int count(int in_phase, bool (*what)(const std::string &)) const
    {
        std::lock_guard<std::mutex> hold(results_lock);
        int n = 0;
        for (int i = 0; i < sent(); ++i)
            n += phases[size_t(i)] == in_phase && what(answers[size_t(i)]);
        return n;
    }
};

// Waits for a condition checked every 50 ms; false after timeout_s.
template <typename Check>
bool wait_for(Check check, double timeout_s)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    while (!check()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// One instance on its own scratch cluster behind the balancer, for the
// tests that take the database away from under it.
class DatabaseOutage : public ::testing::Test {
protected:
    void SetUp() override
    {
        s.dir = score_server_make_dir();
        cluster.start(s.dir);
        ASSERT_FALSE(cluster.uri.empty());
        s.db = cluster.uri;
        ASSERT_TRUE(score_server_start(s, KV_SERVER_BINARY,
                                       {"--rate-limit", "0", "--proxy-protocol"}, 0, true));
        ASSERT_TRUE(balancer_start(balancer, s.dir, {s.port}));
    }
    void TearDown() override
    {
        balancer_stop(balancer);
        score_server_stop(s);
    }
    bool balancer_says(const char *status)
    {
        return wait_for([&] { return balancer_server_status(s.dir, 1) == status; }, 20);
    }

    ScoreServer s;
    OwnCluster cluster;  // stopped after the server, as members go last
    Balancer balancer;
};

// The database stops under a stream of uploads and comes back: meanwhile
// players are told to try again, within the game's own deadline, the pages
// keep the last scores, marked with their age, and the health check takes
// the instance out of the balancer; afterwards uploads are accepted again
// and every acknowledged one is stored exactly once.
TEST_F(DatabaseOutage, UploadsAreToldToTryAgainAndNothingIsLost)
{
    const int accounts = 6;
    for (int i = 0; i < accounts; ++i)  // names known before the outage
        ASSERT_TRUE(accepted(reply_message(tcp_exchange(s.port, from_player(i) + game_request(s.port, arcade_result(i, accounts))))))
            << i;
    EXPECT_EQ(health_of(s.port), "200 ok\n");
    EXPECT_TRUE(balancer_says("UP")) << balancer_server_status(s.dir, 1);

    UploadStream stream(s.port, accounts, 40000, accounts);
    stream.start(4);
    ASSERT_TRUE(wait_for([&] { return stream.count(0, accepted) >= 40; }, 30));
    stream.phase = 1;
    cluster.halt();
    stream.phase = 2;
    ASSERT_TRUE(wait_for([&] { return stream.count(2, busy) >= 40; }, 30)) << "no busy answers";
    std::string health = health_of(s.port);
    EXPECT_EQ(health.rfind("503 database unreachable: ", 0), 0u) << health;
    EXPECT_EQ(std::count(health.begin(), health.end(), '\n'), 1) << health;
    EXPECT_TRUE(balancer_says("DOWN")) << balancer_server_status(s.dir, 1);
    // A name never seen cannot be checked either.
    EXPECT_EQ(reply_message(tcp_exchange(s.port, from_player(7) + game_request(s.port, score_fields("Newcomer", "pw", 2, 100, 1, 0, 1)))),
              "Server busy, try again");
    auto page_until = [&](const std::string &path, const std::string &want) {
        std::string page;
        wait_for([&] { return (page = tcp_exchange(s.port, from_player(9) + "GET " + path + " HTTP/1.0\r\n\r\n")).find(want) != std::string::npos; }, 15);
        return page;
    };
    std::string page = page_until("/", "class=\"stale\"");
    EXPECT_NE(page.find("These are the scores as of "), std::string::npos) << page;
    EXPECT_NE(page.find(">Player1</a>"), std::string::npos) << page;
    std::string json = page_until("/api/leaderboard?mode=2", "\"age_seconds\": ");
    EXPECT_NE(json.find("\"name\": \"Player1\""), std::string::npos) << json;
    EXPECT_EQ(json.find("\"age_seconds\": 0}"), std::string::npos) << json;
    // A replay cannot be looked up: try again, rather than "no such replay".
    std::string download = page_until("/replays/0123456789abcdef.kvr", "HTTP/1.0 ");
    EXPECT_EQ(download.substr(0, 12), "HTTP/1.0 503") << download;
    Scrape during = scrape(s, "PROXY TCP4 127.0.0.1 127.0.0.1 40000 80\r\n");
    EXPECT_EQ(during.at("kelvadrome_scores_database_reachable{}"), 0);
    EXPECT_GE(during.at("kelvadrome_scores_leaderboard_age_seconds{}"), 5);
    EXPECT_GE(during.at(requests_key("replay_file", "busy")), 1);
    stream.phase = 3;
    cluster.resume();
    stream.phase = 4;
    auto back = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_for([&] { return stream.count(4, accepted) >= 1; }, 30)) << "uploads not accepted again";
    double resumed_after = std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count();
    ASSERT_TRUE(wait_for([&] { return stream.count(4, accepted) >= 40; }, 30)) << "uploads not accepted again";
    EXPECT_EQ(health_of(s.port), "200 ok\n");
    EXPECT_TRUE(balancer_says("UP")) << balancer_server_status(s.dir, 1);
    stream.finish();
    EXPECT_TRUE(wait_for([&] { return page_until("/", "Player").find("class=\"stale\"") == std::string::npos; }, 10))
        << "the page still says its copy is old";

    // While the database was down every answer said to try again.
    int sent = stream.sent();
    double slowest = 0;
    for (int i = 0; i < sent; ++i) {
        const std::string &a = stream.answers[size_t(i)];
        EXPECT_TRUE(accepted(a) || busy(a)) << "upload " << i << " in phase " << stream.phases[size_t(i)] << ": " << a;
        if (stream.phases[size_t(i)] == 2) {
            EXPECT_TRUE(busy(a)) << "upload " << i << " during the outage: " << a;
            slowest = std::max(slowest, stream.seconds[size_t(i)]);
        }
    }
    printf("%d uploads, %d told busy; slowest answer during the outage %.3f s; "
           "accepted again %.2f s after the database was back\n", sent,
           stream.count(1, busy) + stream.count(2, busy) + stream.count(3, busy) + stream.count(4, busy), slowest,
           resumed_after);

    // Sent again, what was refused is stored; the acknowledged ones are
    // found already there.
    std::vector<std::string> answers(stream.answers.begin(), stream.answers.begin() + sent);
    answers.push_back("Server busy, try again");  // the newcomer's
    for (int i = 0; i < sent; ++i) {
        std::string again = reply_message(tcp_exchange(s.port, stream.requests[size_t(i)]));
        answers.push_back(again);
        if (accepted(stream.answers[size_t(i)])) {
            EXPECT_EQ(again.rfind("Score already recorded", 0), 0u) << "upload " << i << ": " << again;
        } else {
            EXPECT_TRUE(accepted(again) || again.rfind("Score already recorded", 0) == 0) << "upload " << i << ": " << again;
        }
    }
    std::vector<std::string> rows = db_rows(s.db, "SELECT time_ms - 600000, count(*) FROM scores GROUP BY time_ms ORDER BY 1");
    std::map<int, int> copies;
    for (const std::string &row : rows)
        copies[atoi(row.c_str())] = atoi(row.c_str() + row.find('|') + 1);
    EXPECT_EQ(copies.size(), size_t(accounts + sent));
    for (int i = 0; i < accounts + sent; ++i)
        EXPECT_EQ(copies[i], 1) << "upload " << i;

    // The metrics count every upload once, under what it was told.
    std::map<std::string, double> told = {{"accepted", accounts}, {"recorded", 0}, {"busy", 0}};
    for (const std::string &a : answers)
        told[accepted(a) ? "accepted" : busy(a) ? "busy" : a.rfind("Score already recorded", 0) == 0 ? "recorded" : a] += 1;
    Scrape m = scrape(s, "PROXY TCP4 127.0.0.1 127.0.0.1 40000 80\r\n");
    ASSERT_FALSE(m.samples.empty()) << m.status_line;
    double uploads = 0;
    for (const auto &sample : m.samples)
        if (sample.first.rfind("kelvadrome_scores_requests_total{kind=upload,", 0) == 0)
            uploads += sample.second;
    EXPECT_EQ(uploads, double(accounts + 2 * sent + 1));
    for (const auto &t : told)
        EXPECT_EQ(m.at(requests_key("upload", t.first.c_str())), t.second) << t.first;
    EXPECT_EQ(m.at("kelvadrome_scores_request_duration_seconds_count{kind=upload}"), uploads);
    EXPECT_GE(m.at(requests_key("health", "unhealthy")), 1);  // ours, and the balancer's checks
    EXPECT_GE(m.at(requests_key("health", "served")), 3);
    EXPECT_EQ(m.at("kelvadrome_scores_database_reachable{}"), 1);
    EXPECT_EQ(score_server_stop(s), 0);
    s.db.clear();
    pg_cluster_stop(cluster.state);
    score_server_remove_dir(s);
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The PostgreSQL process serving the server's one connection, found from a
// second connection: the only client backend of the database but the asker's.
pid_t server_backend(const std::string &uri)
{
    std::vector<std::string> rows =
        pg_rows(uri, "SELECT pid FROM pg_stat_activity WHERE datname = current_database() "
                     "AND backend_type = 'client backend' AND pid <> pg_backend_pid()");
    return rows.size() == 1 ? pid_t(atoi(rows[0].c_str())) : -1;
}

// A database that hangs rather than goes: its backend stopped, the kernel
// still takes and acknowledges what the server sends, so neither keepalives
// nor the user timeout end the connection; only the answer never comes.
struct FrozenBackend {
    pid_t pid;
    explicit FrozenBackend(pid_t p) : pid(p) { kill(pid, SIGSTOP); }
    ~FrozenBackend() { thaw(); }
    void thaw()
    {
        if (pid > 0)
            kill(pid, SIGCONT);
        pid = -1;
    }
};

// While the database does not answer, the health check says so within its
// second, several checks at once included, and the balancer takes the
// instance out; pages and metrics are still served, an upload is told to try
// again; once the database answers the instance is healthy again, and the
// upload it could not confirm is stored once.
TEST_F(DatabaseOutage, HealthCheckFailsQuicklyWhileTheDatabaseHangs)
{
    auto upload = [&](int player, const ScoreFields &f) {
        return reply_message(tcp_exchange(s.port, from_player(player) + game_request(s.port, f)));
    };
    const int accounts = 3;
    for (int i = 0; i < accounts; ++i)
        ASSERT_TRUE(accepted(upload(i, arcade_result(i, accounts)))) << i;
    auto front_page = [&] { return tcp_exchange(s.port, from_player(2) + "GET / HTTP/1.0\r\n\r\n"); };
    const std::string best = ">Player2</a>";  // the last account, the best score
    ASSERT_TRUE(wait_for([&] { return front_page().find(best) != std::string::npos; }, 10));
    EXPECT_EQ(health_of(s.port), "200 ok\n");
    EXPECT_TRUE(balancer_says("UP")) << balancer_server_status(s.dir, 1);
    pid_t backend = server_backend(s.db);
    ASSERT_GT(backend, 0) << "the server's database connection is not to be found";

    FrozenBackend frozen(backend);
    const std::string late = "503 database did not answer within 1 s\n";
    std::vector<double> health_seconds;
    for (int i = 0; i < 2; ++i) {  // the second finds the first one's round trip still out
        auto asked = std::chrono::steady_clock::now();
        EXPECT_EQ(health_of(s.port), late) << "check " << i;
        health_seconds.push_back(seconds_since(asked));
    }
    std::vector<std::string> together(4);
    std::vector<double> together_seconds(together.size());
    std::vector<std::thread> checkers;
    for (size_t i = 0; i < together.size(); ++i)
        checkers.emplace_back([&, i] {
            auto asked = std::chrono::steady_clock::now();
            together[i] = health_of(s.port);
            together_seconds[i] = seconds_since(asked);
        });
    for (std::thread &t : checkers)
        t.join();
    for (size_t i = 0; i < together.size(); ++i)
        EXPECT_EQ(together[i], late) << "check " << i << " of several at once";
    health_seconds.insert(health_seconds.end(), together_seconds.begin(), together_seconds.end());
    EXPECT_TRUE(balancer_says("DOWN")) << balancer_server_status(s.dir, 1);

    // An upload waits for the database in its queue, then is told to try
    // again; pages and metrics meanwhile come from what the server holds.
    ScoreFields unsure = arcade_result(accounts, accounts);
    std::string upload_answer;
    double upload_seconds = 0;
    std::thread uploader([&] {
        auto sent = std::chrono::steady_clock::now();
        upload_answer = upload(1, unsure);
        upload_seconds = seconds_since(sent);
    });
    const std::string metrics_from = "PROXY TCP4 127.0.0.1 127.0.0.1 40000 80\r\n";
    EXPECT_TRUE(wait_for([&] {
        return scrape(s, metrics_from).at("kelvadrome_scores_database_queue_depth{}") >= 1;
    }, 10)) << "the upload never waited for the database";
    auto asked = std::chrono::steady_clock::now();
    std::string page = front_page();
    double page_seconds = seconds_since(asked);
    EXPECT_EQ(page.substr(0, 15), "HTTP/1.0 200 OK") << page;
    EXPECT_NE(page.find(best), std::string::npos) << page;
    uploader.join();
    EXPECT_EQ(upload_answer, "Server busy, try again");
    Scrape during = scrape(s, metrics_from);
    ASSERT_FALSE(during.samples.empty()) << during.status_line;
    EXPECT_GE(during.at(requests_key("health", "unhealthy")), double(health_seconds.size()));
    EXPECT_GE(during.at(requests_key("upload", "busy")), 1);
    EXPECT_GE(during.at("kelvadrome_scores_leaderboard_age_seconds{}"), 3);

    frozen.thaw();
    auto thawed = std::chrono::steady_clock::now();
    EXPECT_TRUE(wait_for([&] { return health_of(s.port) == "200 ok\n"; }, 20)) << health_of(s.port);
    double healthy_after = seconds_since(thawed);
    EXPECT_TRUE(balancer_says("UP")) << balancer_server_status(s.dir, 1);
    std::string again = upload(1, unsure);
    EXPECT_TRUE(accepted(again) || again.rfind("Score already recorded", 0) == 0) << again;
    EXPECT_EQ(db_rows(s.db, "SELECT count(*) FROM scores WHERE time_ms = " + std::to_string(unsure.time_ms)),
              std::vector<std::string>{"1"});

    // Nor does a stop wait for a database that hangs: it gives up on it
    // once its grace is over and ends cleanly.
    FrozenBackend frozen_again(server_backend(s.db));
    ASSERT_GT(frozen_again.pid, 0);
    EXPECT_EQ(health_of(s.port), late);  // the database thread now waits for it
    auto stopping = std::chrono::steady_clock::now();
    EXPECT_EQ(score_server_stop(s, 30000), 0) << score_server_read_file(s.dir + "/server.err");
    double stop_seconds = seconds_since(stopping);
    frozen_again.thaw();
    EXPECT_NE(score_server_read_file(s.dir + "/server.err").find("giving up on it"), std::string::npos);

    printf("while the database hung: health checks answered 503 in");
    for (double t : health_seconds)
        printf(" %.3f", t);
    printf(" s, the page in %.3f s, the upload told busy in %.3f s, a stop took %.2f s; "
           "healthy again %.2f s after it answered\n",
           page_seconds, upload_seconds, stop_seconds, healthy_after);
    s.db.clear();
    pg_cluster_stop(cluster.state);
    score_server_remove_dir(s);
}

}  // namespace
