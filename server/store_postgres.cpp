// PostgreSQL behind the score server, through libpq, so that any number of
// server processes can share one database: one connection per process,
// prepared statements, and ranks counted by the database so every instance
// answers alike. Uniqueness lives in constraints, never in process memory;
// ranks come from a count of scores per distinct score value, so answering
// one costs the same however many scores are stored.
#include <fcntl.h>
#include <libpq-fe.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "server/store.h"
#include "server/store_schema.h"

// The statements below take the id as the fingerprint's first 16 digits.
static_assert(REPLAY_ID_CHARS == 16, "replay ids are 16 hex digits");

namespace {

// Serialises schema updates of instances starting at once ("kvsc").
constexpr long long SCHEMA_LOCK = 0x6b767363;

PGconn *conn = nullptr;
// A second descriptor of the connection's socket, for pg_give_up on another
// thread: libpq may close and reuse its own at any moment, this one stays the
// same socket until the connection is replaced under the lock.
std::mutex socket_lock;
int socket_copy = -1;
// Once given up, no call waits for the database again (set from another thread).
std::atomic<bool> given_up{false};
bool in_batch = false;
// A statement of the open batch failed, so it cannot commit; busy when it
// failed waiting for another session's lock rather than for good.
BatchStatus batch_fault = BATCH_OK;
std::string durability_text;
// The last failed call failed for want of the database (see passing_fault).
bool lost = false;
// While the database is away, each request tries a new connection, but
// after a failed attempt none is made for as long as that one took: a refused
// connection costs little and is tried again at once, one that hangs until
// its timeout leaves the thread at least half its time for other work.
std::chrono::steady_clock::time_point next_reconnect;
bool said_lost = false;  // the log has said the connection is gone
// Bounds on waiting for a database that has gone quiet, unless the URI sets
// its own: a connection attempt, and a connection whose peer stopped
// answering (keepalives probe an idle one, the user timeout a busy one).
const char *const CONNECT_KEYWORDS[] = {"connect_timeout", "keepalives_idle", "keepalives_interval",
                                        "keepalives_count", "tcp_user_timeout"};
const char *const CONNECT_VALUES[] = {"3", "5", "2", "2", "9000"};
constexpr int CONNECT_DEFAULTS = 5;
// What the open batch changes in rows that every server updates: the count
// per (mode, score) and each player's best per mode. Both are written just
// before the commit, each in key order, so that servers committing at once
// take those rows' locks in one order and never deadlock on them.
std::map<std::pair<int32_t, int32_t>, int64_t> pending_counts;
struct PendingBest {
    int64_t score_id, submitted_at;
    int32_t score, time_ms;
};
std::map<std::pair<std::string, int32_t>, PendingBest> pending_bests;

struct Statement {
    const char *name;
    const char *sql;
};

// The duplicate check is the unique constraint: an instance inserting a score
// that another holds uncommitted waits for it, then finds the conflict. The
// counts answered are those committed; the open batch's own come from
// pending_counts.
const Statement STATEMENTS[] = {
    {"find_account", "SELECT password_hash FROM accounts WHERE name = $1"},
    {"add_account",
     "INSERT INTO accounts(name, password_hash, created_at) VALUES($1, $2, $3) "
     "ON CONFLICT (name) DO NOTHING"},
    {"add_score",
     "WITH added AS (INSERT INTO scores(name, mode, score, counter_a, counter_aa, time_ms, "
     "version, address, submitted_at, verified, replay_digest) "
     "VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, nullif($11, '')) "
     "ON CONFLICT DO NOTHING RETURNING id) "
     "SELECT (SELECT coalesce(max(id), 0) FROM added), "
     "coalesce(sum(n) FILTER (WHERE score > $3), 0), coalesce(sum(n), 0) "
     "FROM score_counts WHERE mode = $2"},
    // Equal scores keep the earlier best.
    {"add_bests",
     "INSERT INTO best_scores(name, mode, score_id, score, time_ms, submitted_at) "
     "SELECT * FROM unnest($1::text[], $2::integer[], $3::bigint[], $4::integer[], "
     "$5::integer[], $6::bigint[]) AS u(name, mode, score_id, score, time_ms, submitted_at) "
     "ORDER BY name COLLATE \"C\", mode "
     "ON CONFLICT (name, mode) DO UPDATE SET score_id = excluded.score_id, "
     "score = excluded.score, time_ms = excluded.time_ms, submitted_at = excluded.submitted_at "
     "WHERE excluded.score > best_scores.score"},
    {"add_counts",
     "INSERT INTO score_counts(mode, score, n) "
     "SELECT * FROM unnest($1::integer[], $2::integer[], $3::bigint[]) AS u(mode, score, n) "
     "ORDER BY mode, score "
     "ON CONFLICT (mode, score) DO UPDATE SET n = score_counts.n + excluded.n"},
    {"top_players",
     "SELECT b.name, b.score, b.time_ms, b.submitted_at, s.verified, r.id FROM best_scores b "
     "JOIN scores s ON s.id = b.score_id LEFT JOIN replays r ON r.score_id = b.score_id "
     "WHERE b.mode = $1 ORDER BY b.score DESC, b.score_id LIMIT $2"},
    // Every mode, with the player's best where there is one, its rank among
    // players and the number of players ranked.
    {"player_best",
     "SELECT m.mode, b.score, b.time_ms, b.submitted_at, "
     "(SELECT verified FROM scores s WHERE s.id = b.score_id), "
     "(SELECT count(*) FROM best_scores o WHERE o.mode = m.mode AND o.score > b.score), "
     "(SELECT count(*) FROM best_scores o WHERE o.mode = m.mode), "
     "(SELECT id FROM replays r WHERE r.score_id = b.score_id) "
     "FROM generate_series(0, 2) AS m(mode) "
     "LEFT JOIN best_scores b ON b.mode = m.mode AND b.name = $1 ORDER BY m.mode"},
    {"player_recent",
     "SELECT s.mode, s.score, s.time_ms, s.submitted_at, s.verified, r.id FROM scores s "
     "LEFT JOIN replays r ON r.score_id = s.id WHERE s.name = $1 ORDER BY s.id DESC LIMIT $2"},
    // Each mode's latest results, oldest first, each mode read backwards
    // along the player's index.
    {"player_history",
     "SELECT m.mode, h.score, h.submitted_at, h.verified FROM generate_series(0, 2) AS m(mode) "
     "CROSS JOIN LATERAL (SELECT id, score, submitted_at, verified FROM scores s "
     "WHERE s.name = $1 AND s.mode = m.mode ORDER BY s.id DESC LIMIT $2) h ORDER BY m.mode, h.id"},
    // The id is the fingerprint's first REPLAY_ID_CHARS digits. Another
    // game whose fingerprint starts alike keeps its place.
    {"keep_replay",
     "INSERT INTO replays(id, name, mode, score, score_id, kept_at, bytes) "
     "SELECT left(s.replay_digest, 16), s.name, s.mode, s.score, s.id, $2::bigint, $3::bytea "
     "FROM scores s WHERE s.replay_digest = $1::text AND s.verified = 1 AND NOT EXISTS ("
     "SELECT 1 FROM replays o WHERE o.id = left(s.replay_digest, 16) AND o.score_id <> s.id) "
     "ON CONFLICT (name, mode) DO UPDATE SET id = excluded.id, score = excluded.score, "
     "score_id = excluded.score_id, kept_at = excluded.kept_at, bytes = excluded.bytes "
     "WHERE excluded.score > replays.score"},
    // Read in binary, for the bytes: the numbers come as text.
    {"read_replay",
     "SELECT r.id, r.name, r.mode::text, r.score::text, r.kept_at::text, r.bytes, s.replay_digest "
     "FROM replays r JOIN scores s ON s.id = r.score_id WHERE r.id = $1"},
    {"read_replays",
     "SELECT r.id, r.name, r.mode::text, r.score::text, r.kept_at::text, r.bytes, s.replay_digest "
     "FROM replays r JOIN scores s ON s.id = r.score_id WHERE r.id > $1 ORDER BY r.id LIMIT $2"},
    {"read_accounts",
     "SELECT name, password_hash, created_at FROM accounts WHERE name > $1 ORDER BY name LIMIT $2"},
    {"read_scores",
     "SELECT id, name, mode, score, counter_a, counter_aa, time_ms, version, address, "
     "submitted_at, verified, coalesce(replay_digest, '') FROM scores WHERE id > $1 "
     "ORDER BY id LIMIT $2"},
    // Marks the score and says what it found: 1 marked now, 0 verified
    // before, no row when the player has no such score. A fingerprint
    // proving another score already fails on the unique index.
    {"mark_verified",
     "WITH hit AS (SELECT id, verified FROM scores WHERE name = $1 AND mode = $2 AND score = $3 "
     "AND counter_a = $4 AND counter_aa = $5 AND time_ms = $6 FOR UPDATE), "
     "marked AS (UPDATE scores SET verified = 1, replay_digest = $7 FROM hit "
     "WHERE scores.id = hit.id AND hit.verified = 0 RETURNING scores.id) "
     "SELECT (SELECT count(*) FROM marked) FROM hit"},
};

// Whether a failed statement is worth sending again soon: it waited too
// long for another session's lock, or the database could not be reached
// (connection lost, server shutting down or starting, out of connections).
bool passing_fault(const PGresult *result)
{
    if (PQstatus(conn) == CONNECTION_BAD)
        return true;
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (!state)
        return !result;  // no answer at all: the connection went
    static const char *const passing[] = {"55P03", "40P01", "40001", "57P01", "57P02", "57P03", "53300"};
    for (const char *code : passing)
        if (strcmp(state, code) == 0)
            return true;
    return strncmp(state, "08", 2) == 0;  // connection exceptions
}

// Notes why a statement of the open batch failed, so that the commit can
// answer "busy" to a passing fault and "failed" to the rest.
void fail_batch(const PGresult *result)
{
    if (!in_batch)
        return;
    bool passing = passing_fault(result);
    if (batch_fault == BATCH_OK || !passing)
        batch_fault = passing ? BATCH_BUSY : BATCH_FAILED;
}

void log_error(const char *what, const PGresult *result)
{
    fail_batch(result);
    lost = passing_fault(result);
    const char *message = result ? PQresultErrorMessage(result) : "";
    if (!message[0])
        message = PQerrorMessage(conn);
    fprintf(stderr, "kelvadrome-scores: %s: %s%s", what, message,
            message[0] && message[strlen(message) - 1] == '\n' ? "" : "\n");
}

// Owns a result and frees it on every path.
struct Result {
    PGresult *r;
    explicit Result(PGresult *result) : r(result) {}
    ~Result() { PQclear(r); }
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;
    bool ok(ExecStatusType wanted) const { return r && PQresultStatus(r) == wanted; }
    std::string text(int row, int column) const { return PQgetvalue(r, row, column); }
    long long number(int row, int column) const { return atoll(PQgetvalue(r, row, column)); }
};

PGresult *run(const char *sql)
{
    return PQexec(conn, sql);
}

PGresult *run_prepared(const char *name, const std::vector<std::string> &params)
{
    const char *values[16];
    int n = int(params.size());
    for (int i = 0; i < n; ++i)
        values[i] = params[size_t(i)].c_str();
    return PQexecPrepared(conn, name, n, values, nullptr, nullptr, 0);
}

bool exec_ok(const char *sql, const char *what, std::string *error)
{
    Result result(run(sql));
    if (result.ok(PGRES_COMMAND_OK) || result.ok(PGRES_TUPLES_OK))
        return true;
    *error = std::string(what) + ": " + PQerrorMessage(conn);
    return false;
}

// Brings the schema up to date in one transaction under an advisory lock, so
// instances started together apply each step once.
bool migrate(std::string *error)
{
    if (!exec_ok("BEGIN", "cannot start the schema update", error))
        return false;
    std::string lock = "SELECT pg_advisory_xact_lock(" + std::to_string(SCHEMA_LOCK) + ")";
    bool ok = exec_ok(lock.c_str(), "cannot lock the schema", error) &&
              exec_ok("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)",
                      "cannot record the schema version", error);
    int current = -1;
    if (ok) {
        Result version(run("SELECT coalesce(max(version), 0) FROM schema_version"));
        if (version.ok(PGRES_TUPLES_OK) && PQntuples(version.r) == 1)
            current = int(version.number(0, 0));
        else
            *error = std::string("cannot read the schema version: ") + PQerrorMessage(conn);
    }
    if (current > SCHEMA_VERSION) {
        *error = "schema version " + std::to_string(current) + " is newer than this server's (" +
                 std::to_string(SCHEMA_VERSION) + ")";
        current = -1;
    }
    ok = current >= 0;
    for (const SchemaStep &step : SCHEMA_STEPS) {
        if (ok && step.version > current)
            ok = exec_ok(step.postgres, "cannot update the schema", error);
    }
    std::string mark = "DELETE FROM schema_version; INSERT INTO schema_version VALUES(" +
                       std::to_string(SCHEMA_VERSION) + ")";
    ok = ok && exec_ok(mark.c_str(), "cannot update the schema", error) &&
         exec_ok("COMMIT", "cannot update the schema", error);
    if (!ok)
        exec_ok("ROLLBACK", "rollback", error);
    return ok;
}

void ignore_notice(void *, const char *) {}

// A fresh session: durable commits, a bound on lock waits, statements prepared.
bool set_up_session(std::string *error)
{
    PQsetNoticeProcessor(conn, ignore_notice, nullptr);
    // "accepted" promises a row that survives a crash of the database host;
    // an operator's stronger setting (remote_apply and the like) is kept.
    Result sync(run("SHOW synchronous_commit"));
    if (sync.ok(PGRES_TUPLES_OK) && sync.text(0, 0) == "off" &&
        !exec_ok("SET synchronous_commit = on", "cannot make commits durable", error))
        return false;
    Result now(run("SHOW synchronous_commit"));
    durability_text = "PostgreSQL, synchronous_commit=" +
                      std::string(now.ok(PGRES_TUPLES_OK) ? PQgetvalue(now.r, 0, 0) : "?") +
                      ": each batch's commit is flushed to the write-ahead log before its answers";
    // Instances wait for each other's rows only as long as a batch takes;
    // a session holding a lock for longer (a long maintenance transaction)
    // gets players a quick "busy" rather than a stalled server.
    if (!exec_ok("SET lock_timeout = '2s'", "cannot bound lock waits", error))
        return false;
    for (const Statement &s : STATEMENTS) {
        Result prepared(PQprepare(conn, s.name, s.sql, 0, nullptr));
        if (!prepared.ok(PGRES_COMMAND_OK)) {
            *error = std::string("prepare ") + s.name + ": " + PQerrorMessage(conn);
            return false;
        }
    }
    return true;
}

BatchStatus pg_begin_batch();
VerifyOutcome mark_score(const ScoreRow &r, const std::string &replay_digest);
BatchStatus pg_commit_batch();

// Called with socket_lock held, whenever libpq may have a new socket.
void copy_socket()
{
    if (socket_copy >= 0)
        close(socket_copy);
    socket_copy = conn && PQsocket(conn) >= 0 ? fcntl(PQsocket(conn), F_DUPFD_CLOEXEC, 0) : -1;
}

// Like the SQLite store, an open batch is committed: its rows were promised
// to nobody yet, but they were well-formed and checked.
void pg_close()
{
    if (in_batch)
        pg_commit_batch();
    std::lock_guard<std::mutex> hold(socket_lock);
    if (conn)
        PQfinish(conn);
    conn = nullptr;
    copy_socket();
    in_batch = false;
}

// The URI comes last, so that what it says wins over the defaults.
PGconn *connect_to(const std::string &target)
{
    const char *keywords[CONNECT_DEFAULTS + 2], *values[CONNECT_DEFAULTS + 2];
    for (int i = 0; i < CONNECT_DEFAULTS; ++i) {
        keywords[i] = CONNECT_KEYWORDS[i];
        values[i] = CONNECT_VALUES[i];
    }
    keywords[CONNECT_DEFAULTS] = "dbname";
    values[CONNECT_DEFAULTS] = target.c_str();
    keywords[CONNECT_DEFAULTS + 1] = values[CONNECT_DEFAULTS + 1] = nullptr;
    return PQconnectdbParams(keywords, values, 1);
}

bool pg_open(const std::string &target, std::string *error)
{
    PGconn *made = connect_to(target);
    {
        std::lock_guard<std::mutex> hold(socket_lock);
        conn = made;
        copy_socket();
    }
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        *error = "cannot connect to " + store_display_name(target) + ": " +
                 (conn ? PQerrorMessage(conn) : "out of memory");
        while (!error->empty() && error->back() == '\n')
            error->pop_back();
        pg_close();
        return false;
    }
    std::string problem;
    if (!migrate(&problem) || !set_up_session(&problem)) {
        *error = store_display_name(target) + ": " + problem;
        while (!error->empty() && error->back() == '\n')
            error->pop_back();
        pg_close();
        return false;
    }
    return true;
}

// Outside a batch a dropped connection (database restarted, network cut) is
// made again once before giving up; inside one the batch is lost anyway.
bool connection_usable()
{
    if (given_up)
        return false;
    if (PQstatus(conn) == CONNECTION_OK)
        return true;
    lost = true;
    if (in_batch)
        return false;
    auto tried = std::chrono::steady_clock::now();
    if (tried < next_reconnect)
        return false;
    {
        std::lock_guard<std::mutex> hold(socket_lock);
        PQreset(conn);
        copy_socket();
    }
    std::string error;
    if (PQstatus(conn) != CONNECTION_OK || !set_up_session(&error)) {
        auto now = std::chrono::steady_clock::now();
        next_reconnect = now + (now - tried);
        // Said once per outage, not at every attempt.
        if (!said_lost) {
            std::string why = error.empty() ? PQerrorMessage(conn) : error;
            while (!why.empty() && why.back() == '\n')
                why.pop_back();
            fprintf(stderr, "kelvadrome-scores: database connection lost: %s\n", why.c_str());
        }
        said_lost = true;
        return false;
    }
    said_lost = false;
    fprintf(stderr, "kelvadrome-scores: database connection made again\n");
    lost = false;
    return true;
}

// libpq learns that the database went away (a restart, a cut network) only
// when a statement fails. Outside a batch such a statement is sent once more
// on a new connection: nothing in flight was promised to anyone, and the
// statements that write are idempotent (ON CONFLICT DO NOTHING).
template <typename Send>
PGresult *send_reconnecting(Send send, ExecStatusType wanted)
{
    if (!connection_usable())
        return nullptr;
    PGresult *result = send();
    if ((!result || PQresultStatus(result) != wanted) && !in_batch &&
        PQstatus(conn) == CONNECTION_BAD) {
        PQclear(result);
        result = connection_usable() ? send() : nullptr;
    }
    bool ok = result && PQresultStatus(result) == wanted;
    lost = !ok && passing_fault(result);
    return result;
}

const char *pg_durability()
{
    return durability_text.c_str();
}

// Runs a prepared statement once the connection is usable; a result other
// than `wanted` is logged as `what` and dropped, leaving null.
PGresult *run_checked(const char *statement, const std::vector<std::string> &params,
                      ExecStatusType wanted, const char *what)
{
    PGresult *result =
        send_reconnecting([&] { return run_prepared(statement, params); }, wanted);
    if (result && PQresultStatus(result) == wanted)
        return result;
    if (result || PQstatus(conn) == CONNECTION_OK)
        log_error(what, result);  // an unusable connection was reported when it went
    PQclear(result);
    return nullptr;
}

int pg_find_account(const std::string &name, std::string *hash)
{
    Result result(run_checked("find_account", {name}, PGRES_TUPLES_OK, "finding account"));
    if (!result.r)
        return -1;
    if (PQntuples(result.r) == 0)
        return 0;
    *hash = result.text(0, 0);
    return 1;
}

std::string seconds_or_now(int64_t seconds)
{
    return std::to_string(seconds ? seconds : int64_t(time(nullptr)));
}

int pg_add_account(const AccountRow &account)
{
    Result result(run_checked("add_account", {account.name, account.password_hash,
                                               seconds_or_now(account.created_at)}, PGRES_COMMAND_OK, "adding account"));
    if (!result.r)
        return -1;
    return atoi(PQcmdTuples(result.r)) > 0 ? 1 : 0;
}

StoreOutcome pg_add_score(const ScoreRow &row, RankInfo *rank)
{
    if (row.mode < 0 || row.mode >= MODE_COUNT || !connection_usable())
        return STORE_FAILED;
    std::vector<std::string> params = {
        row.name,
        std::to_string(row.mode),
        std::to_string(row.score),
        std::to_string(row.counter_a),
        std::to_string(row.counter_aa),
        std::to_string(row.time_ms),
        std::to_string(row.version),
        row.address,
        seconds_or_now(row.submitted_at),
        row.verified ? "1" : "0",
        row.replay_digest,
    };
    // The counts are kept in step with the rows only inside a batch.
    if (!in_batch) {
        if (pg_begin_batch() != BATCH_OK)
            return STORE_FAILED;
        StoreOutcome outcome = pg_add_score(row, rank);
        return pg_commit_batch() == BATCH_OK ? outcome : STORE_FAILED;
    }
    Result result(run_prepared("add_score", params));
    if (!result.ok(PGRES_TUPLES_OK) || PQntuples(result.r) != 1) {
        log_error("adding score", result.r);
        return STORE_FAILED;
    }
    int64_t id = result.number(0, 0);
    bool added = id > 0;
    if (added) {
        ++pending_counts[{row.mode, row.score}];
        auto best = pending_bests.find({row.name, row.mode});
        PendingBest mine = {id, std::stoll(params[8]), row.score, row.time_ms};
        if (best == pending_bests.end())
            pending_bests.emplace(std::make_pair(row.name, row.mode), mine);
        else if (row.score > best->second.score)
            best->second = mine;
    }
    if (rank) {
        rank->rank = result.number(0, 1) + 1;
        rank->total = result.number(0, 2);
        for (const auto &entry : pending_counts) {
            if (entry.first.first != row.mode)
                continue;
            rank->total += entry.second;
            if (entry.first.second > row.score)
                rank->rank += entry.second;
        }
    }
    return added ? STORE_ADDED : STORE_DUPLICATE;
}

// An element of a text array literal: quoted, with quotes and backslashes escaped.
std::string array_text(const std::string &text)
{
    std::string out = "\"";
    for (char ch : text) {
        if (ch == '"' || ch == '\\')
            out += '\\';
        out += ch;
    }
    return out + "\"";
}

// The batch's new bests into best_scores, in one statement.
bool add_pending_bests()
{
    if (pending_bests.empty())
        return true;
    std::string columns[6];
    for (std::string &c : columns)
        c = "{";
    for (const auto &entry : pending_bests) {
        const PendingBest &b = entry.second;
        std::string values[6] = {array_text(entry.first.first), std::to_string(entry.first.second),
                                 std::to_string(b.score_id),    std::to_string(b.score),
                                 std::to_string(b.time_ms),     std::to_string(b.submitted_at)};
        for (int i = 0; i < 6; ++i)
            columns[i] += (columns[i].size() > 1 ? "," : "") + values[i];
    }
    pending_bests.clear();
    std::vector<std::string> params;
    for (std::string &c : columns)
        params.push_back(c + "}");
    Result result(run_prepared("add_bests", params));
    if (!result.ok(PGRES_COMMAND_OK)) {
        log_error("updating best scores", result.r);
        return false;
    }
    return true;
}

// The batch's scores into score_counts, in one statement.
bool add_pending_counts()
{
    if (pending_counts.empty())
        return true;
    std::string modes = "{", scores = "{", counts = "{";
    for (const auto &entry : pending_counts) {
        const char *comma = modes.size() > 1 ? "," : "";
        modes += comma + std::to_string(entry.first.first);
        scores += comma + std::to_string(entry.first.second);
        counts += comma + std::to_string(entry.second);
    }
    pending_counts.clear();
    Result result(run_prepared("add_counts", {modes + "}", scores + "}", counts + "}"}));
    if (!result.ok(PGRES_COMMAND_OK)) {
        log_error("counting scores", result.r);
        return false;
    }
    return true;
}

BatchStatus pg_begin_batch()
{
    if (in_batch)
        return BATCH_OK;
    Result result(send_reconnecting([] { return run("BEGIN"); }, PGRES_COMMAND_OK));
    if (!result.ok(PGRES_COMMAND_OK)) {
        if (result.r || PQstatus(conn) == CONNECTION_OK)
            log_error("starting a batch", result.r);  // an unusable connection said so already
        return passing_fault(result.r) ? BATCH_BUSY : BATCH_FAILED;
    }
    in_batch = true;
    batch_fault = BATCH_OK;
    pending_counts.clear();
    pending_bests.clear();
    return BATCH_OK;
}

BatchStatus pg_commit_batch()
{
    if (!in_batch)
        return BATCH_OK;
    bool counted = batch_fault == BATCH_OK && add_pending_bests() && add_pending_counts();
    in_batch = false;
    pending_counts.clear();
    pending_bests.clear();
    if (!counted) {
        Result rollback(run("ROLLBACK"));
        return batch_fault == BATCH_OK ? BATCH_FAILED : batch_fault;
    }
    Result result(run("COMMIT"));
    // A transaction that failed part-way answers COMMIT with "ROLLBACK".
    if (result.ok(PGRES_COMMAND_OK) && strcmp(PQcmdStatus(result.r), "COMMIT") == 0)
        return BATCH_OK;
    // A commit whose answer was lost may have happened: "busy" asks for the
    // scores again, and sent again they are found already recorded.
    log_error("committing a batch", result.r);
    return passing_fault(result.r) ? BATCH_BUSY : BATCH_FAILED;
}

// Score, time, submission time and verified from four columns starting at
// first; the kept replay's id from column replay.
void read_result(const Result &result, int row, int first, int replay, LeaderRow *out)
{
    out->score = int32_t(result.number(row, first));
    out->time_ms = int32_t(result.number(row, first + 1));
    out->submitted_at = result.number(row, first + 2);
    out->verified = result.number(row, first + 3) != 0;
    out->replay_id = result.text(row, replay);
}

int pg_top_players(int32_t mode, int limit, LeaderRow *rows)
{
    Result result(run_checked("top_players", {std::to_string(mode), std::to_string(limit)}, PGRES_TUPLES_OK, "reading leaderboard"));
    if (!result.r)
        return -1;
    int n = std::min(PQntuples(result.r), limit);
    for (int i = 0; i < n; ++i) {
        rows[i].name = result.text(i, 0);
        rows[i].mode = mode;
        read_result(result, i, 1, 5, &rows[i]);
    }
    return n;
}

int pg_player_results(const std::string &name, PlayerResults *out)
{
    *out = PlayerResults();
    Result best(run_checked("player_best", {name}, PGRES_TUPLES_OK, "reading a player's bests"));
    if (!best.r || PQntuples(best.r) != MODE_COUNT)
        return -1;
    int found = 0;
    for (int32_t mode = 0; mode < MODE_COUNT; ++mode) {
        out->players[mode] = best.number(mode, 6);
        if (PQgetisnull(best.r, mode, 1))
            continue;
        LeaderRow &r = out->best[mode];
        r.name = name;
        r.mode = mode;
        read_result(best, mode, 1, 7, &r);
        r.rank = best.number(mode, 5) + 1;
        found = 1;
    }
    Result recent(run_checked("player_recent", {name, std::to_string(PLAYER_RECENT_ROWS)},
                              PGRES_TUPLES_OK, "reading a player's results"));
    if (!recent.r)
        return -1;
    out->recent_count = std::min(PQntuples(recent.r), PLAYER_RECENT_ROWS);
    for (int i = 0; i < out->recent_count; ++i) {
        LeaderRow &r = out->recent[i];
        r.name = name;
        r.mode = int32_t(recent.number(i, 0));
        read_result(recent, i, 1, 5, &r);
    }
    Result history(run_checked("player_history", {name, std::to_string(PLAYER_CHART_POINTS)},
                               PGRES_TUPLES_OK, "reading a player's results"));
    if (!history.r)
        return -1;
    for (int i = 0; i < PQntuples(history.r); ++i) {
        int32_t mode = int32_t(history.number(i, 0));
        if (mode < 0 || mode >= MODE_COUNT || out->history_count[mode] >= PLAYER_CHART_POINTS)
            continue;
        ChartPoint &p = out->history[mode][out->history_count[mode]++];
        p.score = int32_t(history.number(i, 1));
        p.submitted_at = history.number(i, 2);
        p.verified = history.number(i, 3) != 0;
    }
    return found;
}

int pg_read_accounts(const std::string &after, int limit, std::vector<AccountRow> *out)
{
    Result result(run_checked("read_accounts", {after, std::to_string(limit)}, PGRES_TUPLES_OK, "reading accounts"));
    if (!result.r)
        return -1;
    int n = PQntuples(result.r);
    for (int i = 0; i < n; ++i) {
        AccountRow account;
        account.name = result.text(i, 0);
        account.password_hash = result.text(i, 1);
        account.created_at = result.number(i, 2);
        out->push_back(account);
    }
    return n;
}

int pg_read_scores(int64_t after_id, int limit, std::vector<ScoreRow> *out)
{
    Result result(run_checked("read_scores", {std::to_string(after_id), std::to_string(limit)}, PGRES_TUPLES_OK, "reading scores"));
    if (!result.r)
        return -1;
    int n = PQntuples(result.r);
    for (int i = 0; i < n; ++i) {
        ScoreRow row;
        row.id = result.number(i, 0);
        row.name = result.text(i, 1);
        int32_t *numbers[] = {&row.mode, &row.score, &row.counter_a, &row.counter_aa, &row.time_ms,
                              &row.version};
        for (int k = 0; k < 6; ++k)
            *numbers[k] = int32_t(result.number(i, 2 + k));
        row.address = result.text(i, 8);
        row.submitted_at = result.number(i, 9);
        row.verified = result.number(i, 10) != 0;
        row.replay_digest = result.text(i, 11);
        out->push_back(row);
    }
    return n;
}

KeepOutcome keep_bytes(const std::string &digest, const uint8_t *bytes, size_t size, int64_t kept_at)
{
    if (size == 0)
        return KEEP_NOT_KEPT;
    std::string when = seconds_or_now(kept_at);
    const char *values[3] = {digest.c_str(), when.c_str(), reinterpret_cast<const char *>(bytes)};
    const int lengths[3] = {0, 0, int(size)}, formats[3] = {0, 0, 1};
    Result result(PQexecPrepared(conn, "keep_replay", 3, values, lengths, formats, 0));
    if (!result.ok(PGRES_COMMAND_OK)) {
        log_error("keeping a replay", result.r);
        return KEEP_FAILED;
    }
    return atoi(PQcmdTuples(result.r)) > 0 ? KEEP_KEPT : KEEP_NOT_KEPT;
}

KeepOutcome pg_keep_replay(const KeptReplay &replay)
{
    return keep_bytes(replay.digest, replay.bytes.data(), replay.bytes.size(), replay.kept_at);
}

// A replay row as read in binary: text as it is, the bytes raw.
void read_kept(const Result &result, int row, KeptReplay *out)
{
    auto text = [&](int column) {
        return std::string(PQgetvalue(result.r, row, column), size_t(PQgetlength(result.r, row, column)));
    };
    out->id = text(0);
    out->name = text(1);
    out->mode = int32_t(atoi(text(2).c_str()));
    out->score = int32_t(atoi(text(3).c_str()));
    out->kept_at = atoll(text(4).c_str());
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(PQgetvalue(result.r, row, 5));
    out->bytes.assign(bytes, bytes + PQgetlength(result.r, row, 5));
    out->digest = text(6);
}

PGresult *run_binary(const char *statement, const std::vector<std::string> &params)
{
    const char *values[2] = {params[0].c_str(), params.size() > 1 ? params[1].c_str() : nullptr};
    return send_reconnecting(
        [&] { return PQexecPrepared(conn, statement, int(params.size()), values, nullptr, nullptr, 1); },
        PGRES_TUPLES_OK);
}

int pg_read_replay(const std::string &id, KeptReplay *out)
{
    Result result(run_binary("read_replay", {id}));
    if (!result.ok(PGRES_TUPLES_OK)) {
        log_error("reading a replay", result.r);
        return -1;
    }
    if (PQntuples(result.r) == 0)
        return 0;
    read_kept(result, 0, out);
    return 1;
}

int pg_read_replays(const std::string &after, int limit, std::vector<KeptReplay> *out)
{
    Result result(run_binary("read_replays", {after, std::to_string(limit)}));
    if (!result.ok(PGRES_TUPLES_OK)) {
        log_error("reading replays", result.r);
        return -1;
    }
    int n = PQntuples(result.r);
    for (int i = 0; i < n; ++i) {
        out->emplace_back();
        read_kept(result, i, &out->back());
    }
    return n;
}

// Marking and keeping share one transaction: a verified score never points
// at a replay that was not written, nor the other way round.
VerifyOutcome pg_mark_verified(const ScoreRow &r, const std::string &replay_digest,
                               const std::vector<uint8_t> &replay)
{
    Result begin(send_reconnecting([] { return run("BEGIN"); }, PGRES_COMMAND_OK));
    if (!begin.ok(PGRES_COMMAND_OK)) {
        log_error("starting to mark a score", begin.r);
        return VERIFY_FAILED;
    }
    VerifyOutcome outcome = mark_score(r, replay_digest);
    bool proven = outcome == VERIFY_MARKED || outcome == VERIFY_ALREADY;
    if (proven && keep_bytes(replay_digest, replay.data(), replay.size(), 0) == KEEP_FAILED)
        outcome = VERIFY_FAILED;
    bool failed = outcome == VERIFY_FAILED;
    Result end(run(failed || !proven ? "ROLLBACK" : "COMMIT"));
    // A transaction that failed part-way answers COMMIT with "ROLLBACK".
    if (!failed && proven &&
        !(end.ok(PGRES_COMMAND_OK) && strcmp(PQcmdStatus(end.r), "COMMIT") == 0)) {
        log_error("committing a verified score", end.r);
        return VERIFY_FAILED;
    }
    return outcome;
}

// The statement that marks the score, and what it found.
VerifyOutcome mark_score(const ScoreRow &r, const std::string &replay_digest)
{
    std::vector<std::string> params = {r.name,
                                       std::to_string(r.mode),
                                       std::to_string(r.score),
                                       std::to_string(r.counter_a),
                                       std::to_string(r.counter_aa),
                                       std::to_string(r.time_ms),
                                       replay_digest};
    Result result(run_prepared("mark_verified", params));
    if (!result.ok(PGRES_TUPLES_OK)) {
        const char *state = result.r ? PQresultErrorField(result.r, PG_DIAG_SQLSTATE) : nullptr;
        if (state && strcmp(state, "23505") == 0)
            return VERIFY_REPLAY_USED;
        log_error("marking a score verified", result.r);
        return VERIFY_FAILED;
    }
    if (PQntuples(result.r) == 0)
        return VERIFY_NO_SCORE;
    return result.number(0, 0) > 0 ? VERIFY_MARKED : VERIFY_ALREADY;
}

bool pg_ping(std::string *problem)
{
    Result result(send_reconnecting([] { return run("SELECT 1"); }, PGRES_TUPLES_OK));
    if (result.ok(PGRES_TUPLES_OK)) {
        lost = false;
        return true;
    }
    lost = passing_fault(result.r);
    std::string message = result.r ? PQresultErrorMessage(result.r) : "";
    if (message.empty())
        message = PQerrorMessage(conn);
    message = message.substr(0, message.find('\n'));
    *problem = "database unreachable: " + (message.empty() ? std::string("no connection") : message);
    return false;
}

bool pg_unreachable()
{
    return lost || given_up;
}

// A database host that hangs still has its kernel acknowledge what is sent,
// so nothing on the connection times out: only shutting the socket ends the
// wait. The call waiting then fails as on a lost connection, and no later
// one is sent.
void pg_give_up()
{
    given_up = true;
    std::lock_guard<std::mutex> hold(socket_lock);
    if (socket_copy >= 0)
        shutdown(socket_copy, SHUT_RDWR);
}

}  // namespace

const StoreBackend POSTGRES_STORE = {
    "PostgreSQL",
    pg_open,
    pg_close,
    pg_durability,
    pg_find_account,
    pg_add_account,
    pg_add_score,
    pg_begin_batch,
    pg_commit_batch,
    pg_top_players,
    pg_player_results,
    pg_read_accounts,
    pg_read_scores,
    pg_mark_verified,
    pg_read_replay,
    pg_read_replays,
    pg_keep_replay,
    pg_ping,
    pg_unreachable,
    pg_give_up,
};
