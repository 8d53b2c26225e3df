// SQLite behind the score server: WAL mode with a full sync at every commit,
// one connection owned by the database thread, every query a prepared
// statement. Ranks come from an order statistics tree per mode so an answer
// never has to count rows on disk; the tree follows other processes' writes.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <utility>
#include <vector>

#include "server/store.h"
#include "server/store_schema.h"

// The statements below take the id as the fingerprint's first 16 digits.
static_assert(REPLAY_ID_CHARS == 16, "replay ids are 16 hex digits");

namespace {

// (-score, id): best first, earlier first among equals.
typedef __gnu_pbds::tree<std::pair<int64_t, int64_t>, __gnu_pbds::null_type,
                         std::less<std::pair<int64_t, int64_t>>, __gnu_pbds::rb_tree_tag,
                         __gnu_pbds::tree_order_statistics_node_update>
    RankTree;

// How long a write waits for another process's lock before the batch is
// answered "busy": players get a quick answer instead of a stalled one.
constexpr int WRITE_LOCK_WAIT_MS = 200;
// At start a server waits longer: another one starting on the same file (two
// games started at once) may hold the lock through its checks and set-up.
constexpr int START_LOCK_WAIT_MS = 15000;

sqlite3 *db = nullptr;
std::string db_path;
bool file_gone = false;
RankTree ranks[MODE_COUNT];
bool in_batch = false;
// Rank entries added by the open batch, taken back if it fails to commit.
std::vector<std::pair<int32_t, std::pair<int64_t, int64_t>>> batch_ranks;
// The highest score id read into the tree from the file. Our own inserts do
// not move it: a batch that fails to commit gives its ids back, and another
// process may then use them for its scores.
int64_t ranks_read_to = 0;
// The file's data_version when the tree was last brought up to date; it
// changes when another connection commits.
int64_t ranks_data_version = -1;

struct Statements {
    sqlite3_stmt *find_account, *add_account, *add_score, *add_best, *top_players;
    sqlite3_stmt *player_best, *better_players, *mode_players, *player_recent;
    sqlite3_stmt *begin_batch, *commit_batch, *rollback_batch;
    sqlite3_stmt *read_accounts, *read_scores;
    sqlite3_stmt *mark_verified, *score_verified;
    sqlite3_stmt *data_version, *ranks_after;
    sqlite3_stmt *player_history, *keep_replay, *read_replay, *read_replays;
};
Statements st = {};

void sqlite_close();
BatchStatus sqlite_commit_batch();

bool prepare(const char *sql, sqlite3_stmt **stmt, std::string *error)
{
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr) != SQLITE_OK) {
        *error = std::string("prepare: ") + sqlite3_errmsg(db);
        return false;
    }
    return true;
}

bool prepare_all(std::string *error)
{
    const struct {
        sqlite3_stmt **stmt;
        const char *sql;
    } all[] = {
        {&st.find_account, "SELECT password_hash FROM accounts WHERE name = ?1"},
        {&st.add_account,
         "INSERT INTO accounts(name, password_hash, created_at) VALUES(?1, ?2, ?3) "
         "ON CONFLICT(name) DO NOTHING"},
        {&st.add_score,
         "INSERT INTO scores(name, mode, score, counter_a, counter_aa, time_ms, version, address, "
         "submitted_at, verified, replay_digest) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
         "ON CONFLICT DO NOTHING"},
        // Equal scores keep the earlier best.
        {&st.add_best,
         "INSERT INTO best_scores(name, mode, score_id, score, time_ms, submitted_at) "
         "VALUES(?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(name, mode) DO UPDATE SET "
         "score_id = excluded.score_id, score = excluded.score, time_ms = excluded.time_ms, "
         "submitted_at = excluded.submitted_at WHERE excluded.score > best_scores.score"},
        {&st.top_players,
         "SELECT b.name, b.score, b.time_ms, b.submitted_at, s.verified, r.id FROM best_scores b "
         "JOIN scores s ON s.id = b.score_id LEFT JOIN replays r ON r.score_id = b.score_id "
         "WHERE b.mode = ?1 ORDER BY b.score DESC, b.score_id ASC LIMIT ?2"},
        {&st.player_best,
         "SELECT b.mode, b.score, b.time_ms, b.submitted_at, s.verified, r.id FROM best_scores b "
         "JOIN scores s ON s.id = b.score_id LEFT JOIN replays r ON r.score_id = b.score_id "
         "WHERE b.name = ?1"},
        {&st.better_players, "SELECT COUNT(*) FROM best_scores WHERE mode = ?1 AND score > ?2"},
        {&st.mode_players, "SELECT COUNT(*) FROM best_scores WHERE mode = ?1"},
        {&st.player_recent,
         "SELECT s.mode, s.score, s.time_ms, s.submitted_at, s.verified, r.id FROM scores s "
         "LEFT JOIN replays r ON r.score_id = s.id WHERE s.name = ?1 ORDER BY s.id DESC LIMIT ?2"},
        {&st.player_history,
         "SELECT score, submitted_at, verified FROM scores WHERE name = ?1 AND mode = ?2 "
         "ORDER BY id DESC LIMIT ?3"},
        // The id is the fingerprint's first REPLAY_ID_CHARS digits. Another
        // game whose fingerprint starts alike keeps its place.
        {&st.keep_replay,
         "INSERT INTO replays(id, name, mode, score, score_id, kept_at, bytes) "
         "SELECT substr(s.replay_digest, 1, 16), s.name, s.mode, s.score, s.id, ?2, ?3 "
         "FROM scores s WHERE s.replay_digest = ?1 AND s.verified = 1 AND NOT EXISTS ("
         "SELECT 1 FROM replays o WHERE o.id = substr(s.replay_digest, 1, 16) AND o.score_id <> s.id) "
         "ON CONFLICT(name, mode) DO UPDATE SET id = excluded.id, score = excluded.score, "
         "score_id = excluded.score_id, kept_at = excluded.kept_at, bytes = excluded.bytes "
         "WHERE excluded.score > replays.score"},
        {&st.read_replay,
         "SELECT r.id, r.name, r.mode, r.score, r.kept_at, r.bytes, s.replay_digest FROM replays r "
         "JOIN scores s ON s.id = r.score_id WHERE r.id = ?1"},
        {&st.read_replays,
         "SELECT r.id, r.name, r.mode, r.score, r.kept_at, r.bytes, s.replay_digest FROM replays r "
         "JOIN scores s ON s.id = r.score_id WHERE r.id > ?1 ORDER BY r.id LIMIT ?2"},
        {&st.begin_batch, "BEGIN IMMEDIATE"},
        {&st.commit_batch, "COMMIT"},
        {&st.rollback_batch, "ROLLBACK"},
        {&st.read_accounts,
         "SELECT name, password_hash, created_at FROM accounts WHERE name > ?1 ORDER BY name "
         "LIMIT ?2"},
        {&st.read_scores,
         "SELECT id, name, mode, score, counter_a, counter_aa, time_ms, version, address, "
         "submitted_at, verified, replay_digest FROM scores WHERE id > ?1 ORDER BY id LIMIT ?2"},
        {&st.mark_verified,
         "UPDATE scores SET verified = 1, replay_digest = ?7 WHERE name = ?1 AND mode = ?2 AND "
         "score = ?3 AND counter_a = ?4 AND counter_aa = ?5 AND time_ms = ?6 AND verified = 0"},
        {&st.score_verified,
         "SELECT replay_digest FROM scores WHERE name = ?1 AND mode = ?2 AND score = ?3 AND "
         "counter_a = ?4 AND counter_aa = ?5 AND time_ms = ?6"},
        {&st.data_version, "PRAGMA data_version"},
        {&st.ranks_after, "SELECT id, mode, score FROM scores WHERE id > ?1"},
    };
    for (const auto &a : all)
        if (!prepare(a.sql, a.stmt, error))
            return false;
    return true;
}

void bind_text(sqlite3_stmt *stmt, int index, const std::string &text)
{
    sqlite3_bind_text(stmt, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

std::string column_text(sqlite3_stmt *stmt, int column)
{
    const unsigned char *text = sqlite3_column_text(stmt, column);
    return text ? reinterpret_cast<const char *>(text) : "";
}

void log_error(const char *what)
{
    fprintf(stderr, "kelvadrome-scores: %s: %s\n", what, sqlite3_errmsg(db));
}

// Runs a prepared statement that returns no rows; true on success.
bool step_done(sqlite3_stmt *stmt)
{
    int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    return rc == SQLITE_DONE;
}

// First column of a one-row query as an integer, or -1.
int64_t single_count(sqlite3_stmt *stmt)
{
    int64_t n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_reset(stmt);
    return n;
}

RankInfo rank_of(int32_t mode, int32_t score)
{
    RankTree &tree = ranks[mode];
    RankInfo info;
    info.rank = int64_t(tree.order_of_key({-int64_t(score), INT64_MIN})) + 1;
    info.total = int64_t(tree.size());
    return info;
}

// Reads the scores the tree has not seen into it when another connection
// (a second server on the file, --copy-db) has committed since the last
// look. Scores are never deleted and ids only grow, so the rows past the
// highest id read are exactly the new ones; a row read again is already in.
bool load_ranks(std::string *error)
{
    int64_t version = single_count(st.data_version);
    if (version >= 0 && version == ranks_data_version)
        return true;
    sqlite3_stmt *after = st.ranks_after;
    sqlite3_reset(after);
    sqlite3_bind_int64(after, 1, ranks_read_to);
    int rc;
    while ((rc = sqlite3_step(after)) == SQLITE_ROW) {
        int64_t id = sqlite3_column_int64(after, 0), mode = sqlite3_column_int64(after, 1);
        if (mode >= 0 && mode < MODE_COUNT)
            ranks[mode].insert({-sqlite3_column_int64(after, 2), id});
        ranks_read_to = std::max(ranks_read_to, id);
    }
    sqlite3_reset(after);
    if (rc != SQLITE_DONE) {
        *error = std::string("reading scores: ") + sqlite3_errmsg(db);
        return false;
    }
    ranks_data_version = version;
    return true;
}

// Rows of a pragma or query, each row's first column, for the start-up checks.
bool first_column(const char *sql, std::vector<std::string> *rows, std::string *error)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        *error = sqlite3_errmsg(db);
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        rows->push_back(column_text(stmt, 0));
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) {
        *error = sqlite3_errmsg(db);
        return false;
    }
    return true;
}

bool exec(const char *sql, std::string *error)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    *error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
}

// A damaged file is refused before anything is written to it.
bool check_integrity(const std::string &path, std::string *error)
{
    std::vector<std::string> rows;
    std::string why;
    if (!first_column("PRAGMA quick_check", &rows, &why)) {
        *error = path + " is damaged or not a score database: " + why;
        return false;
    }
    if (rows.size() != 1 || rows[0] != "ok") {
        *error = path + " is damaged (quick_check: " + (rows.empty() ? "no answer" : rows[0]) +
                 "); restore it from a backup";
        return false;
    }
    return true;
}

// WAL keeps the leaderboard readable while scores go in. Switching a file to
// it is refused at once, without the busy wait, while another server starting
// alongside reads the file, so it is tried again until the start-up wait ends.
bool use_wal(const std::string &path, std::string *error)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(START_LOCK_WAIT_MS);
    for (;;) {
        std::vector<std::string> mode;
        std::string why;
        if (first_column("PRAGMA journal_mode=WAL", &mode, &why) && mode.size() == 1 &&
            mode[0] == "wal")
            return true;
        bool busy = sqlite3_errcode(db) == SQLITE_BUSY;
        if (!busy || std::chrono::steady_clock::now() > until) {
            *error = "cannot set up " + path + ": " +
                     (why.empty() ? "journal mode stays " + (mode.empty() ? "unknown" : mode[0]) : why);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Applies the schema steps the file lacks, and proves the file takes a
// synced write: the version stamp is written on every start. The version is
// read under the write lock, so a server starting alongside on the same file
// sees the steps the other applied and does not apply them again.
bool set_up_schema(const std::string &path, std::string *error)
{
    std::string why;
    if (!exec("BEGIN IMMEDIATE", &why)) {
        *error = path + " cannot be written: " + why;
        return false;
    }
    std::vector<std::string> version;
    if (!first_column("PRAGMA user_version", &version, &why) || version.size() != 1) {
        exec("ROLLBACK", &why);
        *error = path + ": " + why;
        return false;
    }
    int found = atoi(version[0].c_str());
    if (found > SCHEMA_VERSION) {
        exec("ROLLBACK", &why);
        *error = path + " was written by a newer kelvadrome-scores (schema " + version[0] + ")";
        return false;
    }
    std::string stamp = "PRAGMA user_version = " + std::to_string(SCHEMA_VERSION) + ";";
    bool ok = true;
    for (const SchemaStep &step : SCHEMA_STEPS)
        if (ok && step.version > found)
            ok = exec(step.sqlite, &why);
    if (!ok || !exec(stamp.c_str(), &why) || !exec("COMMIT", &why)) {
        exec("ROLLBACK", &why);
        *error = path + " cannot be written: " + why;
        return false;
    }
    return true;
}

// Whether the open file is no longer the one at its path (removed, or
// replaced by another); said once in the log when first seen.
bool file_is_gone()
{
    if (file_gone)
        return true;
    int moved = 0;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || !moved)
        return false;
    file_gone = true;
    fprintf(stderr, "kelvadrome-scores: %s was removed or replaced while the server ran; "
                    "scores are refused until it is restarted\n", db_path.c_str());
    return true;
}

void take_back_batch()
{
    if (!sqlite3_get_autocommit(db))
        step_done(st.rollback_batch);
    for (auto &entry : batch_ranks)
        ranks[entry.first].erase(entry.second);
    batch_ranks.clear();
}

void read_row(sqlite3_stmt *stmt, int first, LeaderRow *row)
{
    row->score = sqlite3_column_int(stmt, first);
    row->time_ms = sqlite3_column_int(stmt, first + 1);
    row->submitted_at = sqlite3_column_int64(stmt, first + 2);
    row->verified = sqlite3_column_int(stmt, first + 3) != 0;
    row->replay_id = column_text(stmt, first + 4);
}

// The write-ahead log and its index are files beside the database; without
// them SQLite would only say "attempt to write a readonly database".
bool folder_writable(const std::string &path, std::string *error)
{
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
        return true;
    *error = "the folder " + folder + " is not writable (" + strerror(errno) +
             "); the server needs to write its journal files beside " + path;
    return false;
}

bool sqlite_open(const std::string &path, std::string *error)
{
    db_path = path;
    file_gone = false;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        *error = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        sqlite_close();
        return false;
    }
    sqlite3_busy_timeout(db, START_LOCK_WAIT_MS);
    // SQLite opens a file it may not write read-only without a word; a
    // server that would refuse every upload must not start.
    if (sqlite3_db_readonly(db, "main") == 1) {
        *error = path + " is read-only; the server needs to write to it and its folder";
        sqlite_close();
        return false;
    }
    if (!folder_writable(path, error)) {
        sqlite_close();
        return false;
    }
    std::string why;
    // FULL syncs the log at every commit, so an "accepted" answer survives a
    // power cut.
    bool ok = check_integrity(path, error) && use_wal(path, error);
    if (ok && !exec("PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;", &why)) {
        *error = "cannot set up " + path + ": " + why;
        ok = false;
    }
    ok = ok && set_up_schema(path, error) && prepare_all(error) && load_ranks(error);
    if (!ok) {
        sqlite_close();
        return false;
    }
    sqlite3_busy_timeout(db, WRITE_LOCK_WAIT_MS);
    return true;
}

void sqlite_close()
{
    if (in_batch)
        sqlite_commit_batch();
    sqlite3_stmt **all[] = {&st.find_account,   &st.add_account,  &st.add_score,
                            &st.add_best,       &st.top_players,  &st.player_best,
                            &st.better_players, &st.mode_players, &st.player_recent,
                            &st.begin_batch,    &st.commit_batch, &st.rollback_batch,
                            &st.read_accounts,  &st.read_scores,  &st.mark_verified,
                            &st.score_verified, &st.data_version, &st.ranks_after,
                            &st.player_history, &st.keep_replay,  &st.read_replay,
                            &st.read_replays};
    for (sqlite3_stmt **stmt : all) {
        sqlite3_finalize(*stmt);
        *stmt = nullptr;
    }
    for (RankTree &tree : ranks)
        tree.clear();
    ranks_read_to = 0;
    ranks_data_version = -1;
    if (db)
        sqlite3_close(db);
    db = nullptr;
}

const char *sqlite_durability()
{
    return "SQLite WAL, synchronous=FULL: the log is synced before every answer";
}

int sqlite_find_account(const std::string &name, std::string *hash)
{
    sqlite3_reset(st.find_account);
    bind_text(st.find_account, 1, name);
    int rc = sqlite3_step(st.find_account);
    int result = -1;
    if (rc == SQLITE_ROW) {
        *hash = column_text(st.find_account, 0);
        result = 1;
    } else if (rc == SQLITE_DONE) {
        result = 0;
    } else {
        log_error("finding account");
    }
    sqlite3_reset(st.find_account);
    return result;
}

int sqlite_add_account(const AccountRow &account)
{
    sqlite3_reset(st.add_account);
    bind_text(st.add_account, 1, account.name);
    bind_text(st.add_account, 2, account.password_hash);
    sqlite3_bind_int64(st.add_account, 3,
                       account.created_at ? account.created_at : int64_t(time(nullptr)));
    if (!step_done(st.add_account)) {
        log_error("adding account");
        return -1;
    }
    return sqlite3_changes(db) > 0 ? 1 : 0;
}

StoreOutcome sqlite_add_score(const ScoreRow &row, RankInfo *rank)
{
    if (row.mode < 0 || row.mode >= MODE_COUNT)
        return STORE_FAILED;
    // Only before the batch's first insert: from then on the batch holds the
    // write lock, so no other process adds a score until it commits, and a
    // read past our own uncommitted rows would take their ids as settled.
    std::string why;
    if (batch_ranks.empty() && !load_ranks(&why))
        fprintf(stderr, "kelvadrome-scores: %s\n", why.c_str());
    int64_t now = row.submitted_at ? row.submitted_at : int64_t(time(nullptr));
    sqlite3_stmt *add = st.add_score;
    sqlite3_reset(add);
    bind_text(add, 1, row.name);
    sqlite3_bind_int(add, 2, row.mode);
    sqlite3_bind_int(add, 3, row.score);
    sqlite3_bind_int(add, 4, row.counter_a);
    sqlite3_bind_int(add, 5, row.counter_aa);
    sqlite3_bind_int(add, 6, row.time_ms);
    sqlite3_bind_int(add, 7, row.version);
    bind_text(add, 8, row.address);
    sqlite3_bind_int64(add, 9, now);
    sqlite3_bind_int(add, 10, row.verified ? 1 : 0);
    if (row.replay_digest.empty())
        sqlite3_bind_null(add, 11);
    else
        bind_text(add, 11, row.replay_digest);
    if (!step_done(add)) {
        log_error("adding score");
        return STORE_FAILED;
    }
    bool added = sqlite3_changes(db) > 0;
    if (added) {
        int64_t id = sqlite3_last_insert_rowid(db);
        sqlite3_stmt *best = st.add_best;
        sqlite3_reset(best);
        bind_text(best, 1, row.name);
        sqlite3_bind_int(best, 2, row.mode);
        sqlite3_bind_int64(best, 3, id);
        sqlite3_bind_int(best, 4, row.score);
        sqlite3_bind_int(best, 5, row.time_ms);
        sqlite3_bind_int64(best, 6, now);
        if (!step_done(best)) {
            log_error("updating best score");
            return STORE_FAILED;
        }
        std::pair<int64_t, int64_t> key(-int64_t(row.score), id);
        ranks[row.mode].insert(key);
        if (in_batch)
            batch_ranks.push_back({row.mode, key});
    }
    if (rank)
        *rank = rank_of(row.mode, row.score);
    return added ? STORE_ADDED : STORE_DUPLICATE;
}

BatchStatus sqlite_begin_batch()
{
    if (in_batch)
        return BATCH_OK;
    if (file_is_gone())
        return BATCH_FILE_GONE;
    int rc = sqlite3_step(st.begin_batch);
    sqlite3_reset(st.begin_batch);
    if (rc == SQLITE_BUSY)
        return BATCH_BUSY;
    if (rc != SQLITE_DONE) {
        log_error("starting a batch");
        return BATCH_FAILED;
    }
    in_batch = true;
    batch_ranks.clear();
    return BATCH_OK;
}

BatchStatus sqlite_commit_batch()
{
    if (!in_batch)
        return BATCH_OK;
    in_batch = false;
    // Committing into a file that is no longer at its path would acknowledge
    // scores no restart will ever see.
    if (file_is_gone()) {
        take_back_batch();
        return BATCH_FILE_GONE;
    }
    if (step_done(st.commit_batch)) {
        batch_ranks.clear();
        return BATCH_OK;
    }
    int rc = sqlite3_errcode(db);
    log_error("committing a batch");
    take_back_batch();
    return rc == SQLITE_BUSY ? BATCH_BUSY : BATCH_FAILED;
}

int sqlite_top_players(int32_t mode, int limit, LeaderRow *rows)
{
    sqlite3_stmt *top = st.top_players;
    sqlite3_reset(top);
    sqlite3_bind_int(top, 1, mode);
    sqlite3_bind_int(top, 2, limit);
    int n = 0, rc = SQLITE_DONE;
    while (n < limit && (rc = sqlite3_step(top)) == SQLITE_ROW) {
        LeaderRow &r = rows[n];
        r.name = column_text(top, 0);
        r.mode = mode;
        read_row(top, 1, &r);
        ++n;
    }
    bool failed = n < limit && rc != SQLITE_DONE;
    sqlite3_reset(top);
    if (failed) {
        log_error("reading leaderboard");
        return -1;
    }
    return n;
}

// Each mode's latest results for the player's chart, oldest first.
bool read_history(const std::string &name, PlayerResults *out)
{
    sqlite3_stmt *history = st.player_history;
    for (int32_t mode = 0; mode < MODE_COUNT; ++mode) {
        sqlite3_reset(history);
        bind_text(history, 1, name);
        sqlite3_bind_int(history, 2, mode);
        sqlite3_bind_int(history, 3, PLAYER_CHART_POINTS);
        int &n = out->history_count[mode], rc = SQLITE_DONE;
        while (n < PLAYER_CHART_POINTS && (rc = sqlite3_step(history)) == SQLITE_ROW) {
            ChartPoint &p = out->history[mode][n++];
            p.score = sqlite3_column_int(history, 0);
            p.submitted_at = sqlite3_column_int64(history, 1);
            p.verified = sqlite3_column_int(history, 2) != 0;
        }
        bool failed = n < PLAYER_CHART_POINTS && rc != SQLITE_DONE;
        sqlite3_reset(history);
        if (failed)
            return false;
        std::reverse(out->history[mode], out->history[mode] + n);
    }
    return true;
}

int sqlite_player_results(const std::string &name, PlayerResults *out)
{
    *out = PlayerResults();
    sqlite3_stmt *best = st.player_best;
    sqlite3_reset(best);
    bind_text(best, 1, name);
    int rc, found = 0;
    while ((rc = sqlite3_step(best)) == SQLITE_ROW) {
        int32_t mode = sqlite3_column_int(best, 0);
        if (mode < 0 || mode >= MODE_COUNT)
            continue;
        LeaderRow &r = out->best[mode];
        r.name = name;
        r.mode = mode;
        read_row(best, 1, &r);
        r.rank = 1;
        found = 1;
    }
    sqlite3_reset(best);
    if (rc != SQLITE_DONE) {
        log_error("reading a player's bests");
        return -1;
    }
    for (int32_t mode = 0; mode < MODE_COUNT; ++mode) {
        sqlite3_bind_int(st.mode_players, 1, mode);
        out->players[mode] = single_count(st.mode_players);
        LeaderRow &r = out->best[mode];
        if (r.rank == 0)
            continue;
        sqlite3_bind_int(st.better_players, 1, mode);
        sqlite3_bind_int(st.better_players, 2, r.score);
        int64_t better = single_count(st.better_players);
        if (better < 0 || out->players[mode] < 0) {
            log_error("ranking a player");
            return -1;
        }
        r.rank = better + 1;
    }
    sqlite3_stmt *recent = st.player_recent;
    sqlite3_reset(recent);
    bind_text(recent, 1, name);
    sqlite3_bind_int(recent, 2, PLAYER_RECENT_ROWS);
    while (out->recent_count < PLAYER_RECENT_ROWS && (rc = sqlite3_step(recent)) == SQLITE_ROW) {
        LeaderRow &r = out->recent[out->recent_count++];
        r.name = name;
        r.mode = sqlite3_column_int(recent, 0);
        read_row(recent, 1, &r);
    }
    bool failed = out->recent_count < PLAYER_RECENT_ROWS && rc != SQLITE_DONE;
    sqlite3_reset(recent);
    if (failed || !read_history(name, out)) {
        log_error("reading a player's results");
        return -1;
    }
    return found;
}

int sqlite_read_accounts(const std::string &after, int limit, std::vector<AccountRow> *out)
{
    sqlite3_stmt *read = st.read_accounts;
    sqlite3_reset(read);
    bind_text(read, 1, after);
    sqlite3_bind_int(read, 2, limit);
    int n = 0, rc;
    while ((rc = sqlite3_step(read)) == SQLITE_ROW) {
        AccountRow account;
        account.name = column_text(read, 0);
        account.password_hash = column_text(read, 1);
        account.created_at = sqlite3_column_int64(read, 2);
        out->push_back(account);
        ++n;
    }
    sqlite3_reset(read);
    if (rc != SQLITE_DONE) {
        log_error("reading accounts");
        return -1;
    }
    return n;
}

int sqlite_read_scores(int64_t after_id, int limit, std::vector<ScoreRow> *out)
{
    sqlite3_stmt *read = st.read_scores;
    sqlite3_reset(read);
    sqlite3_bind_int64(read, 1, after_id);
    sqlite3_bind_int(read, 2, limit);
    int n = 0, rc;
    while ((rc = sqlite3_step(read)) == SQLITE_ROW) {
        ScoreRow row;
        row.id = sqlite3_column_int64(read, 0);
        row.name = column_text(read, 1);
        int32_t *numbers[] = {&row.mode,    &row.score,   &row.counter_a,
                              &row.counter_aa, &row.time_ms, &row.version};
        for (int i = 0; i < 6; ++i)
            *numbers[i] = sqlite3_column_int(read, 2 + i);
        row.address = column_text(read, 8);
        row.submitted_at = sqlite3_column_int64(read, 9);
        row.verified = sqlite3_column_int(read, 10) != 0;
        row.replay_digest = column_text(read, 11);
        out->push_back(row);
        ++n;
    }
    sqlite3_reset(read);
    if (rc != SQLITE_DONE) {
        log_error("reading scores");
        return -1;
    }
    return n;
}

// Binds the player's name and the result that names one score, as ?1 to ?6.
void bind_result(sqlite3_stmt *stmt, const ScoreRow &r)
{
    bind_text(stmt, 1, r.name);
    const int32_t numbers[] = {r.mode, r.score, r.counter_a, r.counter_aa, r.time_ms};
    for (int i = 0; i < 5; ++i)
        sqlite3_bind_int(stmt, 2 + i, numbers[i]);
}

// The statement that marks the score, and what it found.
VerifyOutcome mark_score(const ScoreRow &result, const std::string &replay_digest)
{
    sqlite3_stmt *mark = st.mark_verified;
    sqlite3_reset(mark);
    bind_result(mark, result);
    bind_text(mark, 7, replay_digest);
    int rc = sqlite3_step(mark);
    int code = sqlite3_extended_errcode(db);
    sqlite3_reset(mark);
    if (rc == SQLITE_DONE && sqlite3_changes(db) > 0)
        return VERIFY_MARKED;
    if (rc != SQLITE_DONE) {
        if (code == SQLITE_CONSTRAINT_UNIQUE)
            return VERIFY_REPLAY_USED;
        log_error("marking a score verified");
        return VERIFY_FAILED;
    }
    // Nothing changed: no such score, or one verified before.
    sqlite3_stmt *look = st.score_verified;
    sqlite3_reset(look);
    bind_result(look, result);
    rc = sqlite3_step(look);
    VerifyOutcome outcome = VERIFY_FAILED;
    if (rc == SQLITE_DONE)
        outcome = VERIFY_NO_SCORE;
    else if (rc == SQLITE_ROW)
        outcome = column_text(look, 0).empty() ? VERIFY_FAILED : VERIFY_ALREADY;
    else
        log_error("looking up a score");
    sqlite3_reset(look);
    return outcome;
}

KeepOutcome keep_bytes(const std::string &digest, const uint8_t *bytes, size_t size, int64_t kept_at)
{
    sqlite3_stmt *keep = st.keep_replay;
    sqlite3_reset(keep);
    bind_text(keep, 1, digest);
    sqlite3_bind_int64(keep, 2, kept_at ? kept_at : int64_t(time(nullptr)));
    sqlite3_bind_blob64(keep, 3, bytes, sqlite3_uint64(size), SQLITE_STATIC);
    bool done = step_done(keep);
    sqlite3_clear_bindings(keep);  // the blob belongs to the caller
    if (!done) {
        log_error("keeping a replay");
        return KEEP_FAILED;
    }
    return sqlite3_changes(db) > 0 ? KEEP_KEPT : KEEP_NOT_KEPT;
}

// Marking and keeping share one transaction: a verified score never points
// at a replay that was not written, nor the other way round.
VerifyOutcome sqlite_mark_verified(const ScoreRow &result, const std::string &replay_digest,
                                   const std::vector<uint8_t> &replay)
{
    if (file_is_gone())
        return VERIFY_FAILED;
    int rc = sqlite3_step(st.begin_batch);
    sqlite3_reset(st.begin_batch);
    if (rc != SQLITE_DONE) {
        if (rc != SQLITE_BUSY)
            log_error("starting to mark a score");
        return VERIFY_FAILED;
    }
    VerifyOutcome outcome = mark_score(result, replay_digest);
    bool proven = outcome == VERIFY_MARKED || outcome == VERIFY_ALREADY;
    if (proven && !replay.empty() &&
        keep_bytes(replay_digest, replay.data(), replay.size(), 0) == KEEP_FAILED)
        outcome = VERIFY_FAILED;
    if (outcome != VERIFY_FAILED && step_done(st.commit_batch))
        return outcome;
    if (outcome != VERIFY_FAILED)
        log_error("committing a verified score");
    if (!sqlite3_get_autocommit(db))
        step_done(st.rollback_batch);
    return VERIFY_FAILED;
}

KeepOutcome sqlite_keep_replay(const KeptReplay &replay)
{
    return keep_bytes(replay.digest, replay.bytes.data(), replay.bytes.size(), replay.kept_at);
}

void read_kept(sqlite3_stmt *stmt, KeptReplay *out)
{
    out->id = column_text(stmt, 0);
    out->name = column_text(stmt, 1);
    out->mode = sqlite3_column_int(stmt, 2);
    out->score = sqlite3_column_int(stmt, 3);
    out->kept_at = sqlite3_column_int64(stmt, 4);
    const uint8_t *bytes = static_cast<const uint8_t *>(sqlite3_column_blob(stmt, 5));
    out->bytes.assign(bytes, bytes + sqlite3_column_bytes(stmt, 5));
    out->digest = column_text(stmt, 6);
}

int sqlite_read_replay(const std::string &id, KeptReplay *out)
{
    sqlite3_stmt *read = st.read_replay;
    sqlite3_reset(read);
    bind_text(read, 1, id);
    int rc = sqlite3_step(read);
    if (rc == SQLITE_ROW)
        read_kept(read, out);
    else if (rc != SQLITE_DONE)
        log_error("reading a replay");
    sqlite3_reset(read);
    return rc == SQLITE_ROW ? 1 : rc == SQLITE_DONE ? 0 : -1;
}

int sqlite_read_replays(const std::string &after, int limit, std::vector<KeptReplay> *out)
{
    sqlite3_stmt *read = st.read_replays;
    sqlite3_reset(read);
    bind_text(read, 1, after);
    sqlite3_bind_int(read, 2, limit);
    int n = 0, rc;
    while ((rc = sqlite3_step(read)) == SQLITE_ROW) {
        out->emplace_back();
        read_kept(read, &out->back());
        ++n;
    }
    sqlite3_reset(read);
    if (rc != SQLITE_DONE) {
        log_error("reading replays");
        return -1;
    }
    return n;
}

// The file is still the one opened, and a row of it can be read.
bool sqlite_ping(std::string *problem)
{
    if (file_is_gone()) {
        *problem = "the database file was removed or replaced";
        return false;
    }
    char *message = nullptr;
    if (sqlite3_exec(db, "SELECT 1 FROM accounts LIMIT 1", nullptr, nullptr, &message) ==
        SQLITE_OK)
        return true;
    *problem = std::string("the database cannot be read: ") + (message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    return false;
}

// A local file is there or it is not: its faults are not passing ones.
bool sqlite_unreachable()
{
    return false;
}

}  // namespace

const StoreBackend SQLITE_STORE = {
    "SQLite",
    sqlite_open,
    sqlite_close,
    sqlite_durability,
    sqlite_find_account,
    sqlite_add_account,
    sqlite_add_score,
    sqlite_begin_batch,
    sqlite_commit_batch,
    sqlite_top_players,
    sqlite_player_results,
    sqlite_read_accounts,
    sqlite_read_scores,
    sqlite_mark_verified,
    sqlite_read_replay,
    sqlite_read_replays,
    sqlite_keep_replay,
    sqlite_ping,
    sqlite_unreachable,
    nullptr,  // its waits end with the busy timeout
};
