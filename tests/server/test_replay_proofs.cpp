// Replays sent after a stored score, on both database engines: a replay that
// plays again to a player's stored result marks it verified, and nothing
// else does: not another player's score, not an altered file, not a replay
// used twice.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/score_server.h"
#include "tests/replay/scripted_game.h"

namespace {

// Each test starts a fresh server on a scratch database, but the two played games are recorded
// once and shared read-only by every test in the suite.
class ReplayProofs : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The fixture owns the recorder, and it is freed when this function returns. Later tests
        // use only the two PlayedGame values filled here.
        auto recorder = std::make_unique<ReplayRecorder>();
        arcade_ = play_scripted_game({2, 7, 900}, recorder.get());
        // The second game differs from the first, so its file is a real, intact replay that
        // matches none of the scores stored from the first game.
        duality_ = play_scripted_game({1, 8, 700}, recorder.get());
    }
    void SetUp() override
    {
        // Every replay case depends on both games having run to their end, so a game that stopped
        // early halts each test here.
        ASSERT_TRUE(arcade_.finished && duality_.finished);
        // Each test submits several scores from the loopback address, so the rate limit option is
        // set to 0 when the server starts.
        ASSERT_TRUE(score_server_start(server_, KV_SERVER_BINARY, {"--rate-limit", "0"}));
    }
    void TearDown() override
    {
        // A clean exit: no sanitizer report, no crash on the way out.
        EXPECT_EQ(score_server_stop(server_), 0);
        score_server_remove_dir(server_);
    }

    // With extra_points of 100 on the arcade result, counter_a also goes up by one. This keeps the
    // claim at 100 points per target, the same ratio the rules test shows with 1052 targets for
    // 105200. The server accepts the inflated score, and only playing the replay can tell it from
    // the real one.
    static ScoreFields fields_of(const char *name, const ReplayResult &r, int32_t extra_points = 0)
    {
        return score_fields(name, "pw", r.mode, r.score + extra_points,
                            r.counter_a + (extra_points ? 1 : 0), r.counter_aa, int32_t(r.time_ms));
    }
    std::string submit(const ScoreFields &f)
    {
        return reply_message(tcp_exchange(server_.port, game_request(server_.port, f)));
    }
    // Returns the whole raw reply rather than just the message, because the cases check the HTTP
    // status as well as the text.
    std::string send_replay(const char *name, const char *password, const std::vector<uint8_t> &file)
    {
        return tcp_exchange(server_.port, replay_request(server_.port, name, password, file));
    }
    // Each row comes back as "name|score", sorted by name. The expectation below compares against
    // that form.
    std::vector<std::string> verified_rows()
    {
        return db_rows(server_.db, "SELECT name, score FROM scores WHERE verified = 1 ORDER BY name");
    }

    static PlayedGame arcade_, duality_;
    ScoreServer server_;
};

// Static data members declared in the class still need one definition outside it.
PlayedGame ReplayProofs::arcade_, ReplayProofs::duality_;

TEST_F(ReplayProofs, OnlyTheGameItselfProvesItsScore)
{
    const ReplayResult &r = arcade_.result;
    // Three rows are stored: the real result, another player's exact copy of it, and an inflated
    // claim under the first name.
    ASSERT_EQ(submit(fields_of("Ann", r)).rfind(REPLY_SCORE_ACCEPTED, 0), 0u);
    // Bob claims Ann's very result, and Ann a better one than she played.
    ASSERT_EQ(submit(fields_of("Bob", r)).rfind(REPLY_SCORE_ACCEPTED, 0), 0u);
    ASSERT_EQ(submit(fields_of("Ann", r, 100)).rfind(REPLY_SCORE_ACCEPTED, 0), 0u);

    std::vector<uint8_t> changed_byte = arcade_.file;
    // Flips a single bit in a byte just past the header. The file still parses as a replay, but
    // its content no longer plays back to the stored result.
    changed_byte[REPLAY_HEADER_BYTES + 3] ^= 0x40;
    // The trailer claims exactly the inflated score stored above, so a matching row exists. Only
    // playing the file back can show the claim is false.
    std::vector<uint8_t> claims_more = replay_claiming(arcade_.file, r.score + 100, r.counter_a + 1);

    struct Case {
        const char *what;
        const char *name, *password;
        const std::vector<uint8_t> *file;
        const char *status;
        const char *message;
    };
    // Order matters: every refusal runs while nothing is verified yet. The "again" and "someone
    // else" cases rely on the preceding case having already proven the real score with this very
    // file.
    const Case cases[] = {
        {"wrong password", "Ann", "guess", &arcade_.file, "403", "Wrong password for this name"},
        {"no such player", "Nobody", "pw", &arcade_.file, "404", "No score of yours matches this replay"},
        {"a game she did not upload", "Ann", "pw", &duality_.file, "404",
         "No score of yours matches this replay"},
        {"a changed byte", "Ann", "pw", &changed_byte, "400", "Replay rejected: "},
        {"a trailer claiming more", "Ann", "pw", &claims_more, "400",
         "Replay rejected: score"},
        {"the game itself", "Ann", "pw", &arcade_.file, "200", "Replay verified: score proven"},
        {"the game again", "Ann", "pw", &arcade_.file, "200", "Score already verified"},
        {"the game for someone else", "Bob", "pw", &arcade_.file, "409",
         "This replay already proves another score"},
    };
    for (const Case &c : cases) {
        std::string reply = send_replay(c.name, c.password, *c.file);
        // Twelve characters are "HTTP/1.0 " plus the three-digit status.
        EXPECT_EQ(reply.substr(0, 12), std::string("HTTP/1.0 ") + c.status) << c.what << "\n" << reply;
        // This is a prefix check, because some refusals, such as "Replay rejected: ", go on to
        // name what failed.
        EXPECT_EQ(reply_message(reply).rfind(c.message, 0), 0u) << c.what << ": " << reply_message(reply);
    }
    // Ann's played score alone; her inflated one and Bob's copy stay unproven.
    EXPECT_EQ(verified_rows(), std::vector<std::string>{"Ann|" + std::to_string(r.score)});
    // Still three rows: replays mark rows verified but never add any.
    EXPECT_EQ(db_count(server_.db, "scores"), 3);

    // The pages and the API say which results are proven.
    std::string json = http_get_until(server_.port, "/api/leaderboard?mode=2", "\"name\": \"Bob\"");
    // The request waits until the other player appears, then checks that his copy is listed with
    // the real score's value.
    EXPECT_NE(json.find("\"name\": \"Bob\", \"score\": " + std::to_string(r.score)), std::string::npos) << json;
    size_t bob = json.find("\"name\": \"Bob\"");
    size_t ann = json.find("\"name\": \"Ann\"");
    ASSERT_NE(bob, std::string::npos);
    ASSERT_NE(ann, std::string::npos);
    // Searching from the first player's entry, the first "verified": false must come before the
    // next entry's "name". That places it inside her own entry, whose best is the inflated score.
    EXPECT_LT(json.find("\"verified\": false", ann), json.find("\"name\"", ann + 1))
        << "Ann's best on the board is the inflated, unproven one";
    EXPECT_NE(json.find("\"verified\": false", bob), std::string::npos);
    // The request waits until the player page shows the proven mark. The next two checks then
    // place that mark after the real score and not after the inflated one.
    std::string page = http_get_until(server_.port, "/player/Ann", "&#10003;");
    EXPECT_NE(page.find(std::to_string(r.score) + "<span class=\"proven\""), std::string::npos) << page;
    EXPECT_EQ(page.find(std::to_string(r.score + 100) + "<span class=\"proven\""), std::string::npos);
}

// The request is split into two sends with a pause between them. The server must keep reading
// until the declared body length has arrived, rather than judging the first part alone.
TEST_F(ReplayProofs, ABodyInPiecesIsReadWhole)
{
    const ReplayResult &r = duality_.result;
    ASSERT_EQ(submit(fields_of("Cara", r)).rfind(REPLY_SCORE_ACCEPTED, 0), 0u);
    std::string request = replay_request(server_.port, "Cara", "pw", duality_.file);
    int fd = loopback_connect(server_.port);
    ASSERT_GE(fd, 0);
    const size_t half = request.size() / 2;
    // MSG_NOSIGNAL makes a write to a closed socket return an error instead of raising SIGPIPE in
    // the test process.
    ASSERT_EQ(send(fd, request.data(), half, MSG_NOSIGNAL), ssize_t(half));
    // The pause makes it likely that the two halves reach the server as separate reads.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(send(fd, request.data() + half, request.size() - half, MSG_NOSIGNAL),
              ssize_t(request.size() - half));
    std::string reply = read_until_close(fd);
    close(fd);
    EXPECT_EQ(reply_message(reply), "Replay verified: score proven");
    std::string json = http_get_until(server_.port, "/api/leaderboard?mode=1", "\"verified\": true");
    EXPECT_NE(json.find("\"name\": \"Cara\", \"score\": " + std::to_string(r.score)), std::string::npos);
    // A verified entry in the API carries a link to its stored replay under /replays/.
    EXPECT_NE(json.find("\"verified\": true, \"replay\": \"/replays/"), std::string::npos) << json;
}

TEST_F(ReplayProofs, RequestsThatCannotCarryAReplay)
{
    // The p value is 32 'a' characters, so the first cases fail on method or headers and not on
    // it. The same length in 'G', which is no hex digit, is refused as an invalid checksum.
    const std::string path = std::string(REPLAY_PATH) + "?p=" + std::string(32, 'a') + "&l=Ann";
    struct Case {
        std::string request;
        const char *status;
        const char *message;
    };
    // Each case isolates one flaw. GET is refused with 405. No Content-Length gives 411, an
    // oversized one gives 413 before any body is read, and a malformed or doubled length gives
    // 400. A missing p gives 400, and a POST to the score path gives 405.
    const Case cases[] = {
        {"GET " + path + " HTTP/1.0\r\n\r\n", "405", "Replays are sent with POST"},
        {"POST " + path + " HTTP/1.0\r\n\r\n", "411", "A replay needs its Content-Length"},
        {"POST " + path + " HTTP/1.0\r\nContent-Length: 99999999\r\n\r\n", "413", "Request too large"},
        {"POST " + path + " HTTP/1.0\r\nContent-Length: 1x\r\n\r\n", "400", "Invalid request"},
        {"POST " + path + " HTTP/1.0\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nab", "400",
         "Invalid request"},
        {"POST " + std::string(REPLAY_PATH) + "?l=Ann HTTP/1.0\r\nContent-Length: 1\r\n\r\nx", "400",
         "Invalid request"},
        {"POST " + std::string(REPLAY_PATH) + "?p=" + std::string(32, 'G') +
             "&l=Ann HTTP/1.0\r\nContent-Length: 1\r\n\r\nx", "400", "Invalid checksum"},
        {"POST /score.php HTTP/1.0\r\nContent-Length: 1\r\n\r\nx", "405", "Only GET and HEAD"},
    };
    for (const Case &c : cases) {
        std::string reply = tcp_exchange(server_.port, c.request);
        EXPECT_EQ(reply.substr(0, 12), std::string("HTTP/1.0 ") + c.status) << c.request << "\n" << reply;
        EXPECT_EQ(reply_message(reply).rfind(c.message, 0), 0u) << c.request << ": " << reply_message(reply);
    }
    // After all the malformed requests, the server must still be running, and none of them may
    // have stored a row.
    ASSERT_TRUE(score_server_alive(server_));
    EXPECT_EQ(db_count(server_.db, "scores"), 0);
}

}  // namespace
