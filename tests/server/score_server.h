// Test helpers around the real kelvadrome-scores binary: start it on a free
// loopback port with a scratch database (a SQLite file, or a fresh database in
// a scratch PostgreSQL cluster when KV_TEST_DB=postgres[:CLUSTER_STATE]), talk to it over raw
// TCP, read its database, and stop it with SIGTERM. Header-only so the
// end-to-end tests and benchmarks can use it too.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scores/protocol.h"

struct ScoreServer {
    pid_t pid = -1;
    int port = 0;
    std::string dir;  // scratch folder: database and the server's output
    std::string db;   // SQLite file or postgresql:// URI
    int exit_status = -1;
};

inline bool is_postgres_uri(const std::string &db)
{
    return db.rfind("postgresql://", 0) == 0;
}

inline std::string score_server_read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::string score_server_make_dir()
{
    char pattern[] = "/tmp/kv-server-XXXXXX";
    return mkdtemp(pattern) ? std::string(pattern) : std::string();
}

// Runs a shell command and returns its standard output without the line end.
inline std::string command_output(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    if (pclose(p) != 0)
        return std::string();
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The scratch cluster behind a state folder (tests/server/pg_scratch.sh).
inline std::string pg_cluster_start(const std::string &state)
{
    return command_output("'" KV_PG_SCRATCH "' start '" + state + "'");
}

inline void pg_cluster_stop(const std::string &state)
{
    command_output("'" KV_PG_SCRATCH "' stop '" + state + "'");
}

inline bool test_on_postgres()
{
    const char *db = getenv("KV_TEST_DB");
    return db && std::string(db).rfind("postgres", 0) == 0;
}

// The cluster for this run: the one a ctest fixture started (its state folder
// in KV_TEST_PG_STATE, or after "postgres:" in KV_TEST_DB), else one of this
// process's own, stopped at exit.
inline std::string test_pg_admin_uri()
{
    static std::string uri, own_state;
    if (!uri.empty())
        return uri;
    std::string shared = getenv("KV_TEST_PG_STATE") ? getenv("KV_TEST_PG_STATE") : "";
    const char *db = getenv("KV_TEST_DB");
    if (shared.empty() && db && std::string(db).rfind("postgres:", 0) == 0)
        shared = db + strlen("postgres:");
    if (!shared.empty()) {
        uri = score_server_read_file(shared + "/uri");
        while (!uri.empty() && uri.back() == '\n')
            uri.pop_back();
        return uri;
    }
    own_state = score_server_make_dir();
    uri = pg_cluster_start(own_state);
    atexit([] {
        pg_cluster_stop(own_state);
        command_output("rm -rf '" + own_state + "'");
    });
    return uri;
}

// Runs statements on a database; false (and a message) on failure.
inline bool pg_execute(const std::string &uri, const std::string &sql)
{
    PGconn *conn = PQconnectdb(uri.c_str());
    bool ok = PQstatus(conn) == CONNECTION_OK;
    if (ok) {
        PQsetNoticeProcessor(conn, [](void *, const char *) {}, nullptr);
        PGresult *result = PQexec(conn, sql.c_str());
        ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
        PQclear(result);
    }
    if (!ok)
        fprintf(stderr, "%s: %s", sql.c_str(), PQerrorMessage(conn));
    PQfinish(conn);
    return ok;
}

// The URI of another database in the same cluster.
inline std::string pg_database_uri(const std::string &admin_uri, const std::string &name)
{
    return admin_uri.substr(0, admin_uri.rfind('/') + 1) + name;
}

// A new empty database named after a scratch folder, so each test has its own.
inline std::string pg_fresh_database(const std::string &dir)
{
    std::string admin = test_pg_admin_uri();
    std::string name = dir.substr(dir.rfind('/') + 1);
    if (admin.empty() || !pg_execute(admin, "CREATE DATABASE \"" + name + "\""))
        return std::string();
    return pg_database_uri(admin, name);
}

inline void pg_drop_database(const std::string &uri)
{
    std::string name = uri.substr(uri.rfind('/') + 1);
    pg_execute(test_pg_admin_uri(), "DROP DATABASE IF EXISTS \"" + name + "\" WITH (FORCE)");
}

// Forks binary with extra options on 127.0.0.1 port fixed_port (0: a free
// one) without waiting for it. A held child stops itself before it runs the
// server; SIGCONT lets it go, so that several can start at one instant.
inline bool score_server_spawn(ScoreServer &s, const std::string &binary,
                               const std::vector<std::string> &extra = {}, int fixed_port = 0,
                               bool keep_dir = false, bool held = false)
{
    if (!keep_dir || s.dir.empty())
        s.dir = score_server_make_dir();
    if (s.dir.empty())
        return false;
    if (s.db.empty())
        s.db = test_on_postgres() ? pg_fresh_database(s.dir) : s.dir + "/scores.db";
    if (s.db.empty())
        return false;
    std::vector<std::string> args = {binary, "--listen", "127.0.0.1:" + std::to_string(fixed_port),
                                     "--db", s.db};
    args.insert(args.end(), extra.begin(), extra.end());
    std::string out = s.dir + "/server.out", err = s.dir + "/server.err";
    unlink(out.c_str());
    s.pid = fork();
    if (s.pid < 0)
        return false;
    if (s.pid == 0) {
        // A test process that dies mid-test (a sanitizer's abort, say) takes
        // its server with it instead of leaving it listening.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        if (held)
            raise(SIGSTOP);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status;
    return !held || (waitpid(s.pid, &status, WUNTRACED) == s.pid && WIFSTOPPED(status));
}

// Waits until a spawned server listens and reads its port; false when it
// exits or takes longer than ten seconds.
inline bool score_server_wait_listening(ScoreServer &s)
{
    std::string out = s.dir + "/server.out";
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        std::string text = score_server_read_file(out);
        size_t at = text.find("listening on 127.0.0.1:");
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
            s.port = atoi(text.c_str() + at + strlen("listening on 127.0.0.1:"));
            return s.port > 0;
        }
        int status;
        if (waitpid(s.pid, &status, WNOHANG) == s.pid) {
            s.pid = -1;
            s.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Starts binary as score_server_spawn does and waits until it listens.
inline bool score_server_start(ScoreServer &s, const std::string &binary,
                               const std::vector<std::string> &extra = {}, int fixed_port = 0,
                               bool keep_dir = false)
{
    return score_server_spawn(s, binary, extra, fixed_port, keep_dir) && score_server_wait_listening(s);
}

// SIGTERM and wait; returns the exit status (-1 when it had to be killed).
inline int score_server_stop(ScoreServer &s, int timeout_ms = 10000)
{
    if (s.pid <= 0)
        return s.exit_status;
    kill(s.pid, SIGTERM);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(s.pid, &status, WNOHANG) == s.pid) {
            s.pid = -1;
            s.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return s.exit_status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(s.pid, SIGKILL);
    waitpid(s.pid, &status, 0);
    s.pid = -1;
    s.exit_status = -1;
    return -1;
}

inline bool score_server_alive(const ScoreServer &s)
{
    return s.pid > 0 && waitpid(s.pid, nullptr, WNOHANG) == 0;
}

inline void score_server_remove_dir(ScoreServer &s)
{
    if (is_postgres_uri(s.db))
        pg_drop_database(s.db);
    if (!s.dir.empty()) {
        std::string cmd = "rm -rf '" + s.dir + "'";
        if (system(cmd.c_str()) != 0)
            fprintf(stderr, "cannot remove %s\n", s.dir.c_str());
    }
    s.dir.clear();
    s.db.clear();
}

// Connects to 127.0.0.1:port; from another loopback address (127.x.y.z) when
// source is given, so a test can play several client hosts.
inline int loopback_connect(int port, const char *source = nullptr)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    if (source) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
            bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) {
            close(fd);
            return -1;
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port));
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads until the peer closes or timeout_ms passes without data.
inline std::string read_until_close(int fd, int timeout_ms = 10000)
{
    std::string got;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0)
            break;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        got.append(buffer, size_t(n));
    }
    return got;
}

// Sends bytes on a new connection (optionally half-closing afterwards) and
// returns everything the server answered before closing.
inline std::string tcp_exchange(int port, const std::string &bytes, bool half_close = false,
                            int timeout_ms = 10000, const char *source = nullptr)
{
    int fd = loopback_connect(port, source);
    if (fd < 0)
        return "<no connection>";
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += size_t(n);
    }
    if (half_close)
        shutdown(fd, SHUT_WR);
    std::string reply = read_until_close(fd, timeout_ms);
    close(fd);
    return reply;
}

// GET path until the answer holds want (the leaderboards are a copy that
// follows the database within a second), or timeout_ms passes; returns the
// last answer, head and all.
inline std::string http_get_until(int port, const std::string &path, const std::string &want,
                                  int timeout_ms = 5000)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string reply;
    do {
        reply = tcp_exchange(port, "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
        if (reply.find(want) != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < until);
    return reply;
}

// The message of a reply, or "<none>".
inline std::string reply_message(const std::string &reply)
{
    char message[256];
    if (!parse_reply(reply.data(), reply.size(), message, sizeof message))
        return "<none>";
    return message;
}

// A request signed like the game's, with any values; prefix is the text
// before "?l=" ("GET http://host/score.php" for the game, "GET /score.php"
// for an ordinary client). Returns the request line through the "c" digest.
inline std::string signed_query_line(const std::string &prefix, const std::string &name,
                                     const std::string &password, const int32_t values[6])
{
    RequestText request;
    request_clear(&request);
    request_append(&request, prefix.c_str());
    request_append(&request, "?l=");
    std::string sent_name = name;
    for (char &ch : sent_name)
        if (ch == ' ')
            ch = '+';
    request_append(&request, sent_name.c_str());
    char digest[MD5_HEX_CHARS + 1];
    md5_hex_of(password.data(), password.size(), digest);
    request_append(&request, "&p=");
    request_append(&request, digest);
    append_salted_values(&request, values);
    request_append(&request, "&c=");
    request_digest(request.text, request.length, digest);
    request_append(&request, digest);
    return std::string(request.text, request.length);
}

// Exactly what the game sends, zero byte included.
inline std::string game_request(int port, const ScoreFields &fields)
{
    std::string host = "127.0.0.1:" + std::to_string(port);
    RequestText request;
    build_score_request(&request, host.c_str(), &fields);
    return std::string(request.text, request.length + 1);
}

// The replay request the game sends after a stored score: head and file.
inline std::string replay_request(int port, const char *name, const char *password,
                                  const std::vector<uint8_t> &file)
{
    std::string host = "127.0.0.1:" + std::to_string(port);
    RequestText head;
    build_replay_request(&head, host.c_str(), name, password, file.size());
    return std::string(head.text, head.length) + std::string(file.begin(), file.end());
}

inline ScoreFields score_fields(const char *name, const char *password, int32_t mode, int32_t score,
                                int32_t a, int32_t aa, int32_t time_ms)
{
    ScoreFields f;
    memset(&f, 0, sizeof f);
    snprintf(f.name, sizeof f.name, "%s", name);
    snprintf(f.password, sizeof f.password, "%s", password);
    f.mode = mode;
    f.score = score;
    f.counter_a = a;
    f.counter_aa = aa;
    f.time_ms = time_ms;
    return f;
}

inline std::vector<std::string> pg_rows(const std::string &uri, const std::string &sql)
{
    std::vector<std::string> rows;
    PGconn *conn = PQconnectdb(uri.c_str());
    PGresult *result = PQstatus(conn) == CONNECTION_OK ? PQexec(conn, sql.c_str()) : nullptr;
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        rows.push_back(std::string("<bad query: ") + PQerrorMessage(conn) + ">");
    } else {
        for (int r = 0; r < PQntuples(result); ++r) {
            std::string row;
            for (int c = 0; c < PQnfields(result); ++c)
                row += (c ? "|" : "") + std::string(PQgetisnull(result, r, c) ? "NULL" : PQgetvalue(result, r, c));
            rows.push_back(row);
        }
    }
    PQclear(result);
    PQfinish(conn);
    return rows;
}

// Rows of a query on the database, each column as text joined by '|'.
inline std::vector<std::string> db_rows(const std::string &db, const std::string &sql)
{
    if (is_postgres_uri(db))
        return pg_rows(db, sql);
    std::vector<std::string> rows;
    sqlite3 *handle = nullptr;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(handle);
        rows.push_back("<cannot open>");
        return rows;
    }
    sqlite3_busy_timeout(handle, 2000);
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        rows.push_back(std::string("<bad query: ") + sqlite3_errmsg(handle) + ">");
        sqlite3_close(handle);
        return rows;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            const unsigned char *text = sqlite3_column_text(stmt, i);
            row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char *>(text) : "NULL");
        }
        rows.push_back(row);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
    return rows;
}

// Writes bytes into the database through a statement with one blob
// parameter, as an operator's tool or a failing disk might change them.
inline bool db_set_blob(const std::string &db, const std::string &sql, const std::string &bytes)
{
    if (is_postgres_uri(db)) {
        PGconn *conn = PQconnectdb(db.c_str());
        std::string pg_sql = sql;
        pg_sql.replace(pg_sql.find("?1"), 2, "$1::bytea");
        const char *values[1] = {bytes.data()};
        const int lengths[1] = {int(bytes.size())}, formats[1] = {1};
        PGresult *r = PQexecParams(conn, pg_sql.c_str(), 1, nullptr, values, lengths, formats, 0);
        bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        PQfinish(conn);
        return ok;
    }
    sqlite3 *handle = nullptr;
    sqlite3_stmt *stmt = nullptr;
    bool ok = sqlite3_open(db.c_str(), &handle) == SQLITE_OK &&
              sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
              sqlite3_bind_blob(stmt, 1, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT) == SQLITE_OK &&
              sqlite3_step(stmt) == SQLITE_DONE;
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
    return ok;
}

inline int db_count(const std::string &db, const std::string &table)
{
    std::vector<std::string> rows = db_rows(db, "SELECT COUNT(*) FROM " + table);
    return rows.size() == 1 ? atoi(rows[0].c_str()) : -1;
}
