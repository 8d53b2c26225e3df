// Online scores as a player meets them: the installed launcher's own score
// server (never whatever listens on 8080), the host chosen by option or
// variable, and a window that stays alive while a silent server is asked.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/common/scratch_dir.h"

#ifdef KV_SERVER_BINARY
#include "tests/server/score_server.h"
#endif

namespace {

std::string shell_quote(const std::string &s) { return "'" + s + "'"; }

// A listener on 127.0.0.1:port that never accepts; a connection attempt
// shows as a pending one. -1 when the port is taken.
int foreign_listener(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool someone_connected(int fd)
{
    pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

// The game's own command line, as the launcher handed it over.
std::string command_line(pid_t pid)
{
    std::string raw = read_file("/proc/" + std::to_string(pid) + "/cmdline");
    for (char &c : raw)
        if (c == '\0')
            c = ' ';
    return raw;
}

// An install of this build in the test's folder, as a packager makes one.
std::string install_game(const std::string &prefix)
{
    std::string cmd = std::string(KV_CMAKE_COMMAND) + " --install " + shell_quote(KV_BUILD_DIR) +
                      " --prefix " + shell_quote(prefix) + " >/dev/null 2>&1";
    return system(cmd.c_str()) == 0 ? prefix + "/bin/kelvadrome" : "";
}

void fill_form_and_send(E2EGame &g)
{
    game_type(g, "Ada Lovelace");
    game_key(g, "Tab");
    game_type(g, "s3cret");
    game_key(g, "Return");
}

// The columns of the status line under the form that hold its bright text:
// its width tells "Sending..." from the longer messages.
int status_text_width(const Screenshot &s)
{
    int first = -1, last = -1;
    for (int x = 300; x < 760; x++)
        for (int y = 538; y < 558; y++) {
            Rgb c = pixel_at(s, x, y);
            if (c.r > 170 && c.g > 170 && c.b > 170) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    return first < 0 ? 0 : last - first + 1;
}

// A score server stand-in on a free loopback port: it keeps the first
// request up to its zero byte, then answers and hangs up, or says nothing.
struct StandIn {
    int fd = -1;
    int port = 0;
    bool silent = false;
    std::string reply;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::mutex lock;
    std::string received;
};

void stand_in_serve(StandIn *s)
{
    pollfd p = {s->fd, POLLIN, 0};
    while (!s->stopping && poll(&p, 1, 100) <= 0) {
    }
    if (s->stopping)
        return;
    int c = accept(s->fd, nullptr, nullptr);
    std::string got;
    char buf[4096];
    pollfd q = {c, POLLIN, 0};
    while (!s->stopping && got.find('\0') == std::string::npos) {
        if (poll(&q, 1, 100) <= 0)
            continue;
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, size_t(n));
    }
    {
        std::lock_guard<std::mutex> guard(s->lock);
        s->received = got;
    }
    if (!s->silent && write(c, s->reply.data(), s->reply.size()) < 0) {
    }
    while (s->silent && !s->stopping)
        usleep(10000);
    close(c);
}

bool stand_in_start(StandIn &s)
{
    s.fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(s.fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(s.fd, 4) != 0 ||
        getsockname(s.fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return false;
    s.port = ntohs(a.sin_port);
    s.thread = std::thread(stand_in_serve, &s);
    return true;
}

void stand_in_stop(StandIn &s)
{
    s.stopping = true;
    if (s.thread.joinable())
        s.thread.join();
    close(s.fd);
}

std::string stand_in_received(StandIn &s)
{
    std::lock_guard<std::mutex> guard(s.lock);
    return s.received;
}

}  // namespace

// An install of this build in a scratch folder of the test's own, removed
// once the watchers have stopped the servers the launches started.
class Launcher : public ScratchDir {
protected:
    void SetUp() override
    {
        ScratchDir::SetUp();
        scratch = dir_;
        launcher = install_game(scratch + "/prefix");
        ASSERT_FALSE(launcher.empty()) << "cmake --install failed";
    }
    void TearDown() override
    {
        sleep_ms(1500);
        ScratchDir::TearDown();
    }
    std::string scratch, launcher;
};

#ifdef KV_SERVER_BINARY
TEST_F(Launcher, UploadsGoToTheSessionsOwnServerNeverTo8080)
{
    const int foreign = foreign_listener(8080);
    if (foreign < 0)
        GTEST_SKIP() << "port 8080 is taken on this machine; nothing to stand in for a stranger";
    mkdir((scratch + "/bin").c_str(), 0755);
    {
        std::ofstream opener(scratch + "/bin/xdg-open");
        opener << "#!/bin/sh\necho \"$1\" > " << scratch << "/opened.txt\n";
    }
    chmod((scratch + "/bin/xdg-open").c_str(), 0755);

    E2EGame g;
    GameOptions opt;
    opt.binary = launcher;
    opt.data_links = {};
    opt.env = {"XDG_DATA_HOME=" + scratch + "/xdg", "HOME=" + scratch,
               "PATH=" + scratch + "/bin:" + getenv("PATH"), "KELVADROME_SCORE_HOST"};
    std::string why;
    ASSERT_TRUE(game_start(g, opt, &why)) << why;
    const std::string cmd = command_line(g.game_pid);
    const size_t at = cmd.find("--score-host 127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << cmd;
    const int port = atoi(cmd.c_str() + at + strlen("--score-host 127.0.0.1:"));
    EXPECT_NE(port, 8080);

    ASSERT_TRUE(play_arcade_to_new_best(g)) << "no upload form";
    fill_form_and_send(g);
    const std::string db = scratch + "/xdg/kelvadrome/scores.db";
    std::vector<std::string> rows;
    for (int i = 0; i < 100 && rows.empty(); i++) {
        rows = db_rows(db, "SELECT name FROM scores");
        if (rows.empty())
            sleep_ms(100);
    }
    ASSERT_EQ(rows, std::vector<std::string>{"Ada Lovelace"});
    EXPECT_FALSE(someone_connected(foreign)) << "something was sent to port 8080";

    // The web-page button opens this session's own leaderboard.
    game_click(g, 900, 215);
    std::string url;
    for (int i = 0; i < 50 && url.empty(); i++) {
        url = read_file(scratch + "/opened.txt");
        sleep_ms(100);
    }
    EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(port) + "/\n");
    std::string page;
    run_on_display(g, "curl -s --max-time 10 " + url, &page);
    EXPECT_NE(page.find("Ada Lovelace"), std::string::npos);

    // The server goes with the game.
    game_key(g, "Escape");
    game_close_window(g);
    EXPECT_EQ(game_wait_exit(g, 10000), 0);
    bool gone = false;
    for (int i = 0; i < 40 && !gone; i++) {
        gone = tcp_exchange(port, "GET / HTTP/1.0\r\n\r\n") == "<no connection>";
        if (!gone)
            sleep_ms(100);
    }
    EXPECT_TRUE(gone) << "the session's server outlived the game";
    EXPECT_FALSE(someone_connected(foreign));
    close(foreign);
    game_stop(g);
}

// A host the player chose needs no server of ours: only a launch without one
// starts it (and so makes the per-user database).
TEST_F(Launcher, StartsItsServerOnlyWhenNoHostWasChosen)
{
    const struct {
        const char *name, *env, *args;
        bool server;
    } cases[] = {
        {"nothing chosen", "", "", true},
        {"option", "", "--score-host scores.example.org", false},
        {"option with =", "", "--score-host=127.0.0.1:9", false},
        {"variable", "KELVADROME_SCORE_HOST=127.0.0.1:9", "", false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string xdg = scratch + "/xdg" + std::to_string(n++);
        const std::string cmd = "env -u KELVADROME_SCORE_HOST XDG_DATA_HOME=" + shell_quote(xdg) +
                                " HOME=" + shell_quote(scratch) + " " + c.env + " " +
                                shell_quote(launcher) + " --version " + c.args + " 2>&1";
        std::string out;
        FILE *f = popen(cmd.c_str(), "r");
        ASSERT_NE(f, nullptr);
        char buf[256];
        while (fgets(buf, sizeof buf, f))
            out += buf;
        EXPECT_EQ(pclose(f), 0) << out;
        EXPECT_EQ(out.rfind("kelvadrome ", 0), 0u) << out;
        EXPECT_EQ(access((xdg + "/kelvadrome/scores.db").c_str(), F_OK) == 0, c.server);
    }
}

// Output and exit status of a shell command.
int shell_status(const std::string &cmd, std::string *out)
{
    out->clear();
    FILE *f = popen((cmd + " 2>&1").c_str(), "r");
    if (!f)
        return -1;
    char buf[256];
    while (fgets(buf, sizeof buf, f))
        *out += buf;
    const int status = pclose(f);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two launches at the same moment on a player's first day: both set up the
// same folder and start servers on the same new database, and both must
// come up, with the links pointing at the data and nothing made inside it.
TEST_F(Launcher, TwoStartedTogetherOnAFirstDayBothStart)
{
    for (int round = 0; round < 8; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string xdg = scratch + "/xdg" + std::to_string(round);
        const std::string one = "env -u KELVADROME_SCORE_HOST XDG_DATA_HOME=" + shell_quote(xdg) +
                                " HOME=" + shell_quote(scratch) + " " + shell_quote(launcher) +
                                " --version";
        std::string out;
        EXPECT_EQ(shell_status("(" + one + " >" + shell_quote(scratch + "/a.out") + " 2>&1; echo $? >>" +
                                   shell_quote(scratch + "/a.out") + ") & " + one + "; echo $?; wait",
                               &out),
                  0);
        const std::string other = read_file(scratch + "/a.out");
        for (const std::string &o : {out, other}) {
            EXPECT_EQ(o.rfind("kelvadrome ", 0), 0u) << o;
            EXPECT_EQ(o.substr(o.size() - 2), "0\n") << o;
            EXPECT_EQ(o.find("did not start"), std::string::npos) << o;
        }
        for (const char *d : {"gfx", "fonts", "sfx"}) {
            char target[4096] = {};
            const std::string link = xdg + "/kelvadrome/" + d;
            ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0) << link;
            EXPECT_NE(access(target, F_OK), -1) << link << " -> " << target;
            EXPECT_NE(access((std::string(target) + "/" + d).c_str(), F_OK), 0)
                << "a link was made inside the installed " << d;
        }
    }
}

// Checking a replay through the installed command needs no home of any
// kind, and makes no folder, link or server there.
TEST_F(Launcher, ARecordIsCheckedWithoutAHome)
{
    std::ofstream(scratch + "/not-a-replay.kvr") << "These are plainly not recorded ticks.\n";
    std::string out;
    EXPECT_EQ(shell_status("cd " + shell_quote(scratch) + " && env -i PATH=/usr/bin:/bin " +
                               shell_quote(launcher) + " --verify-replay not-a-replay.kvr",
                           &out),
              1);
    EXPECT_NE(out.find("not a Kelvadrome replay"), std::string::npos) << out;
    mkdir((scratch + "/home").c_str(), 0755);
    EXPECT_EQ(shell_status("cd " + shell_quote(scratch) + " && env -u XDG_DATA_HOME HOME=" +
                               shell_quote(scratch + "/home") + " " + shell_quote(launcher) +
                               " --verify-replay=not-a-replay.kvr",
                           &out),
              1);
    EXPECT_NE(out.find("not a Kelvadrome replay"), std::string::npos) << out;
    EXPECT_EQ(read_file(scratch + "/home/.local/share/kelvadrome/scores.db"), "");
    EXPECT_NE(access((scratch + "/home/.local").c_str(), F_OK), 0) << "the check made a folder";
}

// Two games at once: each has a server of its own on the shared database.
TEST_F(Launcher, TwoGamesAtOnceEachHaveTheirOwnServer)
{
    GameOptions opt;
    opt.binary = launcher;
    opt.data_links = {};
    opt.env = {"XDG_DATA_HOME=" + scratch + "/xdg", "HOME=" + scratch, "KELVADROME_SCORE_HOST"};
    E2EGame first, second;
    std::string why;
    ASSERT_TRUE(game_start(first, opt, &why)) << why;
    ASSERT_TRUE(game_start(second, opt, &why)) << why;
    int ports[2] = {0, 0};
    E2EGame *games[2] = {&first, &second};
    for (int i = 0; i < 2; i++) {
        const std::string cmd = command_line(games[i]->game_pid);
        const size_t at = cmd.find("--score-host 127.0.0.1:");
        ASSERT_NE(at, std::string::npos) << cmd;
        ports[i] = atoi(cmd.c_str() + at + strlen("--score-host 127.0.0.1:"));
        EXPECT_NE(tcp_exchange(ports[i], "GET / HTTP/1.0\r\n\r\n").find("Kelvadrome"),
                  std::string::npos)
            << "no leaderboard on port " << ports[i];
    }
    EXPECT_NE(ports[0], ports[1]);
    game_stop(first);
    game_stop(second);
}
#endif

// The option and the variable each send the request to their host, which
// the request names in its line and its trailer. The variable's server stays
// silent: the window keeps drawing, the arrow follows the mouse, and in the
// end the player is told nobody answered.
TEST(ScoreHost, OptionAndVariableReachTheirServerAndASilentOneLeavesTheWindowAlive)
{
    for (bool by_option : {true, false}) {
        SCOPED_TRACE(by_option ? "--score-host" : "KELVADROME_SCORE_HOST");
        StandIn server;
        server.silent = !by_option;
        server.reply = "[!data'Thanks*";
        ASSERT_TRUE(stand_in_start(server));
        const std::string host = "127.0.0.1:" + std::to_string(server.port);
        GameOptions opt;
        if (by_option)
            opt.args = {"f", "--score-host", host};
        else
            opt.env = {"KELVADROME_SCORE_HOST=" + host};
        E2EGame g;
        std::string why;
        ASSERT_TRUE(game_start(g, opt, &why)) << why;
        ASSERT_TRUE(play_arcade_to_new_best(g)) << "no upload form";
        game_move(g, 400, 300);
        fill_form_and_send(g);

        std::string request;
        for (int i = 0; i < 50 && request.empty(); i++) {
            request = stand_in_received(server);
            if (request.empty())
                sleep_ms(100);
        }
        EXPECT_EQ(request.rfind("GET http://" + host + "/score.php?l=Ada+Lovelace&p=", 0), 0u)
            << request;
        const std::string trailer = " \n HTTP/1.0\n " + host + " \n\n";
        EXPECT_NE(request.find(trailer), std::string::npos) << request;

        if (!by_option) {
            // "Sending..." shows while the exchange runs.
            Screenshot sending;
            for (int i = 0; i < 30 && status_text_width(sending) == 0; i++) {
                sending = game_screenshot(g);
                if (status_text_width(sending) == 0)
                    sleep_ms(100);
            }
            ASSERT_GT(status_text_width(sending), 0) << "no line under the form";
            // Frames go on during the exchange: the arrow follows relative moves.
            for (int step = 1; step <= 3; step++) {
                game_move_relative(g, 40, 20);
                EXPECT_TRUE(wait_for_cursor(g, &cursors().arrow, 400 + 40 * step, 300 + 20 * step,
                                            0, 900))
                    << "the arrow did not follow during the upload, step " << step;
                sleep_ms(1000 - 60);
            }
            const int sending_width = status_text_width(sending);
            Screenshot answered;
            bool changed = false;
            for (int i = 0; i < 150 && !changed; i++) {
                answered = game_screenshot(g);
                changed = status_text_width(answered) > 2 * sending_width;
                if (!changed)
                    sleep_ms(100);
            }
            game_screenshot(g, scratch_file(g, "no-answer.png"));
            // "ERROR: No answer from the score server" against "Sending...":
            // 38 characters against 10.
            const double ratio = double(status_text_width(answered)) / sending_width;
            EXPECT_TRUE(ratio > 3.0 && ratio < 4.8) << ratio;
        }
        stand_in_stop(server);
        game_stop(g);
    }
}
