// The score server's database: accounts with their password hashes, the
// accepted scores and each player's best per mode, behind one interface that
// SQLite (one server, one file) and PostgreSQL (any number of servers sharing
// one database) both provide. Every function runs on the one database thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/rules.h"

constexpr int LEADERBOARD_ROWS = 10;   // per mode on the front page
constexpr int MODE_PAGE_ROWS = 100;    // on a mode's own page and in the JSON API
constexpr int PLAYER_RECENT_ROWS = 10; // latest results on a player's page
// Rows read at a time when a whole database is read back (--copy-db).
constexpr int STORE_PAGE_ROWS = 1000;
// Kept replays read at a time by --copy-db: each may be up to the upload
// limit, so a page stays small.
constexpr int REPLAY_PAGE_ROWS = 50;
// Results per mode drawn in a player's chart, the latest ones.
constexpr int PLAYER_CHART_POINTS = 250;
// A kept replay's id: the first hex digits of its game's fingerprint, so a
// copied database serves the same links.
constexpr int REPLAY_ID_CHARS = 16;

struct ScoreRow {
    int64_t id = 0;  // set when read back; the store numbers new rows itself
    std::string name;
    int32_t mode = 0, score = 0, counter_a = 0, counter_aa = 0, time_ms = 0, version = 0;
    std::string address;       // client address, kept for abuse reviews
    int64_t submitted_at = 0;  // Unix seconds; 0 on adding means now
    bool verified = false;     // a replay of the game was played again to this result
    std::string replay_digest; // that replay's fingerprint; empty when unverified
};

struct AccountRow {
    std::string name;
    std::string password_hash;
    int64_t created_at = 0;  // Unix seconds; 0 on adding means now
};

enum StoreOutcome { STORE_ADDED, STORE_DUPLICATE, STORE_FAILED };

struct RankInfo {
    int64_t rank;   // 1 + scores strictly better in the mode
    int64_t total;  // scores in the mode
};

// One result as the pages and the JSON API show it.
struct LeaderRow {
    std::string name;
    int32_t mode = 0, score = 0, time_ms = 0;
    int64_t submitted_at = 0;  // Unix seconds
    int64_t rank = 0;          // among players: 1 + players with a better best
    bool verified = false;     // proven by its replay
    std::string replay_id;     // the replay kept for this result; empty when none
};

// One result in a player's chart.
struct ChartPoint {
    int64_t submitted_at = 0;  // Unix seconds
    int32_t score = 0;
    bool verified = false;
};

// What a player's page shows: the best per mode (rank 0 when the player has
// none in that mode) and the latest results, newest first.
struct PlayerResults {
    LeaderRow best[MODE_COUNT];
    int64_t players[MODE_COUNT] = {};  // players ranked in each mode
    LeaderRow recent[PLAYER_RECENT_ROWS];
    int recent_count = 0;
    // Each mode's latest results, oldest first.
    ChartPoint history[MODE_COUNT][PLAYER_CHART_POINTS];
    int history_count[MODE_COUNT] = {};
};

// A replay the server keeps: the game behind a player's best verified result
// in a mode, at most one per player and mode.
struct KeptReplay {
    std::string id;
    std::string name;
    int32_t mode = 0, score = 0;
    std::string digest;       // the fingerprint of its game (that score's replay_digest)
    int64_t kept_at = 0;      // Unix seconds; 0 on keeping means now
    std::vector<uint8_t> bytes;
};

enum KeepOutcome {
    KEEP_KEPT,       // now the kept replay of its player and mode
    KEEP_NOT_KEPT,   // that one or a better game is kept already, or no verified score has it
    KEEP_FAILED,
};

// Group commit: scores added between begin and commit share one transaction
// and one sync, so the log is forced to disk once per batch rather than once
// per score. A failed commit takes back the batch's ranks as well as its rows.
enum BatchStatus {
    BATCH_OK,
    // Worth sending again soon: another process holds the write lock, or the
    // database cannot be reached just now (restarting, connection lost,
    // even during the commit, whose rows a second send then finds in place).
    BATCH_BUSY,
    BATCH_FAILED,     // the database refused (disk full, I/O error)
    BATCH_FILE_GONE,  // the file was removed or replaced under the server
};

// Marking a stored score as proven by its replay.
enum VerifyOutcome {
    VERIFY_MARKED,       // the score is now verified
    VERIFY_ALREADY,      // it already was
    VERIFY_NO_SCORE,     // the player has no score with this result
    VERIFY_REPLAY_USED,  // the replay already proves another score
    VERIFY_FAILED,       // database error, or another process holds the write lock
};

// One storage engine. Each keeps a single connection of its own, used by one
// thread at a time. Counts and outcomes follow the free functions below.
struct StoreBackend {
    const char *name;
    bool (*open)(const std::string &target, std::string *error);
    void (*close)();
    const char *(*durability)();
    int (*find_account)(const std::string &name, std::string *hash);
    int (*add_account)(const AccountRow &account);
    // rank may be null when the caller has no use for it (copying).
    StoreOutcome (*add_score)(const ScoreRow &row, RankInfo *rank);
    BatchStatus (*begin_batch)();
    BatchStatus (*commit_batch)();
    int (*top_players)(int32_t mode, int limit, LeaderRow *rows);
    int (*player_results)(const std::string &name, PlayerResults *out);
    // Pages in a stable order: accounts by name after `after`, scores by id
    // after `after_id`. Return the rows read, or -1.
    int (*read_accounts)(const std::string &after, int limit, std::vector<AccountRow> *out);
    int (*read_scores)(int64_t after_id, int limit, std::vector<ScoreRow> *out);
    // Outside a batch, in a transaction of its own. result names the score:
    // name, mode, score, counters and play time.
    // The replay's bytes are kept in the same transaction when the score
    // is the player's best verified one in its mode.
    VerifyOutcome (*mark_verified)(const ScoreRow &result, const std::string &replay_digest,
                                   const std::vector<uint8_t> &replay);
    // 1 found, 0 no replay with this id, -1 database error.
    int (*read_replay)(const std::string &id, KeptReplay *out);
    // Kept replays by id after `after`, for --copy-db. Returns the rows read, or -1.
    int (*read_replays)(const std::string &after, int limit, std::vector<KeptReplay> *out);
    // Keeps replay.bytes for the verified score whose replay_digest is
    // replay.digest, when it beats the player's kept one in that mode (the
    // id, name, mode and score come from that score). Inside a batch.
    KeepOutcome (*keep_replay)(const KeptReplay &replay);
    // A round trip to the database; false with a one-line reason.
    bool (*ping)(std::string *problem);
    // Whether the last call failed because the database could not be
    // reached, rather than because it refused.
    bool (*unreachable)();
    // From another thread, at shutdown: ends a call waiting for a database
    // that does not answer, and fails every later one at once. Null when the
    // engine's waits are bounded anyway.
    void (*give_up)();
};

extern const StoreBackend SQLITE_STORE;
extern const StoreBackend POSTGRES_STORE;

// A postgresql:// or postgres:// connection URI selects PostgreSQL; anything
// else names a SQLite file.
const StoreBackend &store_backend_for(const std::string &target);
// The target as it may be shown in messages: a URI loses its password.
std::string store_display_name(const std::string &target);

// The server's own store, chosen by its --db target. Opens (creating if
// missing) and vets the database: a SQLite file must pass quick_check and
// take a write, a PostgreSQL database must be reachable; either way the
// schema is brought up to date. error gets a message for the operator.
bool store_open(const std::string &target, std::string *error);
void store_close();
// How commits reach the disk, for the start-up line and the load benchmark.
const char *store_durability();

// 1 found (hash filled), 0 no such account, -1 database error.
int store_find_account(const std::string &name, std::string *hash);
// 1 added, 0 someone registered the name first, -1 database error.
int store_add_account(const std::string &name, const std::string &hash);
// Adds a score once; a second identical result is reported as a duplicate.
StoreOutcome store_add_score(const ScoreRow &row, RankInfo *rank);

BatchStatus store_begin_batch();
// Returns BATCH_OK only once every row of the batch is committed and on disk.
BatchStatus store_commit_batch();

// Each player's best in a mode, best first (earlier first among equals); at
// most limit rows. Returns the count filled, or -1.
int store_top_players(int32_t mode, int limit, LeaderRow *rows);
// 1 when the player has any result, 0 when not, -1 on a database error.
int store_player_results(const std::string &name, PlayerResults *out);

// Marks the player's score with exactly this result as verified by the
// replay with this fingerprint; a fingerprint proves one score only.
// The replay's bytes are kept when the score is the player's best verified
// one in its mode, replacing the one kept before.
VerifyOutcome store_mark_verified(const ScoreRow &result, const std::string &replay_digest,
                                  const std::vector<uint8_t> &replay);
// 1 found, 0 no such replay, -1 database error.
int store_read_replay(const std::string &id, KeptReplay *out);

// A round trip to the database within the engine's own connect timeout:
// false, with a one-line reason, when it cannot be read.
bool store_ping(std::string *problem);
// The last failed call failed for want of the database, not by its refusal:
// the same call may well succeed in a moment.
bool store_unreachable();
// The one call safe from another thread, for a stop that cannot wait for a
// database that has stopped answering: the call waiting and every later one
// fail as unreachable.
void store_give_up();

// --copy-db: every account, score and kept replay of one store into another, skipping
// what the destination already holds, so a second run adds nothing. Returns
// the process exit status and prints what it did.
int store_copy(const std::string &from, const std::string &to);
