// The database thread: every store call runs on it, so the network thread
// never waits for a disk, a sync or another process's lock. It commits
// submissions in groups and keeps a copy of the leaderboards that any thread
// may read without touching the database.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/replay_files.h"
#include "server/store.h"

// Every mode's top players as of taken_ms (steady clock, milliseconds).
struct Leaderboards {
    LeaderRow rows[MODE_COUNT][MODE_PAGE_ROWS];
    int count[MODE_COUNT] = {};
    bool ok = false;  // false when the database could not be read
    int64_t taken_ms = 0;
};

// How one submission fared in its batch.
struct StoredScore {
    BatchStatus batch = BATCH_OK;
    StoreOutcome outcome = STORE_FAILED;
    RankInfo rank = {0, 0};
    bool name_taken = false;  // registering: someone else registered the name first
};

// Runs a result handler on the network thread.
typedef std::function<void(std::function<void()>)> Deliver;

// The store must be open; from here on only the worker touches it.
void db_worker_start(Deliver deliver);
// Runs what is queued, commits, and joins the thread; a database call still
// waiting after patience is cut off, and what remains fails as unreachable.
void db_worker_stop(std::chrono::milliseconds patience);

// The latest copy; refreshed at least once a second, and within a fifth of a
// second of a commit. While the database cannot be read the last good copy
// stays, growing older.
std::shared_ptr<const Leaderboards> db_leaderboards();
// Whole seconds since the copy was taken.
int64_t leaderboard_age_seconds(const Leaderboards &board);

// Reads answer found: 1 found, 0 not, DB_ERROR when the database refused,
// DB_AWAY when it could not be reached (worth asking again in a moment).
constexpr int DB_ERROR = -1;
constexpr int DB_AWAY = -2;

void db_find_account(const std::string &name, std::function<void(int found, const std::string &hash)> done);
// Stores row in the next batch; with new_hash set the account is registered in
// the same transaction, so a score is never on disk without its account.
void db_store_score(const ScoreRow &row, const std::string &new_hash,
                    std::function<void(const StoredScore &)> done);
// Marks a stored score verified by a replay, in a transaction of its own,
// and keeps the replay when it is the player's best verified game in the mode.
void db_mark_verified(const ScoreRow &result, const std::string &replay_digest,
                      std::shared_ptr<const std::vector<uint8_t>> replay,
                      std::function<void(VerifyOutcome)> done);
// A kept replay, checked before it is handed over.
void db_replay_file(const std::string &id,
                    std::function<void(ReplayLookup, std::shared_ptr<const KeptReplay>)> done);
void db_player_results(const std::string &name,
                       std::function<void(int found, const PlayerResults &)> done);
// A round trip to the database in its turn: ok, or false with a one-line reason.
void db_ping(std::function<void(bool ok, const std::string &problem)> done);
// Requests waiting for the database thread: reads and scores not yet taken
// into a pass.
int db_queue_depth();
// False once a call found the database unreachable, true again once one
// reached it.
bool db_reachable();
