// The score server's database: accounts with their password hashes, the
// accepted scores, and the in-memory rank index rebuilt from them at start.
#pragma once

#include <cstdint>
#include <string>

constexpr int LEADERBOARD_ROWS = 10;
constexpr int MODE_COUNT = 3;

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

struct LeaderRow {
    std::string name;
    int32_t score, time_ms;
};

bool store_open(const std::string &path, std::string *error);
void store_close();

// 1 found (hash filled), 0 no such account, -1 database error.
int store_find_account(const std::string &name, std::string *hash);
// 1 added, 0 someone registered the name first, -1 database error.
int store_add_account(const std::string &name, const std::string &hash);
// Adds a score once; a second identical result is reported as a duplicate.
StoreOutcome store_add_score(const ScoreRow &row, RankInfo *rank);
// Group commit: scores added between begin and commit share one transaction,
// so the log is written once per batch rather than once per score. A failed
// commit takes back the batch's ranks as well as its rows.
bool store_begin_batch();
bool store_commit_batch();

// Best scores of a mode, best first; returns how many rows were filled, or -1.
int store_top_scores(int32_t mode, LeaderRow rows[LEADERBOARD_ROWS]);
