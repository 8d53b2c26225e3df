// The score server's database: accounts with their password hashes and the
// accepted scores, behind one interface that SQLite (one server, one file)
// and PostgreSQL (any number of servers sharing one database) both provide.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int LEADERBOARD_ROWS = 10;
constexpr int MODE_COUNT = 3;
// Rows read at a time when a whole database is read back (--copy-db).
constexpr int STORE_PAGE_ROWS = 1000;

struct ScoreRow {
    int64_t id = 0;  // set when read back; the store numbers new rows itself
    std::string name;
    int32_t mode = 0, score = 0, counter_a = 0, counter_aa = 0, time_ms = 0, version = 0;
    std::string address;       // client address, kept for abuse reviews
    int64_t submitted_at = 0;  // Unix seconds; 0 on adding means now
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

struct LeaderRow {
    std::string name;
    int32_t score, time_ms;
};

// One storage engine. Each keeps a single connection of its own, used by one
// thread at a time. Counts and outcomes follow the free functions below.
struct StoreBackend {
    const char *name;
    bool (*open)(const std::string &target, std::string *error);
    void (*close)();
    int (*find_account)(const std::string &name, std::string *hash);
    int (*add_account)(const AccountRow &account);
    // rank may be null when the caller has no use for it (copying).
    StoreOutcome (*add_score)(const ScoreRow &row, RankInfo *rank);
    bool (*begin_batch)();
    bool (*commit_batch)();
    int (*top_scores)(int32_t mode, LeaderRow rows[LEADERBOARD_ROWS]);
    // Pages in a stable order: accounts by name after `after`, scores by id
    // after `after_id`. Return the rows read, or -1.
    int (*read_accounts)(const std::string &after, int limit, std::vector<AccountRow> *out);
    int (*read_scores)(int64_t after_id, int limit, std::vector<ScoreRow> *out);
};

extern const StoreBackend SQLITE_STORE;
extern const StoreBackend POSTGRES_STORE;

// A postgresql:// or postgres:// connection URI selects PostgreSQL; anything
// else names a SQLite file.
const StoreBackend &store_backend_for(const std::string &target);
// The target as it may be shown in messages: a URI loses its password.
std::string store_display_name(const std::string &target);

// The server's own store, chosen by store_open from its --db target.
bool store_open(const std::string &target, std::string *error);
void store_close();

// 1 found (hash filled), 0 no such account, -1 database error.
int store_find_account(const std::string &name, std::string *hash);
// 1 added, 0 someone registered the name first, -1 database error.
int store_add_account(const std::string &name, const std::string &hash);
// Adds a score once; a second identical result is reported as a duplicate.
StoreOutcome store_add_score(const ScoreRow &row, RankInfo *rank);
// Group commit: scores added between begin and commit share one transaction,
// so the log is written once per batch rather than once per score. A failed
// commit takes back the whole batch, ranks included; true from commit means
// every row of the batch is committed.
bool store_begin_batch();
bool store_commit_batch();

// Best scores of a mode, best first; returns how many rows were filled, or -1.
int store_top_scores(int32_t mode, LeaderRow rows[LEADERBOARD_ROWS]);

// --copy-db: every account and score of one store into another, skipping
// what the destination already holds, so a second run adds nothing. Returns
// the process exit status and prints what it did.
int store_copy(const std::string &from, const std::string &to);
