// Accounts and passwords: who sends a score or a replay. A name's first
// upload registers it; later ones are checked against its hash on the
// hashing pool, one check per name and digest at a time, with wrong guesses
// rationed per name.
#include <asio.hpp>
#include <sodium.h>

#include <string>
#include <vector>

#include "server/db_worker.h"
#include "server/net.h"

namespace {

using Clock = NetClock;

// A first upload is told "busy" at once when the hashing queue ahead of it
// would take longer than this: a crowd of a hundred new players is worked
// through, a flood beyond it is turned away rather than queued for ever ...
constexpr double HASH_WAIT_LIMIT_S = 25.0;
// ... and a job that still waited longer than this is answered "busy" unhashed.
constexpr auto HASH_DEADLINE = std::chrono::seconds(30);
// Names whose password digest was verified since start; when full the memory
// is dropped and names are verified against the database again.
constexpr size_t MAX_VERIFIED_NAMES = 100000;

const char MSG_WRONG_PASSWORD[] = "Wrong password for this name";
const char MSG_TOO_MANY_WRONG[] = "Too many wrong passwords for this name, please wait a minute";

// Runs work on the hashing pool and done(connection, result) back on the
// network thread, result nullptr when the job waited too long to be worth
// doing. done is called even for a connection closed meanwhile, so that what
// it holds is let go; it must not answer one. The connection travels with
// the job and is never touched on a hashing thread.
template <typename Result, typename Work, typename Done>
bool hash_then(const ConnectionPtr &c, Work work, Done done)
{
    double wait = (net.pending_hashes + 1) * net.hash_seconds / net.hash_threads;
    if (wait > HASH_WAIT_LIMIT_S)
        return false;
    ++net.pending_hashes;
    c->phase = PHASE_WORKING;
    auto queued = Clock::now();
    asio::post(*net.hashers, [conn = c, work, done, queued]() mutable {
        auto started = Clock::now();
        bool expired = started - queued > HASH_DEADLINE;
        Result result = expired ? Result() : work();
        double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        asio::post(*net.io, [conn = std::move(conn), result, done, expired, seconds]() {
            --net.pending_hashes;
            if (!expired)
                net.hash_seconds = 0.8 * net.hash_seconds + 0.2 * seconds;
            done(conn, expired ? nullptr : &result);
        });
    });
    return true;
}

bool still_open(const ConnectionPtr &c) { return c->phase != PHASE_CLOSED; }

void authenticated(const ConnectionPtr &c)
{
    if (c->purpose == PURPOSE_REPLAY)
        check_replay(c);
    else
        store_score(c, "");
}

// Every connection that waited on one check gets its answer: the password
// held (ok), was wrong, or was not checked at all (checked false: busy).
void finish_check(const std::string &key, const ConnectionPtr &first, bool checked, bool ok)
{
    std::vector<ConnectionPtr> all = std::move(net.checks_running[key]);
    net.checks_running.erase(key);
    all.insert(all.begin(), first);
    for (const ConnectionPtr &conn : all) {
        if (!still_open(conn))
            continue;
        if (!checked)
            answer(conn, OUTCOME_BUSY, MSG_BUSY);
        else if (ok)
            authenticated(conn);
        else
            answer(conn, OUTCOME_WRONG_PASSWORD, MSG_WRONG_PASSWORD);
    }
}

// One check runs per name and digest at a time: uploads a player sends
// together wait for the first one's hash, and a guess sent many times at once
// is hashed, and counted, once. A wrong guess's slot is taken before the hash,
// so that different guesses sent all at once cannot all be hashed; it is
// given back unless the password proves wrong.
void verify_password(const ConnectionPtr &c, const std::string &hash)
{
    std::string name = c->submission.name;
    std::string digest(c->submission.password_digest, MD5_HEX_CHARS);
    std::string key = name + '\n' + digest;
    auto running = net.checks_running.find(key);
    if (running != net.checks_running.end()) {
        c->phase = PHASE_WORKING;
        running->second.push_back(c);
        return;
    }
    if (!bucket_take(net.wrong_passwords, name)) {
        answer(c, OUTCOME_TOO_MANY_WRONG_PASSWORDS, MSG_TOO_MANY_WRONG);
        return;
    }
    net.checks_running[key];
    bool queued = hash_then<bool>(
        c,
        [hash, digest]() {
            return crypto_pwhash_str_verify(hash.c_str(), digest.data(), digest.size()) == 0;
        },
        [name, digest, key](const ConnectionPtr &conn, const bool *ok) {
            if (!ok || *ok)
                bucket_give_back(net.wrong_passwords, name);  // a wrong guess keeps its slot
            if (ok && *ok)
                remember_verified(name, digest);
            finish_check(key, conn, ok != nullptr, ok && *ok);
        });
    if (!queued) {
        bucket_give_back(net.wrong_passwords, name);
        finish_check(key, c, false, false);
    }
}

void register_account(const ConnectionPtr &c)
{
    std::string digest(c->submission.password_digest, MD5_HEX_CHARS);
    bool queued = hash_then<std::string>(
        c,
        [digest]() {
            char out[crypto_pwhash_STRBYTES];
            if (crypto_pwhash_str(out, digest.data(), digest.size(),
                                  crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                  crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
                return std::string();
            return std::string(out);
        },
        [](const ConnectionPtr &conn, const std::string *hashed) {
            if (!still_open(conn))
                return;
            if (!hashed || hashed->empty())
                answer(conn, OUTCOME_BUSY, MSG_BUSY);  // waited too long, or out of memory for the hash
            else
                store_score(conn, *hashed);
        });
    if (!queued)
        answer(c, OUTCOME_BUSY, MSG_BUSY);
}

}  // namespace

void remember_verified(const std::string &name, const std::string &digest)
{
    if (net.verified_names.size() >= MAX_VERIFIED_NAMES)
        net.verified_names.clear();
    net.verified_names[name] = digest;
}

// A name verified since start with this very digest goes straight to the
// store; anything else costs a full hash, a wrong guess included.
void account_step(const ConnectionPtr &c)
{
    std::string name = c->submission.name;
    auto known = net.verified_names.find(name);
    if (known != net.verified_names.end() &&
        sodium_memcmp(known->second.data(), c->submission.password_digest, MD5_HEX_CHARS) == 0) {
        authenticated(c);
        return;
    }
    uint32_t ticket = await_database(c);
    db_find_account(name, [c, ticket](int found, const std::string &hash) {
        if (!database_answered(c, ticket))
            return;
        if (found == DB_AWAY)
            answer(c, OUTCOME_BUSY, MSG_BUSY);
        else if (found < 0)
            answer(c, OUTCOME_FAILED, MSG_FAILED);
        else if (found)
            verify_password(c, hash);
        else if (c->purpose == PURPOSE_REPLAY)
            answer(c, OUTCOME_NO_MATCHING_SCORE, MSG_REPLAY_NO_SCORE);  // no account, so no score
        else
            register_account(c);
    });
}

