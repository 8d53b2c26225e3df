// The real server under abuse and accidents: hosts that hold connections
// open, junk that must not spend anyone's allowance, password guessing,
// signals, a second writer holding the lock, a removed file, a full disk,
// and kill -9 or SIGTERM in the middle of a stream of uploads.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/score_server.h"

namespace {

class Limits : public ::testing::Test {
protected:
    void start(const std::vector<std::string> &options)
    {
        ASSERT_TRUE(score_server_start(server_, KV_SERVER_BINARY, options));
    }
    void TearDown() override
    {
        score_server_stop(server_);
        score_server_remove_dir(server_);
    }
    std::string submit(const ScoreFields &f, const char *source = nullptr)
    {
        return reply_message(tcp_exchange(server_.port, game_request(server_.port, f), false, 10000, source));
    }

    ScoreServer server_;
};

bool accepted(const std::string &message)
{
    return message.rfind("Score accepted", 0) == 0;
}

TEST_F(Limits, OneHostCannotHoldMoreThanAHandfulOfConnections)
{
    start({"--rate-limit", "0"});
    std::vector<int> slow;
    for (int i = 0; i < 8; ++i) {
        int fd = loopback_connect(server_.port, "127.0.0.1");
        ASSERT_GE(fd, 0);
        ASSERT_EQ(send(fd, "G", 1, MSG_NOSIGNAL), 1);
        slow.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // all eight accepted
    EXPECT_EQ(reply_message(tcp_exchange(server_.port, "GET / HTTP/1.0\r\n\r\n", false, 10000, "127.0.0.1")),
              "Too many connections from your address");
    // Another host is served in full while the first holds its eight.
    EXPECT_TRUE(accepted(submit(score_fields("Other", "pw", 2, 100, 1, 0, 5000), "127.0.0.2")));
    EXPECT_NE(tcp_exchange(server_.port, "GET / HTTP/1.0\r\n\r\n", false, 10000, "127.0.0.2").find("<h1>"),
              std::string::npos);
    // The trickling ones are cut off at the request deadline.
    for (int fd : slow) {
        EXPECT_EQ(reply_message(read_until_close(fd, 10000)), "Request timed out");
        close(fd);
    }
}

TEST_F(Limits, OnlySoundSubmissionsSpendTheAllowance)
{
    start({"--rate-limit", "3"});
    std::string good = game_request(server_.port, score_fields("Rita", "pw", 2, 100, 1, 0, 5000));
    std::string bad_digest = good;
    bad_digest[bad_digest.find("&s=") + 3] = '2';
    const std::string junk[] = {
        "GET /score.php?l=x HTTP/1.0\r\n\r\n",
        bad_digest,
        game_request(server_.port, score_fields("Rita", "pw", 2, 2147483600, 21474836, 0, 0)),
        "GET /score.php?" + std::string(100, '%') + " HTTP/1.0\r\n\r\n",
    };
    for (int round = 0; round < 2; ++round)
        for (const std::string &bytes : junk)
            EXPECT_FALSE(accepted(reply_message(tcp_exchange(server_.port, bytes))));
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(accepted(submit(score_fields("Rita", "pw", 2, 100 * i, i, 0, 5000 + i))));
    const char *limited = "Too many submissions, please wait a minute";
    EXPECT_EQ(submit(score_fields("Rita", "pw", 2, 400, 4, 0, 5004)), limited);
    // The account is limited wherever it comes from; the address for any account.
    EXPECT_EQ(submit(score_fields("Rita", "pw", 2, 500, 5, 0, 5005), "127.0.0.2"), limited);
    EXPECT_EQ(submit(score_fields("Sam", "pw", 2, 500, 5, 0, 5005)), limited);
    EXPECT_TRUE(accepted(submit(score_fields("Sam", "pw", 2, 500, 5, 0, 5005), "127.0.0.3")));
}

TEST_F(Limits, WrongPasswordsAreLimitedPerAccount)
{
    start({"--rate-limit", "0"});
    ASSERT_TRUE(accepted(submit(score_fields("Vera", "right", 2, 100, 1, 0, 5000))));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(submit(score_fields("Vera", ("guess" + std::to_string(i)).c_str(), 2, 200, 2, 0, 5000), "127.0.0.4"),
                  "Wrong password for this name");
    EXPECT_EQ(submit(score_fields("Vera", "guess9", 2, 200, 2, 0, 5000), "127.0.0.5"),
              "Too many wrong passwords for this name, please wait a minute");
    // The owner, already proven since start, is not locked out.
    EXPECT_TRUE(accepted(submit(score_fields("Vera", "right", 2, 200, 2, 0, 5000))));
    EXPECT_EQ(db_count(server_.db, "scores"), 2);
}

// Guesses at an account from a stranger's addresses spend those addresses'
// allowances and the account's wrong-password allowance, never the
// allowance its owner uploads with.
TEST_F(Limits, GuessesDoNotSpendTheAccountsAllowance)
{
    start({"--rate-limit", "3"});
    ASSERT_TRUE(accepted(submit(score_fields("Una", "right", 2, 100, 1, 0, 5000))));
    const char *too_many = "Too many submissions, please wait a minute";
    const char *too_many_wrong = "Too many wrong passwords for this name, please wait a minute";
    int wrong = 0, locked = 0;
    for (const char *from : {"127.0.0.6", "127.0.0.7", "127.0.0.8"}) {
        for (int i = 0; i < 3; ++i) {
            std::string message = submit(score_fields("Una", "guess", 2, 200, 2, 0, 5000), from);
            wrong += message == "Wrong password for this name";
            locked += message == too_many_wrong;
        }
    }
    EXPECT_EQ(wrong, 5);
    EXPECT_EQ(locked, 4);
    EXPECT_EQ(submit(score_fields("Una", "guess", 2, 200, 2, 0, 5000), "127.0.0.6"), too_many);
    // The owner has two of three left, wherever they send from.
    EXPECT_TRUE(accepted(submit(score_fields("Una", "right", 2, 200, 2, 0, 5000), "127.0.0.2")));
    EXPECT_TRUE(accepted(submit(score_fields("Una", "right", 2, 300, 3, 0, 5000), "127.0.0.2")));
    EXPECT_EQ(submit(score_fields("Una", "right", 2, 400, 4, 0, 5000), "127.0.0.3"), too_many);
    EXPECT_EQ(db_count(server_.db, "scores"), 3);
}

// Guesses sent all at once get no more full password checks than guesses
// sent one by one: five a minute for an account.
TEST_F(Limits, WrongPasswordsAreLimitedWhenSentAllAtOnce)
{
    start({"--rate-limit", "0"});
    ASSERT_TRUE(accepted(submit(score_fields("Wes", "right", 2, 100, 1, 0, 5000))));
    const int guesses = 40;
    std::vector<std::string> requests, answers(guesses);
    for (int i = 0; i < guesses; ++i)
        requests.push_back(game_request(server_.port, score_fields(
            "Wes", ("guess" + std::to_string(i)).c_str(), 2, 200, 2, 0, 5000)));
    std::vector<std::thread> threads;
    for (int i = 0; i < guesses; ++i) {
        threads.emplace_back([&, i] {
            std::string from = "127.0.1." + std::to_string(i + 1);
            answers[size_t(i)] = reply_message(tcp_exchange(server_.port, requests[size_t(i)], false,
                                                            20000, from.c_str()));
        });
    }
    for (std::thread &t : threads)
        t.join();
    int wrong = 0, locked = 0;
    for (const std::string &a : answers) {
        wrong += a == "Wrong password for this name";
        locked += a == "Too many wrong passwords for this name, please wait a minute";
    }
    EXPECT_LE(wrong, 5);
    EXPECT_EQ(wrong + locked, guesses);
    // The owner, proven since start, goes on uploading.
    EXPECT_TRUE(accepted(submit(score_fields("Wes", "right", 2, 300, 3, 0, 5000))));
}

// A player's uploads sent together to a server that has not checked their
// password since it started all wait for one check: none is taken for a
// guess, whatever the number.
TEST_F(Limits, UploadsSentTogetherAfterARestartAreAllChecked)
{
    start({"--rate-limit", "0"});
    ASSERT_TRUE(accepted(submit(score_fields("Ria", "pw", 2, 100, 1, 0, 5000))));
    score_server_stop(server_);
    ASSERT_TRUE(score_server_start(server_, KV_SERVER_BINARY, {"--rate-limit", "0"}, 0, true));
    const int uploads = 12;
    std::vector<std::string> answers(uploads);
    std::vector<std::thread> threads;
    for (int i = 0; i < uploads; ++i)
        threads.emplace_back([&, i] {
            std::string from = "127.0.2." + std::to_string(i + 1);
            answers[size_t(i)] = submit(score_fields("Ria", "pw", 2, 200, 2, 0, 6000 + i), from.c_str());
        });
    for (std::thread &t : threads)
        t.join();
    for (int i = 0; i < uploads; ++i)
        EXPECT_TRUE(accepted(answers[size_t(i)])) << "upload " << i << ": " << answers[size_t(i)];
}

TEST_F(Limits, HangupReopensTheLogAndKeepsServing)
{
    ScoreServer &s = server_;
    s.dir = score_server_make_dir();
    std::string log = s.dir + "/scores.log";
    ASSERT_TRUE(score_server_start(s, KV_SERVER_BINARY, {"--rate-limit", "0", "--log", log}, 0, true));
    EXPECT_TRUE(accepted(submit(score_fields("Hugo", "pw", 2, 100, 1, 0, 5000))));
    ASSERT_EQ(rename(log.c_str(), (log + ".1").c_str()), 0);
    ASSERT_EQ(kill(s.pid, SIGHUP), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(score_server_alive(s));
    EXPECT_TRUE(accepted(submit(score_fields("Hugo", "pw", 2, 200, 2, 0, 5000))));
    EXPECT_NE(score_server_read_file(log + ".1").find("\"Hugo\" mode 2 score 100: Score accepted"), std::string::npos);
    EXPECT_NE(score_server_read_file(log).find("\"Hugo\" mode 2 score 200: Score accepted"), std::string::npos);
    EXPECT_EQ(score_server_stop(s), 0);
}

// A hangup while the server is still starting (here waiting for a database
// server that never answers) does not end it: it goes on to report what
// became of its start.
TEST_F(Limits, HangupDuringAStartDoesNotEndTheServer)
{
    int silent = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(silent, 4), 0);
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr *>(&addr), &length), 0);
    ScoreServer &s = server_;
    s.db = "postgresql://kv@127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) +
           "/kv?sslmode=disable&gssencmode=disable";
    s.dir = score_server_make_dir();
    const std::string log = s.dir + "/scores.log";
    ASSERT_TRUE(score_server_spawn(s, KV_SERVER_BINARY, {"--log", log}, 0, true));
    pollfd p{silent, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);  // the server is connecting to its database
    int held = accept(silent, nullptr, nullptr);
    ASSERT_EQ(kill(s.pid, SIGHUP), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(score_server_alive(s));
    close(held);
    close(silent);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 1000 && !(ended = waitpid(s.pid, &status, WNOHANG) == s.pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended)
        s.pid = -1;  // else TearDown stops it
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_NE(score_server_read_file(log).find("cannot connect to"), std::string::npos)
        << score_server_read_file(log);
    s.db.clear();  // no database was made
}

// Hangups all through a stop, while a client that sends its replay slowly
// keeps the server waiting to the end of its grace: it still stops cleanly.
TEST_F(Limits, HangupsDuringAStopDoNotEndTheServer)
{
    start({"--rate-limit", "0"});
    std::string request = replay_request(server_.port, "Idle", "pw", std::vector<uint8_t>(4000, 1));
    int slow = loopback_connect(server_.port);
    ASSERT_GE(slow, 0);
    ASSERT_GT(send(slow, request.data(), request.size() - 1000, MSG_NOSIGNAL), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // reading the body
    ASSERT_EQ(kill(server_.pid, SIGTERM), 0);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 200 && !(ended = waitpid(server_.pid, &status, WNOHANG) == server_.pid); ++i) {
        kill(server_.pid, SIGHUP);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    close(slow);
    if (ended)
        server_.pid = -1;  // else TearDown stops it
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_NE(score_server_read_file(server_.dir + "/server.out").find("kelvadrome-scores: stopped"),
              std::string::npos);
}

// A second process holding SQLite's write lock: uploads hear "busy" at once
// instead of waiting, and pages are still served.
TEST_F(Limits, AnotherWriterMakesUploadsBusyNotStuck)
{
    if (test_on_postgres())
        GTEST_SKIP() << "SQLite files only";
    start({"--rate-limit", "0"});
    ASSERT_TRUE(accepted(submit(score_fields("Lock", "pw", 2, 100, 1, 0, 5000))));
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(server_.db.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(submit(score_fields("Lock", "pw", 2, 200, 2, 0, 5000)), "Server busy, try again");
    EXPECT_EQ(submit(score_fields("Newcomer", "pw", 2, 200, 2, 0, 5000)), "Server busy, try again");
    EXPECT_NE(http_get_until(server_.port, "/", ">Lock</a>").find(">Lock</a>"), std::string::npos);
    EXPECT_EQ(tcp_exchange(server_.port, "GET /nowhere HTTP/1.0\r\n\r\n").substr(0, 12), "HTTP/1.0 404");
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(accepted(submit(score_fields("Lock", "pw", 2, 200, 2, 0, 5000))));
    EXPECT_TRUE(accepted(submit(score_fields("Newcomer", "pw", 2, 200, 2, 0, 5000))));
}

TEST_F(Limits, RemovedDatabaseIsNoticedAtTheNextWrite)
{
    if (test_on_postgres())
        GTEST_SKIP() << "SQLite files only";
    start({"--rate-limit", "0"});
    ASSERT_TRUE(accepted(submit(score_fields("Gone", "pw", 2, 100, 1, 0, 5000))));
    auto health = [&] {
        std::string answer = tcp_exchange(server_.port, "GET /healthz HTTP/1.0\r\n\r\n");
        return answer.substr(0, answer.find("\r\n")) + " " + answer.substr(answer.find("\r\n\r\n") + 4);
    };
    EXPECT_EQ(health(), "HTTP/1.0 200 OK ok\n");
    ASSERT_EQ(unlink(server_.db.c_str()), 0);
    for (int i = 2; i <= 3; ++i)
        EXPECT_EQ(submit(score_fields("Gone", "pw", 2, 100 * i, i, 0, 5000)), "Server error, score not stored");
    // A balancer takes such an instance out.
    EXPECT_EQ(health(), "HTTP/1.0 503 Service Unavailable the database file was removed or replaced\n");
    EXPECT_NE(score_server_read_file(server_.dir + "/server.err").find("was removed or replaced"), std::string::npos);
    EXPECT_TRUE(score_server_alive(server_));
}

// No room to write: the upload is refused, nothing half-written is
// acknowledged, and once there is room again uploads are taken as before.
TEST_F(Limits, FullDiskRefusesAndRecovers)
{
    if (test_on_postgres())
        GTEST_SKIP() << "SQLite files only";
    start({"--rate-limit", "0"});
    ASSERT_TRUE(accepted(submit(score_fields("Full", "pw", 2, 100, 1, 0, 5000))));
    struct stat wal;
    ASSERT_EQ(stat((server_.db + "-wal").c_str(), &wal), 0);
    // A file size limit on the running server stands in for a full disk:
    // its next write past the log's end fails.
    rlimit tight{rlim_t(wal.st_size), RLIM_INFINITY};
    rlimit loose{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(prlimit(server_.pid, RLIMIT_FSIZE, &tight, nullptr), 0);
    for (int i = 2; i <= 3; ++i)
        EXPECT_EQ(submit(score_fields("Full", "pw", 2, 100 * i, i, 0, 5000)), "Server error, score not stored");
    EXPECT_EQ(submit(score_fields("Newcomer", "pw", 2, 100, 1, 0, 5000)), "Server error, score not stored");
    ASSERT_TRUE(score_server_alive(server_));
    ASSERT_EQ(prlimit(server_.pid, RLIMIT_FSIZE, &loose, nullptr), 0);
    EXPECT_TRUE(accepted(submit(score_fields("Full", "pw", 2, 400, 4, 0, 5000))));
    EXPECT_TRUE(accepted(submit(score_fields("Newcomer", "pw", 2, 100, 1, 0, 5000))));
    EXPECT_EQ(db_rows(server_.db, "SELECT name, score FROM scores ORDER BY id"),
              (std::vector<std::string>{"Full|100", "Full|400", "Newcomer|100"}));
    EXPECT_EQ(score_server_stop(server_), 0);
    EXPECT_EQ(db_rows(server_.db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

// Eight clients, each from its own address, upload distinct results until
// told to stop; every result answered "accepted" is remembered.
struct Stream {
    std::mutex building;  // the request builder keeps its running total in one global
    std::atomic<bool> stop{false};
    std::atomic<int> total{0};
    std::vector<std::vector<std::string>> accepted;  // per client: "name|time_ms"
    std::vector<std::thread> clients;
};

void start_stream(Stream &s, int port)
{
    s.accepted.resize(8);
    for (int c = 0; c < 8; ++c) {
        s.clients.emplace_back([&s, port, c] {
            std::string name = "Stream" + std::to_string(c);
            std::string source = "127.0.1." + std::to_string(c + 1);
            for (int n = 0; !s.stop; ++n) {
                int32_t time_ms = 100000 + n;
                ScoreFields f = score_fields(name.c_str(), "pw", 2, 100 * (n % 50), n % 50, 0, time_ms);
                std::string request;
                {
                    std::lock_guard<std::mutex> lock(s.building);
                    request = game_request(port, f);
                }
                std::string message =
                    reply_message(tcp_exchange(port, request, false, 10000, source.c_str()));
                if (accepted(message)) {
                    s.accepted[size_t(c)].push_back(name + "|" + std::to_string(time_ms));
                    ++s.total;
                }
                else if (message == "<none>")
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the server is gone
            }
        });
    }
}

// Lets the stream run a moment and reach a steady flow of accepted uploads.
void let_stream_run(Stream &s)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    while (s.total < 50 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void end_stream(Stream &s)
{
    s.stop = true;
    for (std::thread &t : s.clients)
        t.join();
}

void expect_all_stored(const Stream &s, const std::string &db, int *count)
{
    std::vector<std::string> rows = db_rows(db, "SELECT name, time_ms FROM scores");
    std::set<std::string> stored(rows.begin(), rows.end());
    *count = 0;
    for (const auto &client : s.accepted) {
        for (const std::string &key : client) {
            ++*count;
            EXPECT_EQ(stored.count(key), 1u) << key << " was accepted but is not stored";
        }
    }
}

TEST_F(Limits, KillNineLosesNoAcceptedScore)
{
    for (int round = 0; round < 3; ++round) {
        ScoreServer &s = server_;
        ASSERT_TRUE(score_server_start(s, KV_SERVER_BINARY, {"--rate-limit", "0", "--quiet"}, 0, round > 0));
        Stream stream;
        start_stream(stream, s.port);
        let_stream_run(stream);
        kill(s.pid, SIGKILL);
        waitpid(s.pid, nullptr, 0);
        s.pid = -1;
        end_stream(stream);
        int count = 0;
        expect_all_stored(stream, s.db, &count);
        EXPECT_GT(count, 0) << "round " << round;
        if (!test_on_postgres()) {
            EXPECT_EQ(db_rows(s.db, "PRAGMA quick_check"), std::vector<std::string>{"ok"});
        }
    }
}

TEST_F(Limits, SigtermUnderLoadKeepsEveryAcceptedScore)
{
    start({"--rate-limit", "0", "--quiet"});
    Stream stream;
    start_stream(stream, server_.port);
    let_stream_run(stream);
    EXPECT_EQ(score_server_stop(server_), 0);
    end_stream(stream);
    int count = 0;
    expect_all_stored(stream, server_.db, &count);
    EXPECT_GT(count, 0);
}

}  // namespace
