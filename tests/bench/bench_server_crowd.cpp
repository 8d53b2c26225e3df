// Crowds and hostile hosts against the real kelvadrome-scores: how long an
// upload and a leaderboard request from one host take while another host
// holds 600 slow connections (a byte every 3 s), and how long 100 players'
// simultaneous first uploads take, then 100 returning players' right after a
// restart (every one a full password hash). Prints figures; not a test.
#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/score_server.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// 600 connections from 127.0.0.1 that each send a byte every 3 s; whatever
// the server closes is opened again, so the pressure never lets up.
struct SlowHost {
    std::atomic<bool> stop{false};
    std::thread thread;
    int refused = 0;
};

void slow_host(SlowHost &h, int port, int count)
{
    std::vector<int> fds(size_t(count), -1);
    auto next_byte = Clock::now();
    while (!h.stop) {
        for (int &fd : fds) {
            if (fd >= 0) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 0) > 0) {  // answered or closed: start over
                    close(fd);
                    fd = -1;
                    ++h.refused;
                }
            }
            if (fd < 0) {
                fd = loopback_connect(port, "127.0.0.1");
                if (fd >= 0)
                    fcntl(fd, F_SETFL, O_NONBLOCK);
            }
        }
        if (Clock::now() >= next_byte) {
            for (int fd : fds)
                if (fd >= 0)
                    send(fd, "G", 1, MSG_NOSIGNAL);
            next_byte = Clock::now() + std::chrono::seconds(3);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int fd : fds)
        if (fd >= 0)
            close(fd);
}

void slow_senders(int port)
{
    printf("\n== 600 slow connections from 127.0.0.1, a byte every 3 s\n");
    SlowHost host;
    host.thread = std::thread([&] { slow_host(host, port, 600); });
    std::this_thread::sleep_for(std::chrono::seconds(4));
    double worst_upload = 0, worst_page = 0;
    for (int i = 0; i < 10; ++i) {
        ScoreFields f = score_fields("Neighbour", "pw", 2, 100 * (i + 1), i + 1, 0, 60000 + i);
        auto t0 = Clock::now();
        std::string upload = reply_message(tcp_exchange(port, game_request(port, f), false, 10000, "127.0.0.2"));
        double up = seconds_since(t0);
        t0 = Clock::now();
        std::string page = tcp_exchange(port, "GET / HTTP/1.0\r\n\r\n", false, 10000, "127.0.0.2");
        double pg = seconds_since(t0);
        printf("from 127.0.0.2: upload %.3f s (%s), leaderboard %.3f s (%s)\n", up, upload.c_str(), pg,
               page.substr(0, page.find('\r')).c_str());
        worst_upload = std::max(worst_upload, up);
        worst_page = std::max(worst_page, pg);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    host.stop = true;
    host.thread.join();
    printf("slowest upload %.3f s, slowest leaderboard %.3f s (goal: under 1 s each); "
           "slow connections turned away or cut off: %d\n", worst_upload, worst_page, host.refused);
}

// n players at once, each from an address of its own.
void crowd(int port, int n, int round, const char *what)
{
    std::vector<std::string> answers(static_cast<size_t>(n));
    std::vector<double> times(static_cast<size_t>(n));
    // Built beforehand: the request builder keeps its running total in one global.
    std::vector<std::string> requests;
    for (int i = 0; i < n; ++i) {
        std::string name = "Crowd" + std::to_string(i);
        requests.push_back(game_request(port, score_fields(name.c_str(), "pw", 2, 100, 1, 0, 70000 + 1000 * round + i)));
    }
    std::vector<std::thread> players;
    auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) {
        players.emplace_back([&, i] {
            std::string source = "127.0.3." + std::to_string(i + 1);
            auto start = Clock::now();
            answers[size_t(i)] = reply_message(tcp_exchange(port, requests[size_t(i)], false, 60000, source.c_str()));
            times[size_t(i)] = seconds_since(start);
        });
    }
    for (std::thread &t : players)
        t.join();
    double all = seconds_since(t0);
    int accepted = 0;
    std::string other;
    for (const std::string &a : answers) {
        accepted += a.rfind("Score accepted", 0) == 0;
        if (a.rfind("Score accepted", 0) != 0 && other.empty())
            other = a;
    }
    std::sort(times.begin(), times.end());
    printf("\n== %d %s at once\n", n, what);
    printf("accepted %d of %d in %.2f s (goal: all within 30 s); answer times: median %.2f s, "
           "slowest %.2f s%s%s\n", accepted, n, all, times[times.size() / 2], times.back(),
           other.empty() ? "" : "; first other answer: ", other.c_str());
}

}  // namespace

int main()
{
    rlimit files{4096, 4096};
    setrlimit(RLIMIT_NOFILE, &files);
    ScoreServer server;
    if (!score_server_start(server, KV_SERVER_BINARY, {"--rate-limit", "0", "--quiet"})) {
        fprintf(stderr, "cannot start the server\n");
        return 1;
    }
    printf("server on 127.0.0.1:%d with %u hashing threads' worth of cores\n", server.port,
           std::thread::hardware_concurrency());
    slow_senders(server.port);
    crowd(server.port, 100, 0, "first uploads (new players)");
    int status = score_server_stop(server);
    if (!score_server_start(server, KV_SERVER_BINARY, {"--rate-limit", "0", "--quiet"}, 0, true)) {
        fprintf(stderr, "cannot restart the server\n");
        return 1;
    }
    crowd(server.port, 100, 1, "returning players right after a restart");
    status |= score_server_stop(server);
    printf("\nserver exit status %d\n", status);
    score_server_remove_dir(server);
    return status == 0 ? 0 : 1;
}
