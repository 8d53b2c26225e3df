// Which engine a --db target names, and the server's own store: the free
// functions the network side calls, each handed to the engine chosen at open.
#include <algorithm>
#include <cstring>

#include "server/store.h"

namespace {

const StoreBackend *active = nullptr;

bool has_prefix(const std::string &text, const char *prefix)
{
    return text.compare(0, strlen(prefix), prefix) == 0;
}

}  // namespace

const StoreBackend &store_backend_for(const std::string &target)
{
    if (has_prefix(target, "postgresql://") || has_prefix(target, "postgres://"))
        return POSTGRES_STORE;
    return SQLITE_STORE;
}

std::string store_display_name(const std::string &target)
{
    if (&store_backend_for(target) != &POSTGRES_STORE)
        return target;
    // postgresql://user:secret@host/db?password=secret shows as
    // postgresql://user@host/db?password=...
    std::string shown = target;
    size_t scheme = shown.find("://") + 3;
    size_t at = shown.find('@', scheme);
    size_t slash = shown.find('/', scheme);
    size_t colon = shown.find(':', scheme);
    if (at != std::string::npos && (slash == std::string::npos || at < slash) && colon < at)
        shown.erase(colon, at - colon);
    size_t query = shown.find('?');
    for (size_t key = query; key != std::string::npos; key = shown.find('&', key + 1)) {
        if (shown.compare(key + 1, 9, "password=") != 0)
            continue;
        size_t end = std::min(shown.find('&', key + 1), shown.size());
        shown.replace(key + 10, end - key - 10, "...");
    }
    return shown;
}

bool store_open(const std::string &target, std::string *error)
{
    const StoreBackend &backend = store_backend_for(target);
    if (!backend.open(target, error))
        return false;
    active = &backend;
    return true;
}

void store_close()
{
    if (active)
        active->close();
    active = nullptr;
}

int store_find_account(const std::string &name, std::string *hash)
{
    return active->find_account(name, hash);
}

int store_add_account(const std::string &name, const std::string &hash)
{
    AccountRow account;
    account.name = name;
    account.password_hash = hash;
    return active->add_account(account);
}

StoreOutcome store_add_score(const ScoreRow &row, RankInfo *rank)
{
    return active->add_score(row, rank);
}

const char *store_durability()
{
    return active->durability();
}

BatchStatus store_begin_batch()
{
    return active->begin_batch();
}

BatchStatus store_commit_batch()
{
    return active->commit_batch();
}

int store_top_players(int32_t mode, int limit, LeaderRow *rows)
{
    int n = active->top_players(mode, limit, rows);
    // Equal scores share a rank.
    for (int i = 0; i < n; ++i)
        rows[i].rank = i > 0 && rows[i - 1].score == rows[i].score ? rows[i - 1].rank : i + 1;
    return n;
}

int store_player_results(const std::string &name, PlayerResults *out)
{
    return active->player_results(name, out);
}

VerifyOutcome store_mark_verified(const ScoreRow &result, const std::string &replay_digest,
                                  const std::vector<uint8_t> &replay)
{
    return active->mark_verified(result, replay_digest, replay);
}

int store_read_replay(const std::string &id, KeptReplay *out)
{
    return active->read_replay(id, out);
}

bool store_ping(std::string *problem)
{
    return active->ping(problem);
}

bool store_unreachable()
{
    return active->unreachable();
}

void store_give_up()
{
    if (active->give_up)
        active->give_up();
}
