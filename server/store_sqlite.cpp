// SQLite behind the score server, for one server process owning one file:
// WAL mode, one connection, every query a prepared statement. Ranks come from
// an order statistics tree per mode so an answer never has to count rows on disk.
#include <sqlite3.h>

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>
#include <climits>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

#include "store.h"
#include "store_schema.h"

namespace {

// (-score, id): best first, earlier first among equals.
typedef __gnu_pbds::tree<std::pair<int64_t, int64_t>, __gnu_pbds::null_type,
                         std::less<std::pair<int64_t, int64_t>>, __gnu_pbds::rb_tree_tag,
                         __gnu_pbds::tree_order_statistics_node_update>
    RankTree;

sqlite3 *db = nullptr;
sqlite3_stmt *find_account = nullptr;
sqlite3_stmt *add_account = nullptr;
sqlite3_stmt *add_score = nullptr;
sqlite3_stmt *top_scores = nullptr;
RankTree ranks[MODE_COUNT];
sqlite3_stmt *begin_batch = nullptr;
sqlite3_stmt *commit_batch = nullptr;
sqlite3_stmt *rollback_batch = nullptr;
sqlite3_stmt *read_accounts = nullptr;
sqlite3_stmt *read_scores = nullptr;
bool in_batch = false;
// Rank entries added by the open batch, taken back if it fails to commit.
std::vector<std::pair<int32_t, std::pair<int64_t, int64_t>>> batch_ranks;

void sqlite_close();
bool sqlite_commit_batch();

bool prepare(const char *sql, sqlite3_stmt **stmt, std::string *error)
{
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr) != SQLITE_OK) {
        *error = std::string("prepare: ") + sqlite3_errmsg(db);
        return false;
    }
    return true;
}

void bind_text(sqlite3_stmt *stmt, int index, const std::string &text)
{
    sqlite3_bind_text(stmt, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

void log_error(const char *what)
{
    fprintf(stderr, "kelvadrome-scores: %s: %s\n", what, sqlite3_errmsg(db));
}

RankInfo rank_of(int32_t mode, int32_t score)
{
    RankTree &tree = ranks[mode];
    RankInfo info;
    info.rank = int64_t(tree.order_of_key({-int64_t(score), INT64_MIN})) + 1;
    info.total = int64_t(tree.size());
    return info;
}

bool load_ranks(std::string *error)
{
    sqlite3_stmt *all = nullptr;
    if (!prepare("SELECT id, mode, score FROM scores", &all, error))
        return false;
    int rc;
    while ((rc = sqlite3_step(all)) == SQLITE_ROW) {
        int64_t mode = sqlite3_column_int64(all, 1);
        if (mode >= 0 && mode < MODE_COUNT)
            ranks[mode].insert({-sqlite3_column_int64(all, 2), sqlite3_column_int64(all, 0)});
    }
    sqlite3_finalize(all);
    if (rc != SQLITE_DONE) {
        *error = std::string("reading scores: ") + sqlite3_errmsg(db);
        return false;
    }
    return true;
}

// Brings the schema up to date in one transaction; PRAGMA user_version
// records the step reached.
bool migrate(std::string *error)
{
    char *message = nullptr;
    auto fail = [&](const char *what) {
        *error = std::string(what) + ": " + (message ? message : sqlite3_errmsg(db));
        sqlite3_free(message);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    };
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, &message) != SQLITE_OK)
        return fail("cannot lock the schema");
    sqlite3_stmt *version = nullptr;
    int current = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version, nullptr) == SQLITE_OK &&
        sqlite3_step(version) == SQLITE_ROW)
        current = sqlite3_column_int(version, 0);
    sqlite3_finalize(version);
    if (current < 0)
        return fail("cannot read the schema version");
    if (current > SCHEMA_VERSION) {
        *error = "schema version " + std::to_string(current) + " is newer than this server's (" +
                 std::to_string(SCHEMA_VERSION) + ")";
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    for (const SchemaStep &step : SCHEMA_STEPS) {
        if (step.version > current && sqlite3_exec(db, step.sqlite, nullptr, nullptr, &message) != SQLITE_OK)
            return fail("cannot update the schema");
    }
    std::string mark = "PRAGMA user_version = " + std::to_string(SCHEMA_VERSION);
    if (sqlite3_exec(db, mark.c_str(), nullptr, nullptr, &message) != SQLITE_OK ||
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, &message) != SQLITE_OK)
        return fail("cannot update the schema");
    return true;
}

std::string column_text(sqlite3_stmt *stmt, int column)
{
    const unsigned char *text = sqlite3_column_text(stmt, column);
    return text ? reinterpret_cast<const char *>(text) : "";
}

bool sqlite_open(const std::string &path, std::string *error)
{
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        *error = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        sqlite_close();
        return false;
    }
    sqlite3_busy_timeout(db, 5000);
    // WAL keeps the leaderboard readable while scores go in; NORMAL syncs at
    // checkpoints, so a power cut may lose the last moments but never corrupts.
    char *message = nullptr;
    const char *setup =
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;";
    if (sqlite3_exec(db, setup, nullptr, nullptr, &message) != SQLITE_OK) {
        *error = "cannot set up " + path + ": " + (message ? message : sqlite3_errmsg(db));
        sqlite3_free(message);
        sqlite_close();
        return false;
    }
    if (!migrate(error)) {
        *error = path + ": " + *error;
        sqlite_close();
        return false;
    }
    bool ok = prepare("SELECT password_hash FROM accounts WHERE name = ?1", &find_account, error) &&
              prepare("INSERT INTO accounts(name, password_hash, created_at) VALUES(?1, ?2, ?3) "
                      "ON CONFLICT(name) DO NOTHING",
                      &add_account, error) &&
              prepare("INSERT INTO scores(name, mode, score, counter_a, counter_aa, time_ms, "
                      "version, address, submitted_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
                      "ON CONFLICT DO NOTHING",
                      &add_score, error) &&
              prepare("SELECT name, score, time_ms FROM scores WHERE mode = ?1 "
                      "ORDER BY score DESC, id ASC LIMIT ?2",
                      &top_scores, error) &&
              prepare("BEGIN IMMEDIATE", &begin_batch, error) &&
              prepare("COMMIT", &commit_batch, error) &&
              prepare("ROLLBACK", &rollback_batch, error) &&
              prepare("SELECT name, password_hash, created_at FROM accounts WHERE name > ?1 "
                      "ORDER BY name LIMIT ?2",
                      &read_accounts, error) &&
              prepare("SELECT id, name, mode, score, counter_a, counter_aa, time_ms, version, "
                      "address, submitted_at FROM scores WHERE id > ?1 ORDER BY id LIMIT ?2",
                      &read_scores, error) &&
              load_ranks(error);
    if (!ok) {
        sqlite_close();
        return false;
    }
    return true;
}

void sqlite_close()
{
    if (in_batch)
        sqlite_commit_batch();
    for (sqlite3_stmt **stmt : {&find_account, &add_account, &add_score, &top_scores, &begin_batch,
                                &commit_batch, &rollback_batch, &read_accounts, &read_scores}) {
        sqlite3_finalize(*stmt);
        *stmt = nullptr;
    }
    for (RankTree &tree : ranks)
        tree.clear();
    if (db)
        sqlite3_close(db);
    db = nullptr;
}

int sqlite_find_account(const std::string &name, std::string *hash)
{
    sqlite3_reset(find_account);
    bind_text(find_account, 1, name);
    int rc = sqlite3_step(find_account);
    int result = -1;
    if (rc == SQLITE_ROW) {
        const unsigned char *text = sqlite3_column_text(find_account, 0);
        *hash = text ? reinterpret_cast<const char *>(text) : "";
        result = 1;
    } else if (rc == SQLITE_DONE) {
        result = 0;
    } else {
        log_error("finding account");
    }
    sqlite3_reset(find_account);
    return result;
}

int sqlite_add_account(const AccountRow &account)
{
    sqlite3_reset(add_account);
    bind_text(add_account, 1, account.name);
    bind_text(add_account, 2, account.password_hash);
    sqlite3_bind_int64(add_account, 3, account.created_at ? account.created_at : int64_t(time(nullptr)));
    int rc = sqlite3_step(add_account);
    sqlite3_reset(add_account);
    if (rc != SQLITE_DONE) {
        log_error("adding account");
        return -1;
    }
    return sqlite3_changes(db) > 0 ? 1 : 0;
}

StoreOutcome sqlite_add_score(const ScoreRow &row, RankInfo *rank)
{
    if (row.mode < 0 || row.mode >= MODE_COUNT)
        return STORE_FAILED;
    sqlite3_reset(add_score);
    bind_text(add_score, 1, row.name);
    sqlite3_bind_int(add_score, 2, row.mode);
    sqlite3_bind_int(add_score, 3, row.score);
    sqlite3_bind_int(add_score, 4, row.counter_a);
    sqlite3_bind_int(add_score, 5, row.counter_aa);
    sqlite3_bind_int(add_score, 6, row.time_ms);
    sqlite3_bind_int(add_score, 7, row.version);
    bind_text(add_score, 8, row.address);
    sqlite3_bind_int64(add_score, 9, row.submitted_at ? row.submitted_at : int64_t(time(nullptr)));
    int rc = sqlite3_step(add_score);
    sqlite3_reset(add_score);
    if (rc != SQLITE_DONE) {
        log_error("adding score");
        return STORE_FAILED;
    }
    bool added = sqlite3_changes(db) > 0;
    if (added) {
        std::pair<int64_t, int64_t> key(-int64_t(row.score), sqlite3_last_insert_rowid(db));
        ranks[row.mode].insert(key);
        if (in_batch)
            batch_ranks.push_back({row.mode, key});
    }
    if (rank)
        *rank = rank_of(row.mode, row.score);
    return added ? STORE_ADDED : STORE_DUPLICATE;
}

bool sqlite_begin_batch()
{
    if (in_batch)
        return true;
    int rc = sqlite3_step(begin_batch);
    sqlite3_reset(begin_batch);
    if (rc != SQLITE_DONE) {
        log_error("starting a batch");
        return false;
    }
    in_batch = true;
    batch_ranks.clear();
    return true;
}

bool sqlite_commit_batch()
{
    if (!in_batch)
        return true;
    in_batch = false;
    int rc = sqlite3_step(commit_batch);
    sqlite3_reset(commit_batch);
    if (rc == SQLITE_DONE) {
        batch_ranks.clear();
        return true;
    }
    log_error("committing a batch");
    if (!sqlite3_get_autocommit(db)) {
        sqlite3_step(rollback_batch);
        sqlite3_reset(rollback_batch);
    }
    for (auto &entry : batch_ranks)
        ranks[entry.first].erase(entry.second);
    batch_ranks.clear();
    return false;
}

int sqlite_top_scores(int32_t mode, LeaderRow rows[LEADERBOARD_ROWS])
{
    sqlite3_reset(top_scores);
    sqlite3_bind_int(top_scores, 1, mode);
    sqlite3_bind_int(top_scores, 2, LEADERBOARD_ROWS);
    int n = 0, rc = SQLITE_DONE;
    while (n < LEADERBOARD_ROWS && (rc = sqlite3_step(top_scores)) == SQLITE_ROW) {
        const unsigned char *name = sqlite3_column_text(top_scores, 0);
        rows[n].name = name ? reinterpret_cast<const char *>(name) : "";
        rows[n].score = sqlite3_column_int(top_scores, 1);
        rows[n].time_ms = sqlite3_column_int(top_scores, 2);
        ++n;
    }
    if (n < LEADERBOARD_ROWS && rc != SQLITE_DONE) {
        log_error("reading leaderboard");
        sqlite3_reset(top_scores);
        return -1;
    }
    sqlite3_reset(top_scores);
    return n;
}

int sqlite_read_accounts(const std::string &after, int limit, std::vector<AccountRow> *out)
{
    sqlite3_reset(read_accounts);
    bind_text(read_accounts, 1, after);
    sqlite3_bind_int(read_accounts, 2, limit);
    int n = 0, rc;
    while ((rc = sqlite3_step(read_accounts)) == SQLITE_ROW) {
        AccountRow account;
        account.name = column_text(read_accounts, 0);
        account.password_hash = column_text(read_accounts, 1);
        account.created_at = sqlite3_column_int64(read_accounts, 2);
        out->push_back(account);
        ++n;
    }
    sqlite3_reset(read_accounts);
    if (rc != SQLITE_DONE) {
        log_error("reading accounts");
        return -1;
    }
    return n;
}

int sqlite_read_scores(int64_t after_id, int limit, std::vector<ScoreRow> *out)
{
    sqlite3_reset(read_scores);
    sqlite3_bind_int64(read_scores, 1, after_id);
    sqlite3_bind_int(read_scores, 2, limit);
    int n = 0, rc;
    while ((rc = sqlite3_step(read_scores)) == SQLITE_ROW) {
        ScoreRow row;
        row.id = sqlite3_column_int64(read_scores, 0);
        row.name = column_text(read_scores, 1);
        int32_t *numbers[] = {&row.mode, &row.score, &row.counter_a, &row.counter_aa, &row.time_ms,
                              &row.version};
        for (int i = 0; i < 6; ++i)
            *numbers[i] = sqlite3_column_int(read_scores, 2 + i);
        row.address = column_text(read_scores, 8);
        row.submitted_at = sqlite3_column_int64(read_scores, 9);
        out->push_back(row);
        ++n;
    }
    sqlite3_reset(read_scores);
    if (rc != SQLITE_DONE) {
        log_error("reading scores");
        return -1;
    }
    return n;
}

}  // namespace

const StoreBackend SQLITE_STORE = {
    "SQLite",           sqlite_open,         sqlite_close,         sqlite_find_account,
    sqlite_add_account, sqlite_add_score,    sqlite_begin_batch,   sqlite_commit_batch,
    sqlite_top_scores,  sqlite_read_accounts, sqlite_read_scores,
};
