// --copy-db: accounts, then scores, then kept replays, from one store into
// another, a page at a time, each page one transaction of the destination.
// Rows the destination already holds are skipped by its own unique
// constraints, so a run that was cut short, or a second run, is completed
// rather than doubled.
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "server/store.h"

namespace {

struct CopyCounts {
    long long added = 0, present = 0, skipped = 0;
};

// Reads the source a page at a time after `after` and hands each row to
// add, a page per transaction of the destination; add returns false when the
// destination failed. The next page starts after the last row's key.
template <typename Row, typename Key, typename Read, typename Add, typename KeyOf>
bool copy_pages(const StoreBackend &to, Key after, int page_rows, Read read, Add add, KeyOf key_of)
{
    for (;;) {
        std::vector<Row> page;
        int n = read(after, page_rows, &page);
        if (n < 0 || to.begin_batch() != BATCH_OK)
            return false;
        for (const Row &row : page) {
            if (!add(row)) {
                to.commit_batch();
                return false;
            }
        }
        if (to.commit_batch() != BATCH_OK)
            return false;
        if (n < page_rows)
            return true;
        after = key_of(page.back());
    }
}

bool copy_accounts(const StoreBackend &from, const StoreBackend &to, CopyCounts *counts,
                   std::set<std::string> *clashes)
{
    auto add = [&](const AccountRow &account) {
        int added = to.add_account(account);
        std::string hash;
        if (added < 0 || (added == 0 && to.find_account(account.name, &hash) < 0))
            return false;
        if (added > 0) {
            ++counts->added;
        } else if (hash == account.password_hash) {
            ++counts->present;
        } else {
            // Someone else owns the name there: their scores must not
            // become this player's, nor the other way round.
            clashes->insert(account.name);
            fprintf(stderr, "kelvadrome-scores: account \"%s\" exists in the destination "
                            "with another password; its scores are not copied\n",
                    account.name.c_str());
        }
        return true;
    };
    return copy_pages<AccountRow>(to, std::string(), STORE_PAGE_ROWS, from.read_accounts, add,
                                  [](const AccountRow &a) { return a.name; });
}

bool copy_scores(const StoreBackend &from, const StoreBackend &to, CopyCounts *counts,
                 const std::set<std::string> &clashes)
{
    auto add = [&](const ScoreRow &row) {
        if (clashes.count(row.name)) {
            ++counts->skipped;
            return true;
        }
        StoreOutcome outcome = to.add_score(row, nullptr);
        ++(outcome == STORE_ADDED ? counts->added : counts->present);
        return outcome != STORE_FAILED;
    };
    return copy_pages<ScoreRow>(to, int64_t(0), STORE_PAGE_ROWS, from.read_scores, add,
                                [](const ScoreRow &r) { return r.id; });
}

// A replay goes to the destination's score with the same fingerprint, and
// is kept there when it beats what that player has kept in the mode.
bool copy_replays(const StoreBackend &from, const StoreBackend &to, CopyCounts *counts,
                  const std::set<std::string> &clashes)
{
    auto add = [&](const KeptReplay &replay) {
        if (clashes.count(replay.name)) {
            ++counts->skipped;
            return true;
        }
        KeepOutcome outcome = to.keep_replay(replay);
        ++(outcome == KEEP_KEPT ? counts->added : counts->present);
        return outcome != KEEP_FAILED;
    };
    return copy_pages<KeptReplay>(to, std::string(), REPLAY_PAGE_ROWS, from.read_replays, add,
                                  [](const KeptReplay &r) { return r.id; });
}

std::string count_of(long long n, const char *thing)
{
    return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

// "2 accounts, 1 score and 0 replays"; without the accounts when negative.
std::string counted(long long accounts, long long scores, long long replays)
{
    std::string text = accounts >= 0 ? count_of(accounts, "account") + ", " : "";
    return text + count_of(scores, "score") + " and " + count_of(replays, "replay");
}

}  // namespace

int store_copy(const std::string &from, const std::string &to)
{
    const StoreBackend &source = store_backend_for(from), &destination = store_backend_for(to);
    // Each engine keeps one connection per process.
    if (&source == &destination) {
        fprintf(stderr,
                "kelvadrome-scores: --copy-db copies between SQLite and PostgreSQL; for a copy "
                "of the same kind use sqlite3's .backup or pg_dump\n");
        return 2;
    }
    // Opening a SQLite file creates it; a mistyped source must not become an
    // empty database that is then "copied".
    if (&source == &SQLITE_STORE && access(from.c_str(), F_OK) != 0) {
        fprintf(stderr, "kelvadrome-scores: no database at %s\n", from.c_str());
        return 1;
    }
    std::string error;
    if (!source.open(from, &error)) {
        fprintf(stderr, "kelvadrome-scores: %s\n", error.c_str());
        return 1;
    }
    if (!destination.open(to, &error)) {
        fprintf(stderr, "kelvadrome-scores: %s\n", error.c_str());
        source.close();
        return 1;
    }
    CopyCounts accounts, scores, replays;
    std::set<std::string> clashes;
    bool ok = copy_accounts(source, destination, &accounts, &clashes) &&
              copy_scores(source, destination, &scores, clashes) &&
              copy_replays(source, destination, &replays, clashes);
    destination.close();
    source.close();
    std::string shown_from = store_display_name(from), shown_to = store_display_name(to);
    if (!ok) {
        fprintf(stderr,
                "kelvadrome-scores: copying from %s to %s stopped; what was copied is kept and "
                "running the copy again completes it\n",
                shown_from.c_str(), shown_to.c_str());
        return 1;
    }
    printf("kelvadrome-scores: copied %s from %s to %s (%s were already there",
           counted(accounts.added, scores.added, replays.added).c_str(), shown_from.c_str(),
           shown_to.c_str(), counted(accounts.present, scores.present, replays.present).c_str());
    if (!clashes.empty())
        printf("; %zu accounts and their %s left out", clashes.size(),
               counted(-1, scores.skipped, replays.skipped).c_str());
    printf(")\n");
    return clashes.empty() ? 0 : 1;
}
