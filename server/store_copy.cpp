// --copy-db: accounts, then scores, then kept replays, from one store into
// another, a page at a time, each page one transaction of the destination. Rows the destination
// already holds are skipped by its own unique constraints, so a run that was
// cut short, or a second run, is completed rather than doubled.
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

bool copy_accounts(const StoreBackend &from, const StoreBackend &to, CopyCounts *counts,
                   std::set<std::string> *clashes)
{
    std::string after;
    for (;;) {
        std::vector<AccountRow> page;
        int n = from.read_accounts(after, STORE_PAGE_ROWS, &page);
        if (n < 0 || to.begin_batch() != BATCH_OK)
            return false;
        for (const AccountRow &account : page) {
            int added = to.add_account(account);
            std::string hash;
            if (added < 0 || (added == 0 && to.find_account(account.name, &hash) < 0)) {
                to.commit_batch();
                return false;
            }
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
        }
        if (to.commit_batch() != BATCH_OK)
            return false;
        if (n < STORE_PAGE_ROWS)
            return true;
        after = page.back().name;
    }
}

bool copy_scores(const StoreBackend &from, const StoreBackend &to, CopyCounts *counts,
                 const std::set<std::string> &clashes)
{
    int64_t after = 0;
    for (;;) {
        std::vector<ScoreRow> page;
        int n = from.read_scores(after, STORE_PAGE_ROWS, &page);
        if (n < 0 || to.begin_batch() != BATCH_OK)
            return false;
        for (const ScoreRow &row : page) {
            if (clashes.count(row.name)) {
                ++counts->skipped;
                continue;
            }
            StoreOutcome outcome = to.add_score(row, nullptr);
            if (outcome == STORE_FAILED) {
                to.commit_batch();
                return false;
            }
            ++(outcome == STORE_ADDED ? counts->added : counts->present);
        }
        if (to.commit_batch() != BATCH_OK)
            return false;
        if (n < STORE_PAGE_ROWS)
            return true;
        after = page.back().id;
    }
}

// A replay goes to the destination's score with the same fingerprint, and
// is kept there when it beats what that player has kept in the mode.
bool copy_replays(const StoreBackend &from, const StoreBackend &to, CopyCounts *counts,
                  const std::set<std::string> &clashes)
{
    std::string after;
    for (;;) {
        std::vector<KeptReplay> page;
        int n = from.read_replays(after, REPLAY_PAGE_ROWS, &page);
        if (n < 0 || to.begin_batch() != BATCH_OK)
            return false;
        for (const KeptReplay &replay : page) {
            if (clashes.count(replay.name)) {
                ++counts->skipped;
                continue;
            }
            KeepOutcome outcome = to.keep_replay(replay);
            if (outcome == KEEP_FAILED) {
                to.commit_batch();
                return false;
            }
            ++(outcome == KEEP_KEPT ? counts->added : counts->present);
        }
        if (to.commit_batch() != BATCH_OK)
            return false;
        if (n < REPLAY_PAGE_ROWS)
            return true;
        after = page.back().id;
    }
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
