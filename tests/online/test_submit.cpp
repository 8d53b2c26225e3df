// The upload against tiny servers on loopback: the bytes it sends, that it
// runs without world_lock, and every failure message it can return.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "tests/common/wait.h"
#include "tests/online/loopback_server.h"
#include "scores/protocol.h"
#include "scores/record.h"
#include "scores/submit.h"
#include "session/session.h"
#include "tests/common/shared_state.h"

namespace {

const char CONNECT_FAILED[] = "ERROR: Connection failed. Check firewall and internet connection";
const char INVALID_HOST[] = "Error: Invalid host";
constexpr int FRAME_MS = 5;

class Submit : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_shared_state();
        strcpy(login_name, "John Smith");
        strcpy(login_password, "pw");
        world.score = 1000;
        world.targets_hit = 3;
        world.money_taken = 1;
        result_mode = MODE_ARCADE;
        result_time_ms = 60000;
        submit_timeout_ms = 3000;
        saved_host_ = score_host;
    }
    void TearDown() override
    {
        submit_keep_replay({});
        server_stop(server_);
        score_host = saved_host_;
        submit_timeout_ms = 10000;
    }

    void start(ServerBehaviour behaviour, const std::string &reply)
    {
        start_on(server_, behaviour, reply);
    }
    void start_on(LoopbackServer &server, ServerBehaviour behaviour, const std::string &reply)
    {
        server.behaviour = behaviour;
        server.reply = reply;
        ASSERT_TRUE(server_start(server));
        host_ = "127.0.0.1:" + std::to_string(server.port);
        score_host = host_.c_str();
    }

    // Uploads the way the results screen does: started under world_lock,
    // then polled once a frame, each frame under the lock, until the answer
    // or the upload's own deadline.
    std::string submit()
    {
        const char *message;
        {
            std::lock_guard<std::mutex> frame(world_lock);
            message = submit_score_start();
        }
        while (!message) {
            std::this_thread::sleep_for(std::chrono::milliseconds(FRAME_MS));
            std::lock_guard<std::mutex> frame(world_lock);
            message = submit_score_poll();
        }
        return message;
    }

    std::string expected_request()
    {
        ScoreFields f;
        memset(&f, 0, sizeof f);
        strcpy(f.name, login_name);
        strcpy(f.password, login_password);
        f.score = world.score;
        f.mode = result_mode;
        f.counter_a = world.targets_hit;
        f.counter_aa = world.money_taken;
        f.time_ms = result_time_ms;
        RequestText request;
        build_score_request(&request, score_host, &f);
        return std::string(request.text, request.length + 1);  // with its zero byte
    }

    LoopbackServer server_;
    std::string host_;
    const char *saved_host_ = nullptr;
};

TEST_F(Submit, SendsTheWholeRequestAndReturnsTheServersMessage)
{
    server_.take_world_lock = true;  // answers only if the lock was let go
    start(SERVER_REPLY, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n[!data'Thanks*");
    uint32_t before = SDL_GetTicks();
    EXPECT_EQ(submit(), "Thanks");
    uint32_t after = SDL_GetTicks();

    std::string sent = server_received(server_);
    EXPECT_EQ(sent, expected_request());
    EXPECT_EQ(sent.back(), '\0');
    EXPECT_NE(sent.find("GET http://" + host_ + "/score.php?l=John+Smith&p="), std::string::npos);
    EXPECT_NE(sent.find("&q=183414&"), std::string::npos);
    EXPECT_GE(uint32_t(submit_started_ms), before);
    EXPECT_LE(uint32_t(submit_started_ms), after);
}

TEST_F(Submit, SendsTheCountersOfTheResultMode)
{
    start(SERVER_REPLY, "[!data'ok*");
    world.coins_extra = world.duality_extra = 0;
    world.combos_paid = 4;
    world.good_hits = 5;
    world.targets_hit = 6;
    world.money_taken = 7;
    struct Case {
        int32_t mode, a, aa;
    };
    const Case cases[] = {{MODE_COINS, 0, 4}, {MODE_DUALITY, 5, 0}, {MODE_ARCADE, 6, 7}};
    for (const Case &c : cases) {
        result_mode = c.mode;
        ASSERT_EQ(submit(), "ok");
        std::string sent = server_received(server_);
        std::string line = sent.substr(0, sent.find(' ', 4));
        ScoreSubmission got;
        ASSERT_EQ(read_score_query(line.data(), line.size(), line.find('?') + 1, &got), FAULT_NONE);
        EXPECT_EQ(got.values[SALTED_M], c.mode);
        EXPECT_EQ(got.values[SALTED_A], c.a) << "mode " << c.mode;
        EXPECT_EQ(got.values[SALTED_AA], c.aa) << "mode " << c.mode;
    }
}

TEST_F(Submit, EveryPressSendsAgain)
{
    start(SERVER_REPLY, "[!data'again*");
    EXPECT_EQ(submit(), "again");
    EXPECT_EQ(submit(), "again");
    std::lock_guard<std::mutex> guard(server_.lock);
    EXPECT_EQ(server_.connections, 2);
}

// Leaving the results screen drops an upload that may still run or may have
// just ended; the next upload is answered on its own and shows only its own
// answer.
TEST_F(Submit, ADroppedUploadEndsUnseen)
{
    start(SERVER_REPLY, "[!data'First*");
    {
        std::lock_guard<std::mutex> frame(world_lock);
        ASSERT_EQ(submit_score_start(), nullptr);
    }
    ASSERT_TRUE(wait_until([&] { return server_requests(server_).size() == 1; }, 5000));
    {
        std::lock_guard<std::mutex> frame(world_lock);
        submit_score_drop();
        EXPECT_EQ(submit_score_poll(), nullptr) << "a dropped upload has nothing to show";
    }
    LoopbackServer second;
    start_on(second, SERVER_REPLY, "[!data'Second*");
    EXPECT_EQ(submit(), "Second");
    server_stop(second);
}

TEST_F(Submit, UnreachableServers)
{
    struct Case {
        std::string host;
        const char *message;
    };
    const Case cases[] = {
        {"127.0.0.1:" + std::to_string(closed_loopback_port()), CONNECT_FAILED},
        {"no-such-host.invalid", INVALID_HOST},
        {"no-such-host.invalid:8080", INVALID_HOST},
        {"127.0.0.1:0", INVALID_HOST},
        {"127.0.0.1:70000", INVALID_HOST},
        {"127.0.0.1:", INVALID_HOST},
        {":8080", INVALID_HOST},
    };
    for (const Case &c : cases) {
        score_host = c.host.c_str();
        EXPECT_EQ(submit(), c.message) << c.host;
    }
}

TEST_F(Submit, RepliesThatCarryNoMessage)
{
    struct Case {
        ServerBehaviour behaviour;
        std::string reply;
        std::string message;
    };
    const Case cases[] = {
        {SERVER_CLOSE_AT_ONCE, "", "Invalid data format!"},
        {SERVER_REPLY, "HTTP/1.0 404 Not Found\r\n\r\n<h1>Not Found</h1>", "Invalid data format!"},
        {SERVER_REPLY, "[!data'**", "Invalid data format!"},
        // Silent servers: the wait is bounded and what arrived is parsed;
        // nothing at all is no answer, not a bad one.
        {SERVER_REPLY_SILENT, "", "ERROR: No answer from the score server"},
        {SERVER_REPLY_SILENT, "[!data'Partial*", "Partial"},
    };
    submit_timeout_ms = 800;
    for (const Case &c : cases) {
        LoopbackServer server;
        start_on(server, c.behaviour, c.reply);
        EXPECT_EQ(submit(), c.message) << c.reply;
        server_stop(server);
    }
}

TEST_F(Submit, LongRepliesAreCutSafely)
{
    // The message sits in the first 64 KiB kept; the rest is read and dropped.
    std::string reply = "[!data'" + std::string(300, 'm') + "*" + std::string(200 * 1024, 'z');
    start(SERVER_REPLY, reply);
    std::string message = submit();
    EXPECT_EQ(message, std::string(STATUS_TEXT_BYTES - 1, 'm'));
}

}  // namespace

namespace {

// The requests a server has seen once it has seen `count`, or after half a second.
std::vector<std::string> requests_once(LoopbackServer &server, size_t count)
{
    std::vector<std::string> seen;
    for (int i = 0; i < 50 && (seen = server_requests(server)).size() < count; ++i)
        SDL_Delay(10);
    return seen;
}

}  // namespace

// The replay follows a stored score on a connection of its own, whatever the
// server answers to it; any other answer sends nothing more.
TEST_F(Submit, AStoredScoreIsFollowedByItsReplay)
{
    std::vector<uint8_t> replay(3000);
    for (size_t i = 0; i < replay.size(); ++i)
        replay[i] = uint8_t(i * 7);  // zero bytes and all
    struct Case {
        std::string reply;
        bool replay_follows;
    };
    const Case cases[] = {
        {"[!data'Score accepted: rank 1 of 1 in Arcade*", true},
        {"[!data'Score already recorded: rank 2 of 9 in Arcade*", true},
        {"[!data'Wrong password for this name*", false},
        {"[!data'Score does not match the game rules*", false},
        {"HTTP/1.0 404 Not Found\r\n\r\nScore accepted", false},
    };
    for (const Case &c : cases) {
        LoopbackServer server;
        start_on(server, SERVER_REPLY, c.reply);
        submit_keep_replay(replay);
        std::string message = submit();
        std::vector<std::string> seen = requests_once(server, 2);
        server_stop(server);
        ASSERT_FALSE(seen.empty()) << c.reply;
        EXPECT_EQ(seen[0], expected_request()) << c.reply;
        if (!c.replay_follows) {
            EXPECT_EQ(seen.size(), 1u) << c.reply;
            continue;
        }
        // The player is told what the score's answer said, not the replay's.
        EXPECT_EQ(message.rfind("Score ", 0), 0u) << message;
        ASSERT_EQ(seen.size(), 2u) << c.reply;
        RequestText head;
        build_replay_request(&head, score_host, login_name, login_password, replay.size());
        EXPECT_EQ(seen[1], std::string(head.text, head.length) + std::string(replay.begin(), replay.end()));
        EXPECT_EQ(seen[1].rfind("POST /replay.php?p=", 0), 0u);
        EXPECT_NE(seen[1].find("&l=John+Smith HTTP/1.0\r\n"), std::string::npos) << seen[1].substr(0, 120);
    }
    // A game too long to record has no replay to send.
    LoopbackServer server;
    start_on(server, SERVER_REPLY, cases[0].reply);
    submit_keep_replay({});
    submit();
    EXPECT_EQ(requests_once(server, 2).size(), 1u);
    server_stop(server);
}
