// Load tool for kelvadrome-scores: starts the real server with a scratch
// database, sends many distinct valid submissions from several connections
// at once, and reports accepted submissions per second, latency percentiles,
// and the stored row count against the count accepted. In one run it measures
// one server on SQLite, one on PostgreSQL, and two on PostgreSQL behind
// HAProxy, and each database's own commits per second, the ceiling under the
// rest. Bounded in count and in time; not a test.
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/balancer.h"
#include "tests/server/score_server.h"

namespace {

using Clock = std::chrono::steady_clock;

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

// One submission the lean way: blocking socket with a receive time limit, so
// the tool spends as little of the shared CPU as it can. Each client thread
// has a loopback address of its own, as players would.
std::string submit_once(int port, const std::string &request, int client = 0)
{
    std::string source = "127.0.2." + std::to_string(client % 250 + 1);
    int fd = loopback_connect(port, source.c_str());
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
    int count = 20000;       // submissions per target, at most
    std::vector<int> clients = {1, 16, 200};  // in flight at once, one run each
    int seconds = 6;         // wall-clock bound of each timed run
    int accounts = 4;
    std::vector<std::string> targets = {"sqlite", "postgres", "balancer"};
};

void usage()
{
    printf("Usage: bench_server_load [--count N] [--clients N,N,...] [--seconds N]\n"
           "                         [--accounts N] [--server PATH]\n"
           "                         [--targets sqlite,postgres,balancer]\n");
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
        if (arg == "--server") {
            o->server = value;
        } else if (arg == "--count") {
            o->count = std::clamp(atoi(value), 1, 200000);
        } else if (arg == "--clients") {
            o->clients.clear();
            for (const char *p = value; *p;) {
                o->clients.push_back(std::clamp(atoi(p), 1, 250));
                p = strchr(p, ',') ? strchr(p, ',') + 1 : p + strlen(p);
            }
        } else if (arg == "--seconds") {
            o->seconds = std::clamp(atoi(value), 1, 300);
        } else if (arg == "--accounts") {
            o->accounts = std::clamp(atoi(value), 1, 100);
        } else if (arg == "--targets") {
            o->targets.clear();
            std::string list = value;
            for (size_t at = 0; at <= list.size();) {
                size_t comma = std::min(list.find(',', at), list.size());
                o->targets.push_back(list.substr(at, comma - at));
                at = comma + 1;
            }
            for (const std::string &t : o->targets)
                if (t != "sqlite" && t != "postgres" && t != "balancer") {
                    usage();
                    return false;
                }
        } else {
            usage();
            return false;
        }
    }
    return true;
}

// Submission i: an Arcade result that follows the rules, fits its play time
// and differs from every other one in that time.
std::string request_for(int port, int i, int accounts)
{
    std::string name = "load" + std::to_string(i % accounts);
    int32_t a = i % 1000, aa = i / 1000 % 50;
    ScoreFields f = score_fields(name.c_str(), "loadpw", 2, 100 * a + 800 * aa, a, aa, 600000 + i);
    return game_request(port, f);
}

struct LoadResult {
    int accepted = 0, refused = 0, failed = 0, warmup = 0;
    double elapsed = 0, server_cpu = 0, p50 = 0, p99 = 0, max = 0;
    std::string first_refusal;
};

// Sends the load to port from `connections` clients at once; servers are the
// processes whose CPU time counts. first numbers the run's submissions.
LoadResult run_load(const Options &o, int connections, int first, int port,
                    const std::vector<pid_t> &servers)
{
    LoadResult r;
    // Accounts are created first: password hashing is deliberately slow and
    // belongs to a player's first upload, not to the steady state measured.
    if (first == 0)
        for (int i = 0; i < o.accounts; ++i)
            r.warmup += reply_message(submit_once(port, request_for(port, i, o.accounts))).rfind("Score accepted", 0) == 0;

    std::vector<std::string> requests;
    requests.reserve(size_t(o.count));
    for (int i = 0; i < o.count; ++i)
        requests.push_back(request_for(port, first + o.accounts + i, o.accounts));

    std::atomic<int> next{0}, accepted{0}, refused{0}, failed{0};
    std::vector<std::vector<double>> latencies(static_cast<size_t>(connections));
    std::atomic<bool> noted{false};
    auto deadline = Clock::now() + std::chrono::seconds(o.seconds);
    double cpu_before = 0;
    for (pid_t pid : servers)
        cpu_before += cpu_seconds(pid);
    auto started = Clock::now();
    std::vector<std::thread> workers;
    for (int w = 0; w < connections; ++w) {
        workers.emplace_back([&, w] {
            for (;;) {
                int i = next++;
                if (i >= o.count || Clock::now() >= deadline)
                    return;
                auto t0 = Clock::now();
                std::string message = reply_message(submit_once(port, requests[size_t(i)], w));
                latencies[size_t(w)].push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                if (message.rfind("Score accepted", 0) == 0) {
                    ++accepted;
                } else if (message == "<none>") {
                    ++failed;
                } else {
                    ++refused;
                    if (!noted.exchange(true))
                        r.first_refusal = message;
                }
            }
        });
    }
    for (std::thread &t : workers)
        t.join();
    r.elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    for (pid_t pid : servers)
        r.server_cpu += cpu_seconds(pid);
    r.server_cpu -= cpu_before;
    r.accepted = accepted;
    r.refused = refused;
    r.failed = failed;

    std::vector<double> all;
    for (auto &v : latencies)
        all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    auto percentile = [&](double p) {
        return all.empty() ? 0.0 : all[std::min(all.size() - 1, size_t(p * double(all.size())))];
    };
    r.p50 = percentile(0.50);
    r.p99 = percentile(0.99);
    r.max = all.empty() ? 0.0 : all.back();
    return r;
}

void report(int connections, const LoadResult &r)
{
    printf("-- %d client%s: %d submissions in %.2f s\n", connections, connections == 1 ? "" : "s",
           r.accepted + r.refused + r.failed, r.elapsed);
    printf("accepted %d, refused %d, no answer %d%s%s\n", r.accepted, r.refused, r.failed,
           r.first_refusal.empty() ? "" : "; first refusal: ", r.first_refusal.c_str());
    printf("accepted per second: %.0f\n", r.accepted / r.elapsed);
    // The machine is shared with the client threads (and anything else
    // running); the servers' own CPU time shows what a core of them can do.
    printf("server CPU %.2f s: %.0f accepted per CPU second\n", r.server_cpu,
           r.server_cpu > 0 ? r.accepted / r.server_cpu : 0.0);
    printf("latency ms: p50 %.2f  p99 %.2f  max %.2f\n", r.p50, r.p99, r.max);
}

// One run per client count against one target; returns the scores accepted.
int measure(const char *what, const Options &o, int port, const std::vector<pid_t> &servers,
            const std::string &server_err)
{
    printf("\n== %s\n", what);
    // The server's start-up line says how its commits reach the disk.
    std::string err = score_server_read_file(server_err);
    size_t at = err.find("kelvadrome-scores: database ");
    if (at != std::string::npos)
        printf("fsync mode: %s\n", err.substr(at + 28, err.find('\n', at) - at - 28).c_str());
    int accepted = 0, first = 0;
    for (int clients : o.clients) {
        LoadResult r = run_load(o, clients, first, port, servers);
        report(clients, r);
        accepted += r.accepted + r.warmup;
        first += o.count;
    }
    return accepted;
}

bool report_stored(int stored, int accepted)
{
    printf("rows stored %d, accepted %d: %s\n", stored, accepted,
           stored == accepted ? "nothing lost" : "MISMATCH");
    return stored == accepted;
}

// SQLite's own ceiling: one-row transactions, synced like the server's.
double sqlite_commits_per_second(const std::string &dir, int seconds)
{
    sqlite3 *db = nullptr;
    std::string path = dir + "/ceiling.db";
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        return 0;
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE t(v INTEGER)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?1)", -1, &insert, nullptr);
    auto started = Clock::now(), until = started + std::chrono::seconds(seconds);
    long n = 0;
    while (Clock::now() < until) {
        sqlite3_bind_int64(insert, 1, n++);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return double(n) / elapsed;
}

// PostgreSQL's own ceiling, measured by its own pgbench: one-row insert
// transactions from as many clients as the load uses.
std::string pgbench_figure(const std::string &dir, const std::string &uri, int clients, int seconds)
{
    if (!pg_execute(uri, "CREATE TABLE IF NOT EXISTS ceiling(v BIGINT)"))
        return "pgbench: cannot create its table";
    std::string script = dir + "/ceiling.sql";
    std::ofstream(script) << "INSERT INTO ceiling VALUES (:client_id);\n";
    std::string command = "bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1); "
                          "\"$bin/pgbench\" -n -c " + std::to_string(clients) + " -j 2 -T " +
                          std::to_string(seconds) + " -f '" + script + "' '" + uri + "' 2>&1";
    std::string out = command_output(command);
    size_t at = out.find("tps = ");
    if (at == std::string::npos)
        return "pgbench failed: " + out;
    char line[160];
    snprintf(line, sizeof line,
             "PostgreSQL alone (pgbench, %d client(s), one-row insert per transaction): %.0f "
             "transactions per second",
             clients, atof(out.c_str() + at + 6));
    return line;
}

}  // namespace

int main(int argc, char **argv)
{
    Options o;
    if (!parse(argc, argv, &o))
        return 2;
    std::string dir = score_server_make_dir();
    std::vector<std::string> server_options = {"--rate-limit", "0", "--quiet"};
    bool ok = true;
    std::string pg_uri, pg_state = dir + "/pg";
    auto want = [&](const char *t) { return std::find(o.targets.begin(), o.targets.end(), t) != o.targets.end(); };
    if (want("postgres") || want("balancer")) {
        pg_uri = pg_cluster_start(pg_state);
        if (pg_uri.empty()) {
            fprintf(stderr, "cannot start a PostgreSQL cluster\n");
            return 1;
        }
    }
    printf("%d submissions at most per run, %d s each\n", o.count, o.seconds);

    if (want("sqlite")) {
        ScoreServer server;
        server.dir = dir + "/sqlite";
        mkdir(server.dir.c_str(), 0700);
        server.db = server.dir + "/scores.db";
        if (score_server_start(server, o.server, server_options, 0, true)) {
            int accepted = measure("one server, SQLite", o, server.port, {server.pid}, server.dir + "/server.err");
            ok = score_server_stop(server) == 0 && ok;
            ok = report_stored(db_count(server.db, "scores"), accepted) && ok;
        } else {
            ok = false;
        }
        printf("SQLite alone (WAL, synchronous=FULL, one-row transactions): %.0f transactions per second\n",
               sqlite_commits_per_second(dir, 3));
    }
    if (want("postgres")) {
        ScoreServer server;
        server.dir = dir + "/postgres";
        mkdir(server.dir.c_str(), 0700);
        server.db = pg_database_uri(pg_uri, "one");
        pg_execute(pg_uri, "CREATE DATABASE one");
        if (score_server_start(server, o.server, server_options, 0, true)) {
            int accepted = measure("one server, PostgreSQL", o, server.port, {server.pid}, server.dir + "/server.err");
            ok = score_server_stop(server) == 0 && ok;
            ok = report_stored(db_count(server.db, "scores"), accepted) && ok;
        } else {
            ok = false;
        }
    }
    if (want("balancer")) {
        std::string uri = pg_database_uri(pg_uri, "two");
        pg_execute(pg_uri, "CREATE DATABASE two");
        std::vector<std::string> proxied = server_options;
        proxied.push_back("--proxy-protocol");
        ScoreServer a, b;
        a.dir = dir + "/a";
        b.dir = dir + "/b";
        mkdir(a.dir.c_str(), 0700);
        mkdir(b.dir.c_str(), 0700);
        a.db = b.db = uri;
        Balancer balancer;
        if (score_server_start(a, o.server, proxied, 0, true) &&
            score_server_start(b, o.server, proxied, 0, true) &&
            balancer_start(balancer, dir, {a.port, b.port})) {
            int accepted = measure("two servers, PostgreSQL, behind HAProxy", o, balancer.port,
                                   {a.pid, b.pid}, a.dir + "/server.err");
            balancer_stop(balancer);
            ok = score_server_stop(a) == 0 && score_server_stop(b) == 0 && ok;
            ok = report_stored(db_count(uri, "scores"), accepted) && ok;
        } else {
            balancer_stop(balancer);
            score_server_stop(a);
            score_server_stop(b);
            ok = false;
        }
    }
    if (!pg_uri.empty()) {
        // One client is what one server's single connection could do without
        // group commit; sixteen shows the database's own ceiling.
        printf("%s\n", pgbench_figure(dir, pg_uri, 1, 3).c_str());
        printf("%s\n", pgbench_figure(dir, pg_uri, 16, 5).c_str());
        pg_cluster_stop(pg_state);
    }
    printf("(both cores of this machine are shared by the client threads, the servers, the\n"
           " balancer and the database, which bounds the two-server figure)\n");
    command_output("rm -rf '" + dir + "'");
    return ok ? 0 : 1;
}
