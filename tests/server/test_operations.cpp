// The score server as its operator sees it: what it tells the service
// manager, what its health check says, the metrics it exposes and the line
// it logs per request, all from the real binary over real sockets.
#include <gtest/gtest.h>
#include <sys/un.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

}  // namespace
