// The score server's database: accounts with their password hashes, the
// accepted scores, each player's best per mode, and the in-memory rank index
// rebuilt from them at start. Every function runs on the one database thread.
#pragma once

#include <cstdint>
#include <string>

constexpr int MODE_COUNT = 3;
constexpr int LEADERBOARD_ROWS = 10;   // per mode on the front page
constexpr int MODE_PAGE_ROWS = 100;    // on a mode's own page and in the JSON API
constexpr int PLAYER_RECENT_ROWS = 10; // latest results on a player's page

struct ScoreRow {
    std::string name;
    int32_t mode, score, counter_a, counter_aa, time_ms, version;
    std::string address;  // client address, kept for abuse reviews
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
};

// What a player's page shows: the best per mode (rank 0 when the player has
// none in that mode) and the latest results, newest first.
struct PlayerResults {
    LeaderRow best[MODE_COUNT];
    int64_t players[MODE_COUNT] = {};  // players ranked in each mode
    LeaderRow recent[PLAYER_RECENT_ROWS];
    int recent_count = 0;
};

// Opens (creating if missing) and vets the database: it must pass SQLite's
// quick_check and take a write, so a damaged or read-only file stops start-up
// instead of failing every upload later. error gets a message for the operator.
bool store_open(const std::string &path, std::string *error);
void store_close();
// How commits reach the disk, for the start-up line and the load benchmark.
const char *store_durability();

// 1 found (hash filled), 0 no such account, -1 database error.
int store_find_account(const std::string &name, std::string *hash);
// 1 added, 0 someone registered the name first, -1 database error.
int store_add_account(const std::string &name, const std::string &hash);
// Adds a score once; a second identical result is reported as a duplicate.
StoreOutcome store_add_score(const ScoreRow &row, RankInfo *rank);

// Group commit: scores added between begin and commit share one transaction
// and one sync, so the log is forced to disk once per batch rather than once
// per score. A failed commit takes back the batch's ranks as well as its rows.
enum BatchStatus {
    BATCH_OK,
    BATCH_BUSY,       // another process holds the write lock
    BATCH_FAILED,     // the database refused (disk full, I/O error)
    BATCH_FILE_GONE,  // the file was removed or replaced under the server
};
BatchStatus store_begin_batch();
// Returns BATCH_OK only once the batch is on disk.
BatchStatus store_commit_batch();

// Each player's best in a mode, best first (earlier first among equals); at
// most limit rows. Returns the count filled, or -1.
int store_top_players(int32_t mode, int limit, LeaderRow *rows);
// 1 when the player has any result, 0 when not, -1 on a database error.
int store_player_results(const std::string &name, PlayerResults *out);
