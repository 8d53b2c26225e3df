// The real kelvadrome-scores binary on a loopback port with a scratch
// database: what it stores, what it refuses, and that hostile input never
// brings it down or costs a row.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/score_server.h"

namespace {

// SetUp reads options_, and a subclass constructor runs before SetUp. So RateLimitedServer and
// SmallServer change the server's options just by assigning options_.
class Server : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(score_server_start(server_, KV_SERVER_BINARY, options_)); }
    void TearDown() override
    {
        // Unlike ReplayProofs, the stop status is not checked here.
        score_server_stop(server_);
        score_server_remove_dir(server_);
    }

    std::string submit(const ScoreFields &f) { return reply_message(tcp_exchange(server_.port, game_request(server_.port, f))); }
    // The request target is in absolute-URI form, with scheme, host and port before the path.
    std::string prefix() { return "GET http://127.0.0.1:" + std::to_string(server_.port) + "/score.php"; }
    // The framing is deliberately unusual: a space and bare LF before the version, a host line
    // padded with spaces, and a NUL byte after the blank line. Cases sent through it reach the
    // rule checks only if the server accepts this framing.
    std::string send_line(const std::string &line) { return reply_message(tcp_exchange(server_.port, line + " \n HTTP/1.0\n host \n\n" + std::string(1, '\0'))); }
    int rows() { return db_count(server_.db, "scores"); }

    ScoreServer server_;
    std::vector<std::string> options_ = {"--rate-limit", "0"};
};

TEST_F(Server, AcceptedScoreIsStoredWithItsAccount)
{
    // Arcade score 1100 from 3 targets and 1 bag: 3 × 100 + 800 = 1100, the sum the rules cases
    // below require.
    std::string reply = tcp_exchange(server_.port, game_request(server_.port,
                                 score_fields("John Smith", "pw", 2, 1100, 3, 1, 61234)));
    EXPECT_EQ(reply.substr(0, 15), "HTTP/1.0 200 OK");
    EXPECT_EQ(reply_message(reply), "Score accepted: rank 1 of 1 in Arcade");
    // The reply body is the message alone, between "[!data'" and "*".
    EXPECT_EQ(reply.substr(reply.find("[!data")), "[!data'Score accepted: rank 1 of 1 in Arcade*");

    std::vector<std::string> stored = db_rows(server_.db,
        "SELECT name, mode, score, counter_a, counter_aa, time_ms, version, address FROM scores");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0], "John Smith|2|1100|3|1|61234|100|127.0.0.1");

    std::vector<std::string> account = db_rows(server_.db, "SELECT name, password_hash FROM accounts");
    ASSERT_EQ(account.size(), 1u);
    // This is the MD5 hex digest of the two-character password. The stored hash must be argon2id
    // and must not contain this digest.
    char digest[MD5_HEX_CHARS + 1];
    md5_hex_of("pw", 2, digest);
    EXPECT_EQ(account[0].substr(0, 11), "John Smith|");
    // "John Smith|" is 11 characters, and "$argon2id" is the next 9.
    EXPECT_EQ(account[0].substr(11, 9), "$argon2id");
    EXPECT_EQ(account[0].find(digest), std::string::npos);
}

TEST_F(Server, ReplayIsRecordedOnce)
{
    // Duality 900 from 3 catches at 300 each.
    ScoreFields f = score_fields("Ann", "pw", 1, 900, 3, 0, 20000);
    EXPECT_EQ(submit(f), "Score accepted: rank 1 of 1 in Duality");
    // An identical second submission is answered as already recorded and adds no row.
    EXPECT_EQ(submit(f), "Score already recorded: rank 1 of 1 in Duality");
    EXPECT_EQ(rows(), 1);
}

TEST_F(Server, RanksCountWithinTheMode)
{
    struct Case {
        ScoreFields f;
        const char *message;
    };
    // The ranks build up case by case. 500 is rank 1 of 1. 900 ranks above it, 1 of 2. 300 is 3 of
    // 3. Another 500 with a different time is a new row and ranks 2 of 4, sharing the place of the
    // earlier 500 rather than coming after it. The mode 0 score counts only against Coins, 1 of 1.
    const Case cases[] = {
        {score_fields("Ann", "a", 2, 500, 5, 0, 1000), "Score accepted: rank 1 of 1 in Arcade"},
        {score_fields("Bob", "b", 2, 900, 1, 1, 1000), "Score accepted: rank 1 of 2 in Arcade"},
        {score_fields("Ann", "a", 2, 300, 3, 0, 1000), "Score accepted: rank 3 of 3 in Arcade"},
        {score_fields("Ann", "a", 2, 500, 5, 0, 2000), "Score accepted: rank 2 of 4 in Arcade"},
        {score_fields("Bob", "b", 0, 500, 0, 1, 1000), "Score accepted: rank 1 of 1 in Coins"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(submit(c.f), c.message) << c.f.name << " " << c.f.score;
}

// Two servers on one database (two games started at once share the
// player's file) rank every score as one server would.
TEST_F(Server, RanksCountScoresStoredByAnotherServerOnTheDatabase)
{
    // The second server is pointed at the fixture's database file, so both serve the same rows.
    ScoreServer other;
    other.db = server_.db;
    ASSERT_TRUE(score_server_start(other, KV_SERVER_BINARY, options_));
    struct Case {
        int port;
        ScoreFields f;
        const char *message;
    };
    // Same sequence as the previous test, alternating servers. Cy's 700 then ranks 2 of 5. Bob's
    // repeat, sent through the other server, is still recognized as already recorded, with the
    // rank counting all five rows.
    const Case cases[] = {
        {server_.port, score_fields("Ann", "a", 2, 500, 5, 0, 1000), "Score accepted: rank 1 of 1 in Arcade"},
        {other.port, score_fields("Bob", "b", 2, 900, 1, 1, 1000), "Score accepted: rank 1 of 2 in Arcade"},
        {server_.port, score_fields("Ann", "a", 2, 300, 3, 0, 1000), "Score accepted: rank 3 of 3 in Arcade"},
        {other.port, score_fields("Ann", "a", 2, 500, 5, 0, 2000), "Score accepted: rank 2 of 4 in Arcade"},
        {server_.port, score_fields("Cy", "c", 2, 700, 7, 0, 1000), "Score accepted: rank 2 of 5 in Arcade"},
        {other.port, score_fields("Bob", "b", 2, 900, 1, 1, 1000), "Score already recorded: rank 1 of 5 in Arcade"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(reply_message(tcp_exchange(c.port, game_request(c.port, c.f))), c.message)
            << c.f.name << " " << c.f.score << " on port " << c.port;
    // The second server is stopped before its folder is removed.
    EXPECT_EQ(score_server_stop(other), 0);
    other.db.clear();  // the database is the fixture's, removed with it
    score_server_remove_dir(other);
}

TEST_F(Server, WrongPasswordIsRefusedBeforeAndAfterARestart)
{
    EXPECT_EQ(submit(score_fields("Carl", "right", 2, 100, 1, 0, 1)), "Score accepted: rank 1 of 1 in Arcade");
    EXPECT_EQ(submit(score_fields("Carl", "wrong", 2, 200, 2, 0, 1)), "Wrong password for this name");
    // An empty password is refused too, not treated as missing.
    EXPECT_EQ(submit(score_fields("Carl", "", 2, 200, 2, 0, 1)), "Wrong password for this name");
    EXPECT_EQ(rows(), 1);

    // After a restart the password is checked against the stored hash.
    ASSERT_EQ(score_server_stop(server_), 0);
    ASSERT_TRUE(score_server_start(server_, KV_SERVER_BINARY, options_, 0, true));
    EXPECT_EQ(submit(score_fields("Carl", "wrong", 2, 200, 2, 0, 1)), "Wrong password for this name");
    // Rank 1 of 2, because 200 beats the 100 stored before the restart.
    EXPECT_EQ(submit(score_fields("Carl", "right", 2, 200, 2, 0, 1)), "Score accepted: rank 1 of 2 in Arcade");
    EXPECT_EQ(rows(), 2);
    // The restart kept the single account rather than creating a second one.
    EXPECT_EQ(db_count(server_.db, "accounts"), 1);
}

TEST_F(Server, OneChangedDigitIsRefused)
{
    std::string request = game_request(server_.port, score_fields("Dora", "pw", 2, 1700, 9, 1, 45000));
    // The request line runs up to the first space after "GET ", dropping the version and headers.
    std::string line = request.substr(0, request.find(' ', 4));
    // Every digit of the line after "?l=" in turn: values, digests and "c".
    size_t from = line.find("&p=");
    int refused = 0, tried = 0;
    for (size_t i = from; i < line.size(); ++i) {
        char ch = line[i];
        if (ch < '0' || ch > '9')
            continue;
        std::string changed = request;
        // A 9 becomes 8 and any other digit goes up by one, so every change is real and stays a
        // digit.
        changed[i] = ch == '9' ? '8' : char(ch + 1);
        std::string message = reply_message(tcp_exchange(server_.port, changed));
        ++tried;
        refused += message.rfind("Score accepted", 0) != 0;
        EXPECT_NE(message.rfind("Score accepted", 0), 0u) << "digit " << i << " of " << changed;
    }
    // Every changed digit must be refused, and tried counts how many positions there were.
    EXPECT_EQ(refused, tried);
    EXPECT_EQ(rows(), 0);
    // The untouched request is still accepted afterwards. The refusals came from the changed digit
    // alone and left the name usable.
    EXPECT_EQ(submit(score_fields("Dora", "pw", 2, 1700, 9, 1, 45000)), "Score accepted: rank 1 of 1 in Arcade");
}

TEST_F(Server, ResultsMustFollowTheGameRules)
{
    struct Case {
        const char *what;
        int32_t values[6];  // s m a aa t v
        const char *message;
    };
    // The sums follow from the accepted cases: arcade is 100 per target plus 800 per bag, and
    // duality is 300 per catch. So 1000 for 3 targets and 1 bag (which add to 1100) fails, and 600
    // for 3 catches (which add to 900) fails. Mode 3, mode -1 and version 101 get their own
    // messages.
    const Case cases[] = {
        {"arcade sum", {1000, 2, 3, 1, 100, 100}, "Score does not match the game rules"},
        {"duality sum", {600, 1, 3, 0, 100, 100}, "Score does not match the game rules"},
        {"duality aa", {900, 1, 3, 1, 100, 100}, "Score does not match the game rules"},
        {"coins a", {500, 0, 1, 0, 100, 100}, "Score does not match the game rules"},
        {"coins hundreds", {550, 0, 0, 0, 100, 100}, "Score does not match the game rules"},
        {"negative score", {-100, 0, 0, 0, 100, 100}, "Score does not match the game rules"},
        {"negative time", {100, 0, 0, 0, -1, 100}, "Score does not match the game rules"},
        {"negative counter", {-100, 2, -1, 0, 100, 100}, "Score does not match the game rules"},
        {"mode 3", {100, 3, 1, 0, 100, 100}, "Unknown game mode"},
        {"mode -1", {100, -1, 1, 0, 100, 100}, "Unknown game mode"},
        {"version", {100, 2, 1, 0, 100, 101}, "Unsupported game version"},
        // Results the rules cannot reach in the time claimed.
        {"arcade near 2^31 in 0 ms", {2147483600, 2, 21474836, 0, 0, 100}, "Result does not fit its play time"},
        {"arcade bags in 0 ms", {2147483200, 2, 0, 2684354, 0, 100}, "Result does not fit its play time"},
        {"coins 2e9 in 1 ms", {2000000000, 0, 0, 0, 1, 100}, "Result does not fit its play time"},
        {"coins 200000 in 30 s", {200000, 0, 0, 0, 30000, 100}, "Result does not fit its play time"},
        {"coins chains in 60 s", {60000, 0, 0, 100, 60000, 100}, "Result does not fit its play time"},
        {"coins chains below their worth", {1000, 0, 0, 3, 60000, 100}, "Result does not fit its play time"},
        {"1000 duality catches in 10 s", {300000, 1, 1000, 0, 10000, 100}, "Result does not fit its play time"},
        {"arcade 5000 targets in 60 s", {500000, 2, 5000, 0, 60000, 100}, "Result does not fit its play time"},
        {"arcade 100 bags in 60 s", {80000, 2, 0, 100, 60000, 100}, "Result does not fit its play time"},
        // 19 s is 1000 ticks (1052 with the allowance): one over each cap.
        {"arcade targets over", {105300, 2, 1053, 0, 19000, 100}, "Result does not fit its play time"},
        {"arcade bags over", {21600, 2, 0, 27, 19000, 100}, "Result does not fit its play time"},
        {"duality catches over", {53100, 1, 177, 0, 19000, 100}, "Result does not fit its play time"},
        // The products would overflow 32 bits if computed there.
        {"huge counters", {0, 2, 1073741824, 536870912, 100, 100}, "Score does not match the game rules"},
    };
    // The values are properly signed, so each refusal comes from the rule being tested and not
    // from the checksum.
    for (const Case &c : cases)
        EXPECT_EQ(send_line(signed_query_line(prefix(), "Eve", "pw", c.values)), c.message) << c.what;
    EXPECT_EQ(rows(), 0);
    // A refused result creates no account either.
    EXPECT_EQ(db_count(server_.db, "accounts"), 0);
}

TEST_F(Server, ResultsAtTheirCapsAreAccepted)
{
    // Each case sits one step below a refused case above: 1052 targets against 1053, 26 bags
    // against 27, and 176 catches against 177, all in 19000 ms.
    const int32_t cases[][6] = {
        {105200, 2, 1052, 0, 19000, 100},  // a target every tick
        {20800, 2, 0, 26, 19000, 100},     // every pickup a money bag
        {52800, 1, 176, 0, 19000, 100},    // a catch every 6 ticks
        {5100, 2, 51, 0, 0, 100},          // the allowance alone
        {500, 0, 0, 1, 0, 100},            // one paid chain at once
    };
    for (const auto &v : cases)
        EXPECT_EQ(send_line(signed_query_line(prefix(), "Cap", "pw", v)).substr(0, 14), "Score accepted")
            << v[0] << " in mode " << v[1];
}

TEST_F(Server, HostileInputIsAnsweredAndCostsNothing)
{
    // This row must survive every hostile case. The closing checks count it, then rank a new score
    // against it.
    ASSERT_EQ(submit(score_fields("Keep", "pw", 2, 100, 1, 0, 1)), "Score accepted: rank 1 of 1 in Arcade");
    std::string good = game_request(server_.port, score_fields("Fay", "pw", 2, 100, 1, 0, 1));
    const int32_t v[6] = {100, 2, 1, 0, 1, 100};
    // A correctly signed line, cut and extended below to build malformed variants.
    std::string line = signed_query_line(prefix(), "Fay", "pw", v);

    struct Case {
        const char *what;
        std::string bytes;
        bool half_close;
        const char *message;
    };
    // In the half_close cases, the client ends its side after a partial request, so the server
    // sees the end of the input and answers at once instead of waiting for more. A 9000-character
    // line with a proper end is still too large, not just the unterminated 20000 bytes.
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() / 2), true, "Invalid request"},
        {"truncated at the line end", good.substr(0, good.find('\n') + 1), true, "Invalid request"},
        {"huge", "GET /?" + std::string(20000, 'A'), false, "Request too large"},
        {"huge line with end", "GET /score.php?l=" + std::string(9000, 'x') + "\n\n", false, "Request too large"},
        {"binary", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), false, "Invalid request"},
        {"binary line", "\x7f\x45\x4c\x46 \x01\x02\n\n", false, "Invalid request"},
        {"zero byte first", std::string(1, '\0'), false, "Invalid request"},
        {"post", "POST /score.php HTTP/1.0\r\n\r\n", false, "Only GET and HEAD requests are served"},
        {"unknown path", "GET /admin.php HTTP/1.0\r\n\r\n", false, "Not found"},
        {"not http", "GET / FTP/2\r\n\r\n", false, "Invalid request"},
        {"no query", "GET /score.php HTTP/1.0\r\n\r\n", false, "Invalid request"},
        {"missing field", line.substr(0, line.find("&aa=")) + line.substr(line.find("&t=")) + " \n\n",
         false, "Invalid request"},
        {"trailing field", line + "&x=1 \n\n", false, "Invalid request"},
        {"duplicate c", line + line.substr(line.find("&c=")) + " \n\n", false, "Invalid request"},
        {"letters for digits", "GET /score.php?l=a&p=x&s=abc HTTP/1.0\n\n", false, "Invalid request"},
        {"name too long", signed_query_line(prefix(), std::string(21, 'n'), "pw", v) + " \n\n", false,
         "Name must be 1 to 20 printable characters"},
        {"percent junk", "GET /score.php?%00%ff%27 HTTP/1.1\r\n\r\n", false, "Invalid request"},
    };
    for (const Case &c : cases) {
        // The third argument tells tcp_exchange whether to half-close after sending.
        std::string reply = tcp_exchange(server_.port, c.bytes, c.half_close);
        EXPECT_EQ(reply_message(reply), c.message) << c.what;
        // Every answer, refusals included, is wrapped in the same "[!data'" … "*" framing as an
        // accepted score.
        EXPECT_NE(reply.find("[!data'"), std::string::npos) << c.what;
        EXPECT_EQ(reply.back(), '*') << c.what;
        // ASSERT stops at the first case after which the server is gone, and names that case.
        ASSERT_TRUE(score_server_alive(server_)) << "after " << c.what;
    }
    // Connections that send nothing at all, or hang up at once.
    EXPECT_EQ(tcp_exchange(server_.port, "", true), "");
    // Only the row stored at the start exists. Nothing hostile added one.
    EXPECT_EQ(rows(), 1);
    // Rank 1 of 2: the new 200 ranks above the 100 stored before the hostile cases.
    EXPECT_EQ(submit(score_fields("Keep", "pw", 2, 200, 2, 0, 1)), "Score accepted: rank 1 of 2 in Arcade");
}

TEST_F(Server, SilentClientsAreCutOff)
{
    // Several at once so the wait is paid once.
    const std::string starts[] = {"", "GET /score.php?l=Sl", "GET / HTTP/1.1\r\nHost: x\r\n"};
    std::vector<std::thread> clients;
    std::string replies[3];
    for (int i = 0; i < 3; ++i)
        clients.emplace_back([&, i] { replies[i] = tcp_exchange(server_.port, starts[i], false, 20000); });
    // Every thread is joined before any reply is read.
    for (std::thread &t : clients)
        t.join();
    for (const std::string &reply : replies)
        EXPECT_EQ(reply_message(reply), "Request timed out");
    EXPECT_TRUE(score_server_alive(server_));
}

TEST_F(Server, NamesAreStoredVerbatimAndEscapedOnThePage)
{
    struct Case {
        const char *name;
        const char *escaped;
    };
    const Case cases[] = {
        {"a';DELETE FROM t;--", "a&#39;;DELETE FROM t;--"},
        {"<b>&\"x\"</b>", "&lt;b&gt;&amp;&quot;x&quot;&lt;/b&gt;"},
        {"<script>x()</script", "&lt;script&gt;x()&lt;/script"},
        {"Robert Tables", "Robert Tables"},
        {"x&p=1&c=2", "x&amp;p=1&amp;c=2"},
    };
    // Scores step by 100, with score/100 targets, so each one fits the arcade sum and every name
    // gets its own row.
    int32_t score = 100;
    for (const Case &c : cases) {
        ASSERT_EQ(submit(score_fields(c.name, "pw", 2, score, score / 100, 0, 1)).substr(0, 14), "Score accepted") << c.name;
        score += 100;
    }
    EXPECT_EQ(rows(), 5);
    // Ordering by id gives insertion order, which matches the order of the cases.
    std::vector<std::string> names = db_rows(server_.db, "SELECT name FROM scores ORDER BY id");
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], cases[i].name);

    // Every page that shows a name, and the JSON API.
    std::string front = http_get_until(server_.port, "/", "x&amp;p=1&amp;c=2");
    std::string arcade = http_get_until(server_.port, "/arcade", "x&amp;p=1&amp;c=2");
    std::string json = http_get_until(server_.port, "/api/leaderboard?mode=2&limit=100", "x\\u0026p=1\\u0026c=2");
    for (const Case &c : cases) {
        std::string encoded;
        for (unsigned char ch : std::string(c.name)) {
            char hex[4];
            // "%%%02X" gives a percent sign and two uppercase hex digits; hex holds those three
            // characters and the terminator. For example, a space becomes %20 and ' becomes %27.
            snprintf(hex, sizeof hex, "%%%02X", ch);
            // Letters, digits and - . _ ~ stay as they are, and every other byte is
            // percent-encoded. Links on the pages must match this exact form.
            bool plain = isalnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~';
            encoded += plain ? std::string(1, char(ch)) : hex;
        }
        std::string link = "<a href=\"/player/" + encoded + "\">" + c.escaped + "</a>";
        EXPECT_NE(front.find(link), std::string::npos) << c.name;
        EXPECT_NE(arcade.find(link), std::string::npos) << c.name;
        std::string player = http_get_until(server_.port, "/player/" + encoded, "<h1>");
        EXPECT_EQ(player.substr(0, 15), "HTTP/1.0 200 OK") << c.name;
        EXPECT_NE(player.find("<h1>" + std::string(c.escaped) + "</h1>"), std::string::npos) << c.name;
        EXPECT_NE(player.find("<title>" + std::string(c.escaped) + ": "), std::string::npos) << c.name;
        // Raw markup or a raw quote must not appear on any page, checked again on each pass with
        // the current player page.
        for (const std::string *page : {&front, &arcade, &player}) {
            EXPECT_EQ(page->find("<b>&"), std::string::npos);
            EXPECT_EQ(page->find("<script>"), std::string::npos);
            EXPECT_EQ(page->find("a';"), std::string::npos);
        }
    }
    // JSON: quotes and markup never appear raw inside a string.
    EXPECT_NE(json.find("\"name\": \"\\u003cb\\u003e\\u0026\\\"x\\\"\\u003c/b\\u003e\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"name\": \"a\\u0027;DELETE FROM t;--\""), std::string::npos) << json;
    // No raw '<' appears anywhere in the API reply, headers included.
    EXPECT_EQ(json.find("<"), std::string::npos);
    EXPECT_NE(json.find("Content-Type: application/json"), std::string::npos);
}

TEST_F(Server, LeaderboardOverHttpListsTheTopTenPlayersOfEachMode)
{
    // Twelve players, the first of them with three results: the front page
    // shows each player once, with the best result.
    for (int i = 1; i <= 12; ++i) {
        std::string name = "P" + std::to_string(i);
        // Player i scores i × 100 with i targets, which fits the arcade sum.
        ASSERT_EQ(submit(score_fields(name.c_str(), "pw", 2, i * 100, i, 0, 1000 * i)).substr(0, 14), "Score accepted");
    }
    ASSERT_EQ(submit(score_fields("P1", "pw", 2, 1500, 15, 0, 7000)).substr(0, 14), "Score accepted");
    ASSERT_EQ(submit(score_fields("P1", "pw", 2, 1400, 14, 0, 8000)).substr(0, 14), "Score accepted");
    ASSERT_EQ(submit(score_fields("Hal", "pw", 1, 600, 2, 0, 5000)).substr(0, 14), "Score accepted");

    std::string page = http_get_until(server_.port, "/", ">Hal</a>");
    size_t coins = page.find("<h2>Coins</h2>"), duality = page.find("<h2>Duality</h2>"),
           arcade = page.find("<h2>Arcade</h2>");
    ASSERT_NE(coins, std::string::npos);
    ASSERT_NE(duality, std::string::npos);
    ASSERT_NE(arcade, std::string::npos);
    EXPECT_NE(page.find("No scores yet.", coins), std::string::npos);
    EXPECT_NE(page.find(">Hal</a></td><td class=\"n\">600</td>", duality), std::string::npos);
    std::string arcade_part = page.substr(arcade);
    size_t listed = 0;
    for (size_t at = arcade_part.find("<tr><td class=\"n\">"); at != std::string::npos;
         at = arcade_part.find("<tr><td class=\"n\">", at + 1))
        ++listed;
    // Ten rows: P1 at 1500, then P12 down to P4 (1200 to 400). P3 at 300 and P2 at 200 fall
    // outside.
    EXPECT_EQ(listed, 10u);
    EXPECT_NE(arcade_part.find(">P1</a></td><td class=\"n\">1500</td>"), std::string::npos);
    // 1400 is not shown, because each player appears once, with their best.
    EXPECT_EQ(arcade_part.find(">1400</td>"), std::string::npos);  // not P1's best
    EXPECT_NE(arcade_part.find(">P12</a></td><td class=\"n\">1200</td>"), std::string::npos);
    EXPECT_EQ(arcade_part.find(">200</td>"), std::string::npos);  // 11th and 12th best are left out
}

TEST_F(Server, ModePagesPlayerPagesAndTheJsonApi)
{
    for (int i = 1; i <= 3; ++i) {
        std::string name = "Q" + std::to_string(i);
        // Player Qi scores 300 × i in Duality with i catches.
        ASSERT_EQ(submit(score_fields(name.c_str(), "pw", 1, 300 * i, i, 0, 5000 * i)).substr(0, 14), "Score accepted");
    }
    ASSERT_EQ(submit(score_fields("Q1", "pw", 1, 1500, 5, 0, 30000)).substr(0, 14), "Score accepted");
    // Arcade 900 from 1 target and 1 bag: 100 + 800.
    ASSERT_EQ(submit(score_fields("Q1", "pw", 2, 900, 1, 1, 20000)).substr(0, 14), "Score accepted");
    ASSERT_EQ(submit(score_fields("John Smith", "pw", 1, 600, 2, 0, 9000)).substr(0, 14), "Score accepted");

    // Q1 leads Duality with 1500 (not 300), then Q3 with 900; Q2 and John
    // Smith share third place with 600, Q2 listed first for being earlier.
    // Wait for the leaderboard copy to hold the last upload, so every page
    // below comes from the same copy.
    ASSERT_NE(http_get_until(server_.port, "/api/leaderboard?mode=1&limit=100", "John Smith").find("John Smith"),
              std::string::npos);
    // With limit=3 the list stops at Q2, the earlier of the two tied at 600, so the other tied
    // name must not appear.
    std::string json = tcp_exchange(server_.port, "GET /api/leaderboard?mode=1&limit=3 HTTP/1.0\r\n\r\n");
    EXPECT_NE(json.find("\r\n\r\n{\"mode\": 1, \"entries\": [{\"rank\": 1, \"name\": \"Q1\", \"score\": 1500, "
                        "\"time_ms\": 30000, \"submitted_at\": \"20"), std::string::npos) << json;
    EXPECT_NE(json.find("{\"rank\": 2, \"name\": \"Q3\", \"score\": 900"), std::string::npos) << json;
    EXPECT_NE(json.find("{\"rank\": 3, \"name\": \"Q2\", \"score\": 600"), std::string::npos) << json;
    EXPECT_EQ(json.find("John Smith"), std::string::npos);  // beyond the limit
    // An empty mode still answers with its mode number, an empty entries list and age_seconds.
    EXPECT_NE(tcp_exchange(server_.port, "GET /api/leaderboard?limit=100&mode=0 HTTP/1.0\r\n\r\n")
                  .find("{\"mode\": 0, \"entries\": [], \"age_seconds\": "), std::string::npos);

    struct Case {
        const char *request;
        const char *status_line;
        const char *contains;
    };
    // "+" in a player path decodes to a space, just like %20. A bad escape such as %zz is a 404.
    // The API refuses mode 3, a limit of 101, a missing mode and an unknown parameter.
    const Case cases[] = {
        {"GET /duality HTTP/1.0", "HTTP/1.0 200 OK", "<h1 class=\"mode-duality\">Duality</h1>"},
        {"GET /arcade HTTP/1.0", "HTTP/1.0 200 OK", ">Q1</a></td><td class=\"n\">900</td>"},
        {"GET /coins HTTP/1.0", "HTTP/1.0 200 OK", "No scores yet."},
        {"GET /player/John%20Smith HTTP/1.0", "HTTP/1.0 200 OK", "<h1>John Smith</h1>"},
        {"GET /player/John+Smith HTTP/1.0", "HTTP/1.0 200 OK", "<td>Duality</td><td>3 of 4</td>"},
        {"GET /player/Q1 HTTP/1.0", "HTTP/1.0 200 OK", "<td>Arcade</td><td>1 of 1</td>"},
        {"GET /player/Nobody HTTP/1.0", "HTTP/1.0 404 Not Found", "No results for this name."},
        {"GET /player/%zz HTTP/1.0", "HTTP/1.0 404 Not Found", "Not found"},
        {"GET /api/leaderboard?mode=3 HTTP/1.0", "HTTP/1.0 400 Bad Request", "\"error\""},
        {"GET /api/leaderboard?mode=1&limit=101 HTTP/1.0", "HTTP/1.0 400 Bad Request", "\"error\""},
        {"GET /api/leaderboard?limit=5 HTTP/1.0", "HTTP/1.0 400 Bad Request", "\"error\""},
        {"GET /api/leaderboard?mode=1&x=1 HTTP/1.0", "HTTP/1.0 400 Bad Request", "\"error\""},
        {"GET / HTTP/1.0", "HTTP/1.0 200 OK", "<meta name=\"viewport\""},
    };
    for (const Case &c : cases) {
        // substr strips "GET " (4 characters) and " HTTP/1.0" (9 characters), 13 in all. So "GET
        // /duality HTTP/1.0" becomes "/duality".
        std::string reply = http_get_until(server_.port, std::string(c.request).substr(4, std::string(c.request).size() - 13), c.contains);
        EXPECT_EQ(reply.substr(0, strlen(c.status_line)), c.status_line) << c.request;
        EXPECT_NE(reply.find(c.contains), std::string::npos) << c.request << "\n" << reply;
    }
    // The player's page lists the latest results, newest first.
    std::string q1 = http_get_until(server_.port, "/player/Q1", "Latest results");
    size_t latest = q1.find("Latest results");
    ASSERT_NE(latest, std::string::npos);
    // The arcade 900 was submitted after the duality 300, so newest first puts it earlier in the
    // list.
    EXPECT_LT(q1.find("<td>Arcade</td><td class=\"n\">900</td>", latest),
              q1.find("<td>Duality</td><td class=\"n\">300</td>", latest));

    // HEAD: the same head, no body.
    for (const char *path : {"/", "/arcade", "/player/Q1", "/api/leaderboard?mode=1"}) {
        std::string get = tcp_exchange(server_.port, std::string("GET ") + path + " HTTP/1.0\r\n\r\n");
        std::string head = tcp_exchange(server_.port, std::string("HEAD ") + path + " HTTP/1.0\r\n\r\n");
        ASSERT_NE(get.find("\r\n\r\n"), std::string::npos) << path;
        // HEAD must return the GET reply byte for byte up to and including the blank line, and
        // nothing after it.
        EXPECT_EQ(head, get.substr(0, get.find("\r\n\r\n") + 4)) << path;
    }

    // Short answers to HEAD drop their text too, even those given before the
    // request is whole. The 429 comes from a server behind a balancer whose
    // player already holds the one connection allowed.
    ScoreServer proxied;
    // With --proxy-protocol, each connection starts with a PROXY line that names the client. Every
    // connection below gives the same address, and --max-per-address 1 allows it a single
    // connection.
    ASSERT_TRUE(score_server_start(proxied, KV_SERVER_BINARY,
                                   {"--proxy-protocol", "--max-per-address", "1", "--quiet"}));
    const std::string player = "PROXY TCP4 203.0.113.7 127.0.0.1 40000 8080\r\n";
    int held = loopback_connect(proxied.port);
    // The request is cut short after "GET / HT", 8 characters past the PROXY line. The connection
    // stays open and takes the one slot for that address.
    EXPECT_GT(send(held, (player + "GET / HT").data(), player.size() + 8, MSG_NOSIGNAL), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // counted
    struct ShortAnswer {
        int port;
        std::string request;
        const char *status_line;
    };
    // The 408 case never sends the blank line, so it is answered only after the timeout. The
    // replay path is refused with 405 because it takes POST only.
    const ShortAnswer short_answers[] = {
        {server_.port, "HEAD /nope HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found\r\n"},
        {server_.port, "HEAD /score.php?l=x HTTP/1.0\r\n\r\n", "HTTP/1.0 405 Method Not Allowed\r\n"},
        {server_.port, "HEAD /replay.php HTTP/1.0\r\n\r\n", "HTTP/1.0 405 Method Not Allowed\r\n"},
        {server_.port, "HEAD / HTTP/2.0\r\n\r\n", "HTTP/1.0 400 Bad Request\r\n"},
        {server_.port, "HEAD / HTTP/1.0\r\n", "HTTP/1.0 408 Request Timeout\r\n"},
        {proxied.port, player + "HEAD / HTTP/1.0\r\n\r\n", "HTTP/1.0 429 Too Many Requests\r\n"},
    };
    for (const ShortAnswer &c : short_answers) {
        std::string reply = tcp_exchange(c.port, c.request);
        EXPECT_EQ(reply.rfind(c.status_line, 0), 0u) << c.request << ": " << reply;
        EXPECT_NE(reply.find("Content-Length: "), std::string::npos) << c.request;
        // The reply ends right after the blank line: a Content-Length is given, but no body
        // follows.
        EXPECT_EQ(reply.find("\r\n\r\n") + 4, reply.size()) << c.request << ": " << reply;
    }
    // Closing the held connection only after the 429 case keeps the slot occupied throughout.
    close(held);
    score_server_stop(proxied);
    score_server_remove_dir(proxied);
}

TEST_F(Server, OrdinaryHttpClientsCanSubmit)
{
    const int32_t v[6] = {800, 2, 0, 1, 9000, 100};
    // The line starts with "GET /score.php". substr(4) keeps the path and query for the URL handed
    // to curl.
    std::string line = signed_query_line("GET /score.php", "Ivy", "pw", v);
    std::string url = "http://127.0.0.1:" + std::to_string(server_.port) + line.substr(4);
    // The URL is single-quoted so the shell does not treat its & separators as commands.
    FILE *p = popen(("curl -s --max-time 10 '" + url + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buffer[512] = {};
    // At most 511 bytes are read, so the zeroed buffer keeps a terminator.
    size_t n = fread(buffer, 1, sizeof buffer - 1, p);
    // A zero status from pclose means curl itself reported success.
    ASSERT_EQ(pclose(p), 0);
    // curl prints only the body, so the framed message alone is expected.
    EXPECT_EQ(std::string(buffer, n), "[!data'Score accepted: rank 1 of 1 in Arcade*");
}

TEST_F(Server, SigtermStopsCleanlyAndKeepsEveryRow)
{
    for (int i = 1; i <= 2; ++i)
        ASSERT_EQ(submit(score_fields("Jo", "pw", 1, 300 * i, i, 0, i)).substr(0, 14), "Score accepted");
    // A hangup (a closed terminal, a reload by mistake) is not a stop.
    ASSERT_EQ(kill(server_.pid, SIGHUP), 0);
    // The pause gives the server time to handle the hangup before its liveness is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(score_server_alive(server_));
    // After the hangup, the server still stores new scores.
    ASSERT_EQ(submit(score_fields("Jo", "pw", 1, 900, 3, 0, 3)).substr(0, 14), "Score accepted");
    // A zero status plus the "stopped" line in its log show an orderly stop.
    EXPECT_EQ(score_server_stop(server_), 0);
    EXPECT_NE(score_server_read_file(server_.dir + "/server.out").find("kelvadrome-scores: stopped"),
              std::string::npos);
    // The write-ahead log and integrity checks apply only to SQLite files, not to a PostgreSQL
    // URI.
    if (!is_postgres_uri(server_.db)) {
        // The last connection closing folds the write-ahead log back in.
        EXPECT_NE(access((server_.db + "-wal").c_str(), F_OK), 0);
        EXPECT_EQ(db_rows(server_.db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    }
    // All three rows survived the hangup and the stop.
    EXPECT_EQ(rows(), 3);
}

class RateLimitedServer : public Server {
protected:
    // Assigned in the constructor, which runs before Server::SetUp reads options_.
    RateLimitedServer() { options_ = {"--rate-limit", "3"}; }
};

TEST_F(RateLimitedServer, LimitsSubmissionsPerAddress)
{
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(submit(score_fields("Kim", "pw", 1, 300 * i, i, 0, i)).substr(0, 14), "Score accepted");
    // The fourth submission from the same address is refused without storing a row.
    EXPECT_EQ(submit(score_fields("Kim", "pw", 1, 1200, 4, 0, 4)), "Too many submissions, please wait a minute");
    EXPECT_EQ(rows(), 3);
    // The leaderboard is not limited.
    EXPECT_NE(tcp_exchange(server_.port, "GET / HTTP/1.0\r\n\r\n").find("<h2>Duality</h2>"), std::string::npos);
}

class SmallServer : public Server {
protected:
    // With this option, the server serves at most two connections at a time.
    SmallServer() { options_ = {"--max-connections", "2"}; }
};

TEST_F(SmallServer, ConnectionsBeyondTheBoundAreToldAtOnce)
{
    // Two connections that never send anything occupy both slots.
    int idle[2];
    for (int &fd : idle) {
        fd = loopback_connect(server_.port, nullptr);
        ASSERT_GE(fd, 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // both accepted
    // A third client gets the busy reply straight away, without waiting for a slot.
    EXPECT_EQ(reply_message(tcp_exchange(server_.port, "GET / HTTP/1.0\r\n\r\n")), "Server busy, try again");
    close(idle[0]);  // one slot frees up
    // Once one idle connection closes, the next request is served normally. The request waits for
    // the page heading to appear.
    EXPECT_NE(http_get_until(server_.port, "/", "<h1>Kelvadrome scores</h1>").find("<h1>Kelvadrome scores</h1>"),
              std::string::npos);
    close(idle[1]);
}

TEST(ServerOptions, DefaultsAndRefusals)
{
    // A scratch folder stands in for HOME, so no run touches the real one.
    std::string home = score_server_make_dir();
    ASSERT_FALSE(home.empty());
    struct Case {
        std::string command;
        int status;
        const char *says;  // in what it printed, when given
    };
    const std::string bin = KV_SERVER_BINARY;
    // Usage errors exit with 2, failures at run time (an address that cannot be bound, a database
    // in a missing folder) exit with 1, and --help exits with 0.
    const Case cases[] = {
        {bin + " --help", 0, nullptr},
        {bin + " --bogus", 2, "unknown option --bogus"},
        {bin + " --listen nowhere", 2, nullptr},
        {bin + " --listen 127.0.0.1:70000", 2, nullptr},
        {bin + " --rate-limit -1", 2, nullptr},
        {bin + " --max-connections 0", 2, nullptr},
        {bin + " --listen 256.1.1.1:0", 1, nullptr},
        {bin + " --db /nonexistent/dir/scores.db --listen 127.0.0.1:0", 1, nullptr},
        {bin + " --copy-db", 2, "--copy-db needs FROM and TO"},
        {bin + " --metrics-from 10.0.0.0/33", 2, "--metrics-from wants CIDR[,CIDR...]; \"10.0.0.0/33\" is not one"},
        {bin + " --metrics-from 10.0.0.0/8,", 2, "; \"\" is not one"},
        {bin + " --metrics-from localhost", 2, "\"localhost\" is not one"},
        {bin + " --copy-db x.db", 2, "--copy-db needs FROM and TO"},
    };
    // Refusals that get as far as opening the default database find it in
    // the scratch folder, never under the real home.
    const std::string scratch_home = "HOME='" + home + "' XDG_DATA_HOME='" + home + "/data' ";
    const std::string printed = home + "/printed";
    for (const Case &c : cases) {
        // Output and errors both go to one file, searched for the expected text.
        int status = system((scratch_home + c.command + " >'" + printed + "' 2>&1").c_str());
        // A run ended by a signal counts as -1, so it matches no expected status.
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.status) << c.command;
        if (c.says) {
            EXPECT_NE(score_server_read_file(printed).find(c.says), std::string::npos)
                << c.command << ": " << score_server_read_file(printed);
        }
    }

    // Without --db the database goes under XDG_DATA_HOME.
    ScoreServer s;
    s.dir = home;
    s.db = home + "/ignored.db";
    // The variable is set before fork so the child inherits it. It is removed in the parent right
    // after, so later code does not see it.
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    pid_t pid = fork();
    if (pid == 0) {
        // The child's output goes to server.out, which the loop below polls for "listening".
        int out = open((home + "/server.out").c_str(), O_WRONLY | O_CREAT, 0600);
        dup2(out, 1);
        dup2(out, 2);
        execl(KV_SERVER_BINARY, KV_SERVER_BINARY, "--listen", "127.0.0.1:0", (char *)nullptr);
        // Reached only if exec fails. _exit leaves without running the parent's handlers in the
        // child copy.
        _exit(127);
    }
    unsetenv("XDG_DATA_HOME");
    // The loop polls for at most 500 × 10 ms, five seconds in all.
    for (int i = 0; i < 500; ++i) {
        if (score_server_read_file(home + "/server.out").find("listening") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Without --db, the database is created at kelvadrome/scores.db under XDG_DATA_HOME.
    EXPECT_EQ(access((home + "/data/kelvadrome/scores.db").c_str(), F_OK), 0);
    // The server was started by hand here, so its pid is recorded for score_server_stop.
    s.pid = pid;
    EXPECT_EQ(score_server_stop(s), 0);
    score_server_remove_dir(s);
}

}  // namespace

namespace {

// Starts the server on db as the given user (when run as root) and returns its
// exit status and what it wrote, or -2 if it came up and had to be stopped.
int start_status(const std::string &db, uid_t uid, std::string *err)
{
    std::string errfile = db + ".err";
    pid_t pid = fork();
    if (pid == 0) {
        // The child's error output goes to a fresh file next to the database, read back once the
        // server exits.
        int e = open(errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(e, 2);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        // The user is switched only when the test runs as root. setgid must come before setuid,
        // because after giving up root the process may no longer change its group. Status 126
        // marks a failed switch.
        if (getuid() == 0 && uid != 0 && (setgid(uid) != 0 || setuid(uid) != 0))
            _exit(126);
        execl(KV_SERVER_BINARY, KV_SERVER_BINARY, "--listen", "127.0.0.1:0", "--db", db.c_str(),
              (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    // The loop waits up to 1000 × 10 ms for the server to exit on its own; a refusal shows up as
    // that exit.
    for (int i = 0; i < 1000; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            *err = score_server_read_file(errfile);
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Still running after ten seconds means the server accepted the database. It is killed and
    // reaped, and -2 is returned.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -2;
}

// Runs statements with the SQLite library directly, with no server involved.
void run_sql(const std::string &db, const std::string &sql)
{
    sqlite3 *handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    char *message = nullptr;
    // The error text appears only on failure, and sqlite3_free accepts a null pointer.
    EXPECT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(handle);
}

}  // namespace

// Databases the server must not serve: each stops start-up with status 1 and
// says why, and the file is left as it was.
TEST(ServerStartup, UnsafeDatabasesAreRefused)
{
    if (test_on_postgres())
        GTEST_SKIP() << "SQLite files only";
    ScoreServer s;
    ASSERT_TRUE(score_server_start(s, KV_SERVER_BINARY, {"--rate-limit", "0"}));
    // One accepted score creates the schema and an account. The insert below then adds rows that
    // refer to them.
    ASSERT_EQ(reply_message(tcp_exchange(s.port, game_request(s.port, score_fields("Damage1", "pw", 2, 100, 1, 0, 1)))).substr(0, 14),
              "Score accepted");
    // Enough rows to fill several table pages.
    run_sql(s.db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                  "INSERT INTO scores(name, mode, score, counter_a, counter_aa, time_ms, version, "
                  "address, submitted_at) SELECT 'Damage1', 2, 100, 1, 0, 100000 + i, 100, "
                  "'127.0.0.1', 0 FROM n");
    // The server is stopped before the file is read, so its bytes are complete.
    ASSERT_EQ(score_server_stop(s), 0);
    std::string good = score_server_read_file(s.db);
    // More than 16 pages of 4096 bytes, so the damaged pages 4 to 12 lie inside the file.
    ASSERT_GT(good.size(), 16u * 4096);

    struct Case {
        const char *what;
        std::string bytes;
        const char *says;
    };
    std::string damaged = good;
    // The first 200 bytes of pages 4 to 12: page headers and cell pointers.
    for (size_t page = 3; page < 12; ++page)
        for (size_t at = page * 4096; at < page * 4096 + 200; ++at)
            damaged[at] = char(0x5a ^ at);
    // Each damaged file must stop start-up with status 1, print "is damaged" and keep its bytes
    // unchanged.
    const Case cases[] = {
        {"damaged pages", damaged, "is damaged"},
        {"not a database", "These are not the scores you are looking for.\n" + std::string(5000, 'x'),
         "is damaged"},
    };
    for (const Case &c : cases) {
        std::string db = s.dir + "/case.db";
        {
            // The inner block closes the stream, flushing the bytes before the server opens the
            // file.
            std::ofstream out(db, std::ios::binary | std::ios::trunc);
            out << c.bytes;
        }
        std::string err;
        // With uid 0, start_status does no user switch, so this runs as whoever runs the test.
        EXPECT_EQ(start_status(db, 0, &err), 1) << c.what;
        EXPECT_NE(err.find(c.says), std::string::npos) << c.what << ": " << err;
        EXPECT_EQ(score_server_read_file(db), c.bytes) << c.what << " was changed";
        unlink(db.c_str());
    }

    // A database the server may read but not write (a file owned by someone
    // else), or may write in a folder it may not (where its journal files
    // go). Root ignores permissions, so the server runs as nobody then.
    struct Unwritable {
        const char *what;
        std::string folder;
        mode_t file_mode, folder_mode;
        std::string says;
    };
    const Unwritable unwritable[] = {
        {"read-only file", s.dir, 0444, 0755, "read-only"},
        {"read-only folder", s.dir + "/locked", 0666, 0555,
         "the folder " + s.dir + "/locked is not writable"},
    };
    // A scratch folder of 0755 lets an unprivileged user reach the files inside.
    chmod(s.dir.c_str(), 0755);
    for (const Unwritable &c : unwritable) {
        // For the first case the folder already exists, so mkdir just fails and changes nothing.
        mkdir(c.folder.c_str(), 0755);
        std::string db = c.folder + "/unwritable.db";
        {
            std::ofstream out(db, std::ios::binary);
            out << good;
        }
        std::ofstream(db + ".err");  // made while the folder may still be written
        // Permissions are set only after the file was written, since these modes would block the
        // writing.
        chmod(db.c_str(), c.file_mode);
        chmod(c.folder.c_str(), c.folder_mode);
        std::string err;
        // User 65534 is used only when the test runs as root; otherwise start_status keeps the
        // current user.
        EXPECT_EQ(start_status(db, 65534, &err), 1) << c.what;
        EXPECT_NE(err.find(c.says), std::string::npos) << c.what << ": " << err;
        EXPECT_EQ(score_server_read_file(db), good) << c.what << " was changed";
        // The folder becomes writable again so the next case and the cleanup can write there.
        chmod(c.folder.c_str(), 0755);
    }
    score_server_remove_dir(s);
}

// A database from before the per-player bests were kept is brought up to
// date at start, and its leaderboard shows each player once.
TEST(ServerStartup, OlderDatabaseGetsItsBestsFilled)
{
    if (test_on_postgres())
        GTEST_SKIP() << "SQLite files only";
    ScoreServer s;
    s.dir = score_server_make_dir();
    s.db = s.dir + "/old.db";
    // This schema lacks the best_scores table and the verified and replay_digest columns that the
    // server adds at start.
    run_sql(s.db,
            "CREATE TABLE accounts(name TEXT PRIMARY KEY, password_hash TEXT NOT NULL, "
            "created_at INTEGER NOT NULL);"
            "CREATE TABLE scores(id INTEGER PRIMARY KEY, name TEXT NOT NULL REFERENCES accounts(name), "
            "mode INTEGER NOT NULL, score INTEGER NOT NULL, counter_a INTEGER NOT NULL, "
            "counter_aa INTEGER NOT NULL, time_ms INTEGER NOT NULL, version INTEGER NOT NULL, "
            "address TEXT NOT NULL, submitted_at INTEGER NOT NULL, "
            "UNIQUE(name, mode, score, counter_a, counter_aa, time_ms));"
            "INSERT INTO accounts VALUES('Old', 'x', 0), ('Older', 'y', 0);"
            "INSERT INTO scores(name, mode, score, counter_a, counter_aa, time_ms, version, address, "
            "submitted_at) VALUES"
            "('Old', 2, 300, 3, 0, 9000, 100, 'a', 1), ('Old', 2, 900, 1, 1, 9000, 100, 'a', 2),"
            "('Older', 2, 900, 9, 0, 9500, 100, 'a', 3), ('Old', 1, 600, 2, 0, 9000, 100, 'a', 4);");
    ASSERT_TRUE(score_server_start(s, KV_SERVER_BINARY, {}, 0, true));
    // For mode 2, the first player's best is the 900 row (submitted_at 2), not the 300; the second
    // player's 900 is kept too. Mode 1 holds only the 600 row.
    EXPECT_EQ(db_rows(s.db, "SELECT name, mode, score, submitted_at FROM best_scores ORDER BY mode, score_id"),
              (std::vector<std::string>{"Old|1|600|4", "Old|2|900|2", "Older|2|900|3"}));
    // Scores from before replays were checked stand, unproven.
    EXPECT_EQ(db_rows(s.db, "SELECT count(*) FROM scores WHERE verified = 0 AND replay_digest IS NULL"),
              std::vector<std::string>{"4"});
    EXPECT_EQ(score_server_stop(s), 0);
    score_server_remove_dir(s);
}

// Two games started at once bring up their servers on one new file: both
// come up and serve, however their first steps interleave.
TEST(ServerStartup, TwoServersStartTogetherOnANewFile)
{
    if (test_on_postgres())
        GTEST_SKIP() << "SQLite files only";
    // The rounds repeat because the way two starts interleave varies from run to run.
    for (int round = 0; round < 6; ++round) {
        ScoreServer first, second;
        first.dir = score_server_make_dir();
        first.db = first.dir + "/scores.db";
        second.db = first.db;
        const std::vector<std::string> options = {"--rate-limit", "0", "--quiet"};
        ASSERT_TRUE(score_server_spawn(first, KV_SERVER_BINARY, options, 0, true, true));
        ASSERT_TRUE(score_server_spawn(second, KV_SERVER_BINARY, options, 0, false, true));
        // SIGCONT resumes both processes back to back, so their first steps overlap.
        kill(first.pid, SIGCONT);
        kill(second.pid, SIGCONT);
        int n = 0;
        for (ScoreServer *s : {&first, &second}) {
            ++n;
            EXPECT_TRUE(score_server_wait_listening(*s))
                << "round " << round << ", server " << n << ": " << score_server_read_file(s->dir + "/server.err");
            // The submission is tried only when the server reported a port, because one that
            // failed to come up has none.
            if (s->port > 0) {
                // Each server sends a different score, 100 × n with n targets, so both become new
                // rows.
                EXPECT_EQ(reply_message(tcp_exchange(s->port, game_request(s->port, score_fields(
                              "Twin", "pw", 2, 100 * n, n, 0, 1000)))).substr(0, 14),
                          "Score accepted") << "round " << round << ", server " << n;
            }
            EXPECT_EQ(score_server_stop(*s), 0) << "round " << round << ", server " << n;
        }
        // The shared file must end up in WAL journal mode, however the two starts interleaved.
        EXPECT_EQ(db_rows(first.db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
        second.db.clear();  // the file is in the first one's folder
        score_server_remove_dir(second);
        score_server_remove_dir(first);
    }
}
