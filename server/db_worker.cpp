// The database thread's loop: reads answered in arrival order, submissions
// gathered into one transaction per pass (one sync for the lot), and the
// leaderboard copy refreshed between passes.
#include "server/db_worker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto REFRESH_EVERY = std::chrono::milliseconds(1000);   // even when nothing changed here
constexpr auto REFRESH_AFTER_COMMIT = std::chrono::milliseconds(200);

struct PendingScore {
    ScoreRow row;
    std::string new_hash;
    std::function<void(const StoredScore &)> done;
};

Deliver deliver;
std::thread worker;
std::mutex queue_lock;
std::condition_variable queue_signal;
std::vector<std::function<void()>> reads;  // run in order, each delivering its own answer
std::vector<PendingScore> scores;
bool stop_requested = false;
bool worker_done = false;  // the loop has returned (under queue_lock)
std::condition_variable done_signal;
std::atomic<bool> reachable{true};
// A score was marked verified by a read of the pass (worker thread only).
bool marked_in_pass = false;

std::mutex board_lock;
std::shared_ptr<const Leaderboards> board = std::make_shared<Leaderboards>();

int64_t now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

void refresh_leaderboards()
{
    auto fresh = std::make_shared<Leaderboards>();
    fresh->ok = true;
    for (int32_t mode = 0; mode < MODE_COUNT; ++mode) {
        int n = store_top_players(mode, MODE_PAGE_ROWS, fresh->rows[mode]);
        fresh->ok &= n >= 0;
        fresh->count[mode] = n < 0 ? 0 : n;
    }
    fresh->taken_ms = now_ms();
    std::lock_guard<std::mutex> lock(board_lock);
    // A failed read keeps the last good copy rather than blanking the page.
    if (fresh->ok || !board->ok)
        board = fresh;
}

StoredScore store_one(const PendingScore &p)
{
    StoredScore result;
    if (!p.new_hash.empty()) {
        int added = store_add_account(p.row.name, p.new_hash);
        if (added <= 0) {
            result.name_taken = added == 0;
            return result;  // outcome stays STORE_FAILED
        }
    }
    result.outcome = store_add_score(p.row, &result.rank);
    return result;
}

// One transaction for every submission waiting; answers go out only after
// the commit, and all of them say what became of the batch.
void commit_scores(std::vector<PendingScore> &batch)
{
    std::vector<StoredScore> results(batch.size());
    BatchStatus status = store_begin_batch();
    if (status == BATCH_OK) {
        for (size_t i = 0; i < batch.size(); ++i)
            results[i] = store_one(batch[i]);
        status = store_commit_batch();
    }
    for (size_t i = 0; i < batch.size(); ++i) {
        results[i].batch = status;
        auto done = std::move(batch[i].done);
        StoredScore r = results[i];
        deliver([done, r]() { done(r); });
    }
}

void worker_loop()
{
    Clock::time_point refreshed = Clock::now();
    bool dirty = false;
    std::unique_lock<std::mutex> lock(queue_lock);
    for (;;) {
        auto due = refreshed + (dirty ? REFRESH_AFTER_COMMIT : REFRESH_EVERY);
        queue_signal.wait_until(lock, due, [] { return stop_requested || !reads.empty() || !scores.empty(); });
        std::vector<std::function<void()>> my_reads;
        std::vector<PendingScore> my_scores;
        my_reads.swap(reads);
        my_scores.swap(scores);
        bool stopping = stop_requested;
        lock.unlock();
        for (auto &read : my_reads)
            read();
        if (!my_scores.empty()) {
            commit_scores(my_scores);
            dirty = true;
        }
        reachable = !store_unreachable();
        dirty |= marked_in_pass;
        marked_in_pass = false;
        if (Clock::now() >= refreshed + (dirty ? REFRESH_AFTER_COMMIT : REFRESH_EVERY)) {
            refresh_leaderboards();
            refreshed = Clock::now();
            dirty = false;
        }
        lock.lock();
        if (stopping && reads.empty() && scores.empty()) {
            worker_done = true;
            done_signal.notify_all();
            return;
        }
    }
}

void queue_read(std::function<void()> read)
{
    {
        std::lock_guard<std::mutex> lock(queue_lock);
        reads.push_back(std::move(read));
    }
    queue_signal.notify_one();
}

// A failed read's count, told apart by why it failed.
int read_outcome(int found)
{
    return found >= 0 ? found : store_unreachable() ? DB_AWAY : DB_ERROR;
}

}  // namespace

void db_worker_start(Deliver how)
{
    deliver = std::move(how);
    stop_requested = false;
    worker_done = false;
    refresh_leaderboards();
    worker = std::thread(worker_loop);
}

void db_worker_stop(std::chrono::milliseconds patience)
{
    if (!worker.joinable())
        return;
    std::unique_lock<std::mutex> lock(queue_lock);
    stop_requested = true;
    queue_signal.notify_one();
    // A database that hangs would hold the stop for as long as it hangs; what
    // is still queued then fails at once and its clients are told busy.
    bool finished = done_signal.wait_for(lock, patience, [] { return worker_done; });
    lock.unlock();
    if (!finished) {
        fprintf(stderr, "kelvadrome-scores: the database did not answer within %lld ms of the stop; "
                        "giving up on it\n", (long long)patience.count());
        store_give_up();
    }
    worker.join();
}

std::shared_ptr<const Leaderboards> db_leaderboards()
{
    std::lock_guard<std::mutex> lock(board_lock);
    return board;
}

int64_t leaderboard_age_seconds(const Leaderboards &board)
{
    return std::max<int64_t>(0, (now_ms() - board.taken_ms) / 1000);
}

void db_find_account(const std::string &name, std::function<void(int, const std::string &)> done)
{
    queue_read([name, done]() {
        std::string hash;
        int found = read_outcome(store_find_account(name, &hash));
        deliver([done, found, hash]() { done(found, hash); });
    });
}

void db_store_score(const ScoreRow &row, const std::string &new_hash,
                    std::function<void(const StoredScore &)> done)
{
    {
        std::lock_guard<std::mutex> lock(queue_lock);
        scores.push_back({row, new_hash, std::move(done)});
    }
    queue_signal.notify_one();
}

void db_player_results(const std::string &name, std::function<void(int, const PlayerResults &)> done)
{
    queue_read([name, done]() {
        auto results = std::make_shared<PlayerResults>();
        int found = read_outcome(store_player_results(name, results.get()));
        deliver([done, found, results]() { done(found, *results); });
    });
}

void db_mark_verified(const ScoreRow &result, const std::string &replay_digest,
                      std::shared_ptr<const std::vector<uint8_t>> replay,
                      std::function<void(VerifyOutcome)> done)
{
    queue_read([result, replay_digest, replay, done]() {
        VerifyOutcome outcome = store_mark_verified(result, replay_digest, *replay);
        // A replay may have been kept either way; the pages link to it.
        marked_in_pass |= outcome == VERIFY_MARKED || outcome == VERIFY_ALREADY;
        deliver([done, outcome]() { done(outcome); });
    });
}

void db_replay_file(const std::string &id,
                    std::function<void(ReplayLookup, std::shared_ptr<const KeptReplay>)> done)
{
    queue_read([id, done]() {
        auto replay = std::make_shared<KeptReplay>();
        ReplayLookup lookup = look_up_replay(id, replay.get());
        deliver([done, lookup, replay]() { done(lookup, replay); });
    });
}

void db_ping(std::function<void(bool, const std::string &)> done)
{
    queue_read([done]() {
        std::string problem;
        bool ok = store_ping(&problem);
        deliver([done, ok, problem]() { done(ok, problem); });
    });
}

int db_queue_depth()
{
    std::lock_guard<std::mutex> lock(queue_lock);
    return int(reads.size() + scores.size());
}

bool db_reachable()
{
    return reachable;
}
