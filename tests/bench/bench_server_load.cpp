// Load tool for kelvadrome-scores: starts the real server on a free loopback
// port with a scratch database, sends many distinct valid submissions from
// several connections at once, and reports accepted submissions per second,
// latency percentiles, and the stored row count against the count accepted.
// Bounded in count and in time; not a test.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "score_server.h"

namespace {

// CPU seconds (user + system) a process has used so far, from /proc.
double cpu_seconds(pid_t pid)
{
    std::string stat = score_server_read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t end = stat.rfind(')');
    if (end == std::string::npos)
        return 0.0;
    // Fields after the command: state is field 3; utime and stime are 14 and 15.
    const char *p = stat.c_str() + end + 2;
    unsigned long utime = 0, stime = 0;
    if (sscanf(p, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return 0.0;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

using Clock = std::chrono::steady_clock;

// One submission the lean way: blocking socket with a receive time limit, so
// the tool spends as little of the shared CPU as it can.
std::string submit_once(int port, const std::string &request)
{
    int fd = loopback_connect(port);
    if (fd < 0)
        return std::string();
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string reply;
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        char buffer[1024];
        ssize_t n;
        while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
            reply.append(buffer, size_t(n));
    }
    close(fd);
    return reply;
}

struct Options {
    std::string server = KV_SERVER_BINARY;
    int count = 20000;       // submissions, at most
    int connections = 16;    // in flight at once
    int seconds = 20;        // wall-clock bound for the timed run
    int accounts = 4;
};

void usage()
{
    printf("Usage: bench_server_load [--count N] [--connections N] [--seconds N]\n"
           "                         [--accounts N] [--server PATH]\n");
}

bool parse(int argc, char **argv, Options *o)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) {
            usage();
            return false;
        }
        const char *value = argv[++i];
        if (arg == "--server")
            o->server = value;
        else if (arg == "--count")
            o->count = std::clamp(atoi(value), 1, 200000);
        else if (arg == "--connections")
            o->connections = std::clamp(atoi(value), 1, 256);
        else if (arg == "--seconds")
            o->seconds = std::clamp(atoi(value), 1, 300);
        else if (arg == "--accounts")
            o->accounts = std::clamp(atoi(value), 1, 100);
        else {
            usage();
            return false;
        }
    }
    return true;
}

// Submission i: an Arcade result that follows the rules and differs from
// every other one in its play time.
std::string request_for(int port, int i, int accounts)
{
    std::string name = "load" + std::to_string(i % accounts);
    int32_t a = i % 1000, aa = i / 1000 % 50;
    ScoreFields f = score_fields(name.c_str(), "loadpw", 2, 100 * a + 800 * aa, a, aa, 1000 + i);
    return game_request(port, f);
}

}  // namespace

int main(int argc, char **argv)
{
    Options o;
    if (!parse(argc, argv, &o))
        return 2;
    ScoreServer server;
    if (!score_server_start(server, o.server, {"--rate-limit", "0", "--quiet"})) {
        fprintf(stderr, "cannot start %s\n", o.server.c_str());
        return 1;
    }
    printf("server on 127.0.0.1:%d, database %s\n", server.port, server.db.c_str());

    // Accounts are created first: password hashing is deliberately slow and
    // belongs to a player's first upload, not to the steady state measured.
    int warmup_ok = 0;
    for (int i = 0; i < o.accounts; ++i) {
        std::string reply = reply_message(tcp_exchange(server.port, request_for(server.port, i, o.accounts)));
        warmup_ok += reply.rfind("Score accepted", 0) == 0;
    }

    std::vector<std::string> requests;
    requests.reserve(size_t(o.count));
    for (int i = 0; i < o.count; ++i)
        requests.push_back(request_for(server.port, o.accounts + i, o.accounts));

    std::atomic<int> next{0};
    std::atomic<int> accepted{0}, refused{0}, failed{0};
    std::vector<std::vector<double>> latencies(size_t(o.connections));
    std::string first_refusal;
    std::atomic<bool> noted{false};
    auto deadline = Clock::now() + std::chrono::seconds(o.seconds);
    double cpu_before = cpu_seconds(server.pid);
    auto started = Clock::now();

    std::vector<std::thread> workers;
    for (int w = 0; w < o.connections; ++w) {
        workers.emplace_back([&, w] {
            for (;;) {
                int i = next++;
                if (i >= o.count || Clock::now() >= deadline)
                    return;
                auto t0 = Clock::now();
                std::string reply = submit_once(server.port, requests[size_t(i)]);
                auto t1 = Clock::now();
                latencies[size_t(w)].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                std::string message = reply_message(reply);
                if (message.rfind("Score accepted", 0) == 0) {
                    ++accepted;
                } else if (message == "<none>") {
                    ++failed;
                } else {
                    ++refused;
                    if (!noted.exchange(true))
                        first_refusal = message;
                }
            }
        });
    }
    for (std::thread &t : workers)
        t.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    double server_cpu = cpu_seconds(server.pid) - cpu_before;

    int stop_status = score_server_stop(server);
    int stored = db_count(server.db, "scores");

    std::vector<double> all;
    for (auto &v : latencies)
        all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    auto percentile = [&](double p) {
        return all.empty() ? 0.0 : all[std::min(all.size() - 1, size_t(p * double(all.size())))];
    };
    int total_accepted = accepted + warmup_ok;

    printf("sent %zu submissions over %d connections in %.2f s\n", all.size(), o.connections, elapsed);
    printf("accepted %d, refused %d, no answer %d%s%s\n", accepted.load(), refused.load(),
           failed.load(), first_refusal.empty() ? "" : "; first refusal: ", first_refusal.c_str());
    printf("accepted per second: %.0f\n", accepted / elapsed);
    // The machine is shared with the client threads (and anything else
    // running); the server's own CPU time shows what one core of it can do.
    printf("server CPU %.2f s: %.0f accepted per CPU second\n", server_cpu,
           server_cpu > 0 ? accepted / server_cpu : 0.0);
    printf("latency ms: p50 %.2f  p99 %.2f  max %.2f\n", percentile(0.50), percentile(0.99),
           all.empty() ? 0.0 : all.back());
    printf("rows stored %d, accepted %d (%d warm-up): %s\n", stored, total_accepted, warmup_ok,
           stored == total_accepted ? "nothing lost" : "MISMATCH");
    printf("server exit status %d\n", stop_status);
    score_server_remove_dir(server);
    return stored == total_accepted && stop_status == 0 ? 0 : 1;
}
