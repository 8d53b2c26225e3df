// The score server's network side on standalone Asio. One thread owns the
// sockets and never waits: password hashing runs on a pool sized to the
// cores, the database on its own thread, and both hand their results back.
// No client address may hold more than a few connections, and each request
// has a short deadline, so no one host can starve the others.
#include <asio.hpp>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/check.h"
#include "server/db_worker.h"
#include "server/http.h"
#include "server/limits.h"
#include "server/pages.h"
#include "scores/protocol.h"
#include "server/proxy.h"
#include "server/replay_proof.h"
#include "server/server.h"
#include "server/web_root.h"

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// The game sends its whole request in one piece; a client still sending
// after this long is cut off, whatever it trickles.
constexpr auto REQUEST_DEADLINE = std::chrono::seconds(3);
// A replay body is larger and may come over a slow line; still bounded.
constexpr auto REPLAY_BODY_DEADLINE = std::chrono::seconds(20);
// Replays waiting to be played again; beyond this a replay is told "busy".
constexpr int MAX_PENDING_REPLAYS = 32;
constexpr auto WRITE_LIMIT = std::chrono::seconds(5);   // a client that will not read its answer
constexpr auto DRAIN_LIMIT = std::chrono::seconds(2);   // waiting for the client to hang up
constexpr auto STOP_GRACE = std::chrono::seconds(3);    // in-flight answers at shutdown
// A first upload is told "busy" at once when the hashing queue ahead of it
// would take longer than this: a crowd of a hundred new players is worked
// through, a flood beyond it is turned away rather than queued for ever ...
constexpr double HASH_WAIT_LIMIT_S = 25.0;
// ... and a job that still waited longer than this is answered "busy" unhashed.
constexpr auto HASH_DEADLINE = std::chrono::seconds(30);
// Names whose password digest was verified since start; when full the memory
// is dropped and names are verified against the database again.
constexpr size_t MAX_VERIFIED_NAMES = 100000;
// Wrong passwords tried against one name per minute; each costs a full hash.
constexpr int WRONG_PASSWORDS_PER_MINUTE = 5;

const char MSG_WRONG_PASSWORD[] = "Wrong password for this name";
const char MSG_TOO_MANY[] = "Too many submissions, please wait a minute";
const char MSG_TOO_MANY_WRONG[] = "Too many wrong passwords for this name, please wait a minute";
const char MSG_TOO_MANY_CONNECTIONS[] = "Too many connections from your address";
const char MSG_BUSY[] = "Server busy, try again";
const char MSG_FAILED[] = "Server error, score not stored";
const char MSG_TOO_LARGE[] = "Request too large";
const char MSG_TIMEOUT[] = "Request timed out";
const char MSG_METHOD[] = "Only GET and HEAD requests are served";
const char MSG_SUBMIT_METHOD[] = "Scores are sent with GET";
const char MSG_REPLAY_METHOD[] = "Replays are sent with POST";
const char MSG_NO_LENGTH[] = "A replay needs its Content-Length";
const char MSG_REPLAY_VERIFIED[] = "Replay verified: score proven";
const char MSG_REPLAY_ALREADY[] = "Score already verified";
const char MSG_REPLAY_NO_SCORE[] = "No score of yours matches this replay";
const char MSG_REPLAY_USED[] = "This replay already proves another score";
const char MSG_NOT_FOUND[] = "Not found";

enum Phase { PHASE_READING, PHASE_BODY, PHASE_WORKING, PHASE_WRITING, PHASE_DRAINING, PHASE_CLOSED };

// What the password is being checked for.
enum Purpose { PURPOSE_SCORE, PURPOSE_REPLAY };

struct Connection {
    explicit Connection(tcp::socket s) : socket(std::move(s)), timer(socket.get_executor()) {}
    tcp::socket socket;
    asio::steady_timer timer;
    int phase = PHASE_READING;
    std::string address;
    bool proxy_header_seen = false;
    bool counted = false;  // in the per-address count (under the address then held)
    char buffer[REQUEST_LIMIT];
    size_t used = 0;
    std::string response;
    ScoreSubmission submission;  // a replay's name and password digest land here too
    RequestLine line;
    bool routed = false;  // line is read; until then buffer holds the request so far
    int purpose = PURPOSE_SCORE;
    bool account_charged = false;  // this submission spent its account's allowance
    std::vector<uint8_t> body;   // a replay, as it arrives
    size_t body_expected = 0;    // its Content-Length
};
typedef std::shared_ptr<Connection> ConnectionPtr;

// Everything the network thread owns.
struct NetState {
    ServerConfig config;
    asio::io_context *io = nullptr;
    tcp::acceptor *acceptor = nullptr;
    asio::thread_pool *hashers = nullptr;
    unsigned hash_threads = 1;
    asio::steady_timer *retry_timer = nullptr;
    asio::steady_timer *stop_timer = nullptr;
    int open_connections = 0;
    bool stopping = false;
    int pending_hashes = 0;
    double hash_seconds = 0.1;  // running mean of one hash, for the queue's wait
    std::unordered_map<std::string, std::string> verified_names;  // name -> password digest
    // Password checks running, by name and digest, with the connections
    // that sent the same name and digest meanwhile and wait for its answer.
    std::unordered_map<std::string, std::vector<ConnectionPtr>> checks_running;
    BucketSet address_rate, account_rate, wrong_passwords, replay_rate;
    asio::thread_pool *verifier = nullptr;  // plays replays again, one at a time
    int pending_replays = 0;
    AddressCounts per_address;
};
NetState net;

void start_accept();
void account_step(const ConnectionPtr &c);
void authenticated(const ConnectionPtr &c);
void read_more(const ConnectionPtr &c);

void log_line(const ConnectionPtr &c, const char *message)
{
    if (net.config.quiet)
        return;
    const ScoreSubmission &s = c->submission;
    if (s.name[0])
        fprintf(stderr, "%s \"%s\" mode %d score %d: %s\n", c->address.c_str(), s.name,
                int(s.values[SALTED_M]), int(s.values[SALTED_S]), message);
    else
        fprintf(stderr, "%s: %s\n", c->address.c_str(), message);
}

void close_connection(const ConnectionPtr &c)
{
    if (c->phase == PHASE_CLOSED)
        return;
    c->phase = PHASE_CLOSED;
    std::error_code ignored;
    c->socket.close(ignored);
    c->timer.cancel();
    --net.open_connections;
    if (c->counted)
        address_leave(net.per_address, c->address);
    if (net.stopping && net.open_connections == 0)
        net.io->stop();
}

// Lingering close: stop sending, then read until the client hangs up, so the
// kernel never resets a connection whose answer the client has yet to read
// (the game's zero byte may still be in flight).
void drain(const ConnectionPtr &c)
{
    c->socket.async_read_some(asio::buffer(c->buffer, sizeof c->buffer),
                              [c](const std::error_code &ec, size_t) {
                                  if (c->phase != PHASE_DRAINING)
                                      return;
                                  if (ec)
                                      close_connection(c);
                                  else
                                      drain(c);
                              });
}

// The limit on the current phase: on expiry the client is cut off.
void arm_timer(const ConnectionPtr &c, Clock::duration limit)
{
    int phase = c->phase;
    c->timer.expires_after(limit);
    c->timer.async_wait([c, phase](const std::error_code &ec) {
        if (!ec && c->phase == phase)
            close_connection(c);
    });
}

void send_response(const ConnectionPtr &c, std::string response)
{
    if (c->phase == PHASE_CLOSED)
        return;
    c->phase = PHASE_WRITING;
    c->response = std::move(response);
    arm_timer(c, WRITE_LIMIT);
    asio::async_write(c->socket, asio::buffer(c->response), [c](const std::error_code &ec, size_t) {
        if (c->phase != PHASE_WRITING)
            return;
        if (ec) {
            close_connection(c);
            return;
        }
        std::error_code ignored;
        c->socket.shutdown(tcp::socket::shutdown_send, ignored);
        c->phase = PHASE_DRAINING;
        arm_timer(c, DRAIN_LIMIT);
        drain(c);
    });
}

void answer(const ConnectionPtr &c, int status, const char *message)
{
    log_line(c, message);
    bool head = c->routed ? c->line.head : is_head_request(c->buffer, c->used);
    send_response(c, message_response(status, message, head));
}

// A client still sending in its current phase when the limit runs out is
// answered 408 and let go, however it trickles.
void arm_request_deadline(const ConnectionPtr &c, Clock::duration limit)
{
    int phase = c->phase;
    c->timer.expires_after(limit);
    c->timer.async_wait([c, phase](const std::error_code &ec) {
        if (ec || c->phase != phase)
            return;
        // The pending read must end before the answer's own reads start.
        std::error_code ignored;
        c->socket.cancel(ignored);
        c->phase = PHASE_WORKING;
        answer(c, 408, MSG_TIMEOUT);
    });
}

// A connection turned away at the door: whatever it already sent is read so
// the close does not reset the answer away, then one short answer and close.
void refuse(tcp::socket socket, int status, const char *message)
{
    std::error_code ignored;
    socket.non_blocking(true, ignored);
    char first[64], scrap[4096];
    size_t got = socket.read_some(asio::buffer(first), ignored);
    for (int i = 0; i < 16 && got > 0 && socket.read_some(asio::buffer(scrap), ignored) > 0;)
        ++i;
    std::string reply = message_response(status, message, is_head_request(first, got));
    socket.write_some(asio::buffer(reply), ignored);
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

void remember_verified(const std::string &name, const std::string &digest)
{
    if (net.verified_names.size() >= MAX_VERIFIED_NAMES)
        net.verified_names.clear();
    net.verified_names[name] = digest;
}

// What the player is told once the batch holding the score is settled.
void answer_stored(const ConnectionPtr &c, const ScoreRow &row, const StoredScore &r)
{
    if (r.batch == BATCH_BUSY) {
        answer(c, 503, MSG_BUSY);
    } else if (r.batch != BATCH_OK || r.outcome == STORE_FAILED) {
        answer(c, 500, MSG_FAILED);
    } else {
        char message[160];
        snprintf(message, sizeof message, "%s: rank %lld of %lld in %s",
                 r.outcome == STORE_ADDED ? REPLY_SCORE_ACCEPTED : REPLY_SCORE_RECORDED,
                 (long long)r.rank.rank, (long long)r.rank.total, MODE_NAMES[row.mode]);
        answer(c, 200, message);
    }
}

// An account's allowance is spent only by submissions whose password holds,
// so guesses from a stranger's address cannot lock its owner out. Once per
// submission, though a registration that lost a race comes this way twice.
bool charge_account(const ConnectionPtr &c)
{
    if (!c->account_charged)
        c->account_charged = bucket_take(net.account_rate, c->submission.name);
    return c->account_charged;
}

// Hands the score to the database thread; with new_hash the account is
// registered in the same transaction.
void store_score(const ConnectionPtr &c, const std::string &new_hash)
{
    if (!charge_account(c)) {
        answer(c, 429, MSG_TOO_MANY);
        return;
    }
    const ScoreSubmission &s = c->submission;
    ScoreRow row;
    row.name = s.name;
    row.mode = s.values[SALTED_M];
    row.score = s.values[SALTED_S];
    row.counter_a = s.values[SALTED_A];
    row.counter_aa = s.values[SALTED_AA];
    row.time_ms = s.values[SALTED_T];
    row.version = s.values[SALTED_V];
    row.address = c->address;
    std::string digest(s.password_digest, MD5_HEX_CHARS);
    c->phase = PHASE_WORKING;
    db_store_score(row, new_hash, [c, row, digest, new_hash](const StoredScore &r) {
        if (r.name_taken) {
            account_step(c);  // registered meanwhile: verify against that account
            return;
        }
        if (!new_hash.empty() && r.batch == BATCH_OK)
            remember_verified(row.name, digest);
        answer_stored(c, row, r);
    });
}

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
            answer(conn, 503, MSG_BUSY);
        else if (ok)
            authenticated(conn);
        else
            answer(conn, 403, MSG_WRONG_PASSWORD);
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
        answer(c, 429, MSG_TOO_MANY_WRONG);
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
                answer(conn, 503, MSG_BUSY);  // waited too long, or out of memory for the hash
            else
                store_score(conn, *hashed);
        });
    if (!queued)
        answer(c, 503, MSG_BUSY);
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
    c->phase = PHASE_WORKING;
    db_find_account(name, [c](int found, const std::string &hash) {
        if (c->phase == PHASE_CLOSED)
            return;
        if (found < 0)
            answer(c, 500, MSG_FAILED);
        else if (found)
            verify_password(c, hash);
        else if (c->purpose == PURPOSE_REPLAY)
            answer(c, 404, MSG_REPLAY_NO_SCORE);  // no account, so no score
        else
            register_account(c);
    });
}

void handle_submission(const ConnectionPtr &c)
{
    RequestFault fault =
        read_score_query(c->buffer, c->line.length, c->line.query_start, &c->submission);
    if (fault != FAULT_NONE) {
        const char *message = fault == FAULT_NUMBER        ? MSG_BAD_NUMBER
                              : fault == FAULT_NAME        ? MSG_BAD_NAME
                              : fault == FAULT_DIGEST_FORM ? MSG_BAD_CHECKSUM
                                                           : MSG_BAD_REQUEST;
        if (fault == FAULT_SHAPE || fault == FAULT_NAME)
            c->submission.name[0] = '\0';  // not worth logging
        answer(c, 400, message);
        return;
    }
    // The request line is printable text, so it can be digested as a string.
    const char *problem = check_submission(c->submission, c->buffer);
    if (problem) {
        answer(c, 400, problem);
        return;
    }
    // Only submissions that hold up are counted, so junk spends no one's
    // allowance (the account's is spent in charge_account); an account with
    // none left is told so before any hash.
    if (!bucket_has(net.address_rate, c->address) ||
        !bucket_has(net.account_rate, c->submission.name)) {
        answer(c, 429, MSG_TOO_MANY);
        return;
    }
    bucket_take(net.address_rate, c->address);
    account_step(c);
}

// What the player is told once the database has the verdict.
void answer_marked(const ConnectionPtr &c, VerifyOutcome outcome)
{
    switch (outcome) {
    case VERIFY_MARKED: answer(c, 200, MSG_REPLAY_VERIFIED); break;
    case VERIFY_ALREADY: answer(c, 200, MSG_REPLAY_ALREADY); break;
    case VERIFY_NO_SCORE: answer(c, 404, MSG_REPLAY_NO_SCORE); break;
    case VERIFY_REPLAY_USED: answer(c, 409, MSG_REPLAY_USED); break;
    default: answer(c, 503, MSG_BUSY); break;
    }
}

// Plays the replay again on the verifier and, when it holds, marks the
// player's score with that result. A replay that plays out to another
// result than its own trailer proves nothing and changes nothing.
void check_replay(const ConnectionPtr &c)
{
    if (net.pending_replays >= MAX_PENDING_REPLAYS) {
        answer(c, 503, MSG_BUSY);
        return;
    }
    ++net.pending_replays;
    c->phase = PHASE_WORKING;
    // The bytes go with the job; the connection itself is not touched there.
    asio::post(*net.verifier, [conn = c, bytes = std::move(c->body)]() mutable {
        auto proof = std::make_shared<ReplayProof>();
        prove_replay(bytes.data(), bytes.size(), proof.get());
        asio::post(*net.io, [conn = std::move(conn), proof]() {
            --net.pending_replays;
            if (conn->phase == PHASE_CLOSED)
                return;
            conn->submission.values[SALTED_M] = proof->result.mode;
            conn->submission.values[SALTED_S] = proof->result.score;
            if (!proof->proven) {
                answer(conn, 400, (std::string("Replay rejected: ") + proof->message).c_str());
                return;
            }
            ScoreRow row;
            row.name = conn->submission.name;
            row.mode = proof->result.mode;
            row.score = proof->result.score;
            row.counter_a = proof->result.counter_a;
            row.counter_aa = proof->result.counter_aa;
            row.time_ms = int32_t(proof->result.time_ms);
            db_mark_verified(row, proof->fingerprint, [conn](VerifyOutcome outcome) {
                if (conn->phase != PHASE_CLOSED)
                    answer_marked(conn, outcome);
            });
        });
    });
}

void authenticated(const ConnectionPtr &c)
{
    if (c->purpose == PURPOSE_REPLAY)
        check_replay(c);
    else
        store_score(c, "");
}

// The replay has arrived whole: who sends it, then what it proves.
void handle_replay(const ConnectionPtr &c)
{
    c->phase = PHASE_WORKING;
    c->timer.cancel();
    if (!bucket_has(net.replay_rate, c->address)) {
        answer(c, 429, MSG_TOO_MANY);
        return;
    }
    bucket_take(net.replay_rate, c->address);
    c->purpose = PURPOSE_REPLAY;
    account_step(c);
}

// The body grows by what arrives, through the request buffer, so a client
// that announces a large file and sends little holds little memory.
void read_body(const ConnectionPtr &c)
{
    const size_t want = std::min(sizeof c->buffer, c->body_expected - c->body.size());
    c->socket.async_read_some(asio::buffer(c->buffer, want), [c](const std::error_code &ec, size_t n) {
        if (c->phase != PHASE_BODY)
            return;
        if (ec) {
            close_connection(c);  // the client gave up before its body was in
            return;
        }
        c->body.insert(c->body.end(), c->buffer, c->buffer + n);
        if (c->body.size() == c->body_expected)
            handle_replay(c);
        else
            read_body(c);
    });
}

// A replay's headers are in: take the body that came with them, then read
// the rest within its own deadline.
void start_replay(const ConnectionPtr &c)
{
    size_t start = 0, length = 0;
    switch (find_body(c->buffer, c->used, REPLAY_UPLOAD_LIMIT, &start, &length)) {
    case BODY_OK: break;
    case BODY_NO_LENGTH: answer(c, 411, MSG_NO_LENGTH); return;
    case BODY_TOO_LARGE: answer(c, 413, MSG_TOO_LARGE); return;
    default: answer(c, 400, MSG_BAD_REQUEST); return;
    }
    // Read now: the body goes through the buffer that holds the request line.
    ReplayQuery query;
    RequestFault fault = read_replay_query(c->buffer, c->line.length, c->line.query_start, &query);
    if (fault != FAULT_NONE) {
        answer(c, 400, fault == FAULT_NAME          ? MSG_BAD_NAME
                       : fault == FAULT_DIGEST_FORM ? MSG_BAD_CHECKSUM
                                                    : MSG_BAD_REQUEST);
        return;
    }
    memcpy(c->submission.name, query.name, sizeof query.name);
    memcpy(c->submission.password_digest, query.password_digest, sizeof query.password_digest);
    c->body_expected = length;
    c->body.assign(c->buffer + start, c->buffer + start + std::min(length, c->used - start));
    if (c->body.size() == length) {
        handle_replay(c);
        return;
    }
    c->phase = PHASE_BODY;
    arm_request_deadline(c, REPLAY_BODY_DEADLINE);
    read_body(c);
}

void send_page(const ConnectionPtr &c, int status, const std::string &body, const char *type)
{
    send_response(c, http_response(status, type, body, c->line.head));
}

const char HTML[] = "text/html; charset=utf-8";
const char JSON[] = "application/json";

void handle_player(const ConnectionPtr &c)
{
    const std::string &name = c->line.player;
    bool plausible = !name.empty() && name.size() <= SCORE_NAME_MAX;
    for (char ch : name)
        plausible &= ch >= 0x20 && ch <= 0x7e;
    if (!plausible) {
        send_page(c, 404, player_page(name, 0, PlayerResults()), HTML);
        return;
    }
    db_player_results(name, [c](int found, const PlayerResults &results) {
        if (c->phase == PHASE_CLOSED)
            return;
        if (found < 0)
            answer(c, 500, "Server error, please try again later");
        else
            send_page(c, found ? 200 : 404, player_page(c->line.player, found, results), HTML);
    });
}

void handle_request(const ConnectionPtr &c)
{
    c->phase = PHASE_WORKING;
    c->timer.cancel();
    Route route = route_request(c->buffer, c->used, &c->line);
    c->routed = true;
    std::shared_ptr<const Leaderboards> board = db_leaderboards();
    switch (route) {
    case ROUTE_SUBMIT: handle_submission(c); break;
    case ROUTE_REPLAY: start_replay(c); break;
    case ROUTE_REPLAY_METHOD: answer(c, 405, MSG_REPLAY_METHOD); break;
    case ROUTE_LEADERBOARD: send_page(c, 200, front_page(*board), HTML); break;
    case ROUTE_MODE: send_page(c, 200, mode_page(*board, c->line.mode), HTML); break;
    case ROUTE_PLAYER: handle_player(c); break;
    case ROUTE_API: send_page(c, 200, leaderboard_json(*board, c->line.mode, c->line.limit), JSON); break;
    case ROUTE_BAD_QUERY:
        send_page(c, 400, "{\"error\": \"mode must be 0, 1 or 2, and limit 1 to " +
                              std::to_string(MODE_PAGE_ROWS) + "\"}\n", JSON);
        break;
    case ROUTE_METHOD: answer(c, 405, c->line.head ? MSG_SUBMIT_METHOD : MSG_METHOD); break;
    case ROUTE_NOT_FOUND: answer(c, 404, MSG_NOT_FOUND); break;
    case ROUTE_WEB_FILE:
        if (net.config.web_root.empty())
            answer(c, 404, MSG_NOT_FOUND);
        else
            send_response(c, web_file_response(net.config.web_root, c->line.web_path, c->buffer, c->used,
                                               c->line.head));
        break;
    default: answer(c, 400, MSG_BAD_REQUEST); break;
    }
}

// Behind a balancer the player's address arrives in a PROXY header first.
// False when the connection is closed or more bytes are needed.
bool take_proxy_address(const ConnectionPtr &c)
{
    if (c->proxy_header_seen)
        return true;
    switch (take_proxy_header(c->buffer, &c->used, &c->address)) {
    case PROXY_TAKEN:
        c->proxy_header_seen = true;
        // Only now is the player's own address known to be counted.
        if (!address_enter(net.per_address, c->address, net.config.max_per_address)) {
            answer(c, 429, MSG_TOO_MANY_CONNECTIONS);
            return false;
        }
        c->counted = true;
        return true;
    case PROXY_NEED_MORE:
        read_more(c);
        return false;
    default:
        close_connection(c);  // not from the balancer: nothing to answer
        return false;
    }
}

void read_more(const ConnectionPtr &c)
{
    c->socket.async_read_some(
        asio::buffer(c->buffer + c->used, sizeof c->buffer - c->used),
        [c](const std::error_code &ec, size_t n) {
            if (c->phase != PHASE_READING)
                return;
            c->used += n;
            if (!ec && net.config.proxy_protocol && !take_proxy_address(c))
                return;
            if (!ec && request_complete(c->buffer, c->used)) {
                handle_request(c);
            } else if (ec) {
                // The client stopped sending: answer what arrived, if anything.
                if (c->used > 0 && ec == asio::error::eof)
                    answer(c, 400, MSG_BAD_REQUEST);
                else
                    close_connection(c);
            } else if (c->used == sizeof c->buffer) {
                answer(c, 413, MSG_TOO_LARGE);
            } else {
                read_more(c);
            }
        });
}

// The whole request must arrive within the deadline, however it trickles.
void start_reading(const ConnectionPtr &c)
{
    arm_request_deadline(c, REQUEST_DEADLINE);
    read_more(c);
}

// Accepting never waits on anyone: a client over a limit is answered and let
// go at once, and the next accept is already pending.
void admit(tcp::socket socket)
{
    std::error_code ignored;
    auto peer = socket.remote_endpoint(ignored);
    std::string address = ignored ? "unknown" : peer.address().to_string();
    if (net.open_connections >= net.config.max_connections) {
        refuse(std::move(socket), 503, MSG_BUSY);
        return;
    }
    // Behind a balancer every connection comes from it; the player's address
    // is counted once its PROXY header has been read.
    bool counted = !net.config.proxy_protocol;
    if (counted && !address_enter(net.per_address, address, net.config.max_per_address)) {
        refuse(std::move(socket), 429, MSG_TOO_MANY_CONNECTIONS);
        return;
    }
    auto c = std::make_shared<Connection>(std::move(socket));
    c->address = address;
    c->counted = counted;
    c->socket.set_option(tcp::no_delay(true), ignored);
    ++net.open_connections;
    start_reading(c);
}

void start_accept()
{
    if (net.stopping)
        return;
    net.acceptor->async_accept([](const std::error_code &ec, tcp::socket socket) {
        if (net.stopping)
            return;
        if (ec) {
            // Out of descriptors and the like: try again shortly, not in a spin.
            fprintf(stderr, "kelvadrome-scores: accept: %s\n", ec.message().c_str());
            net.retry_timer->expires_after(std::chrono::milliseconds(100));
            net.retry_timer->async_wait([](const std::error_code &e) {
                if (!e)
                    start_accept();
            });
            return;
        }
        admit(std::move(socket));
        start_accept();
    });
}

void begin_stop()
{
    if (net.stopping)
        return;
    net.stopping = true;
    std::error_code ignored;
    net.acceptor->close(ignored);
    if (net.open_connections == 0) {
        net.io->stop();
        return;
    }
    net.stop_timer->expires_after(STOP_GRACE);
    net.stop_timer->async_wait([](const std::error_code &) { net.io->stop(); });
}

// SIGHUP reopens the log (after a rotation); SIGTERM and SIGINT stop.
void wait_for_signals(asio::signal_set &signals)
{
    signals.async_wait([&signals](const std::error_code &ec, int number) {
        if (ec)
            return;
        if (number != SIGHUP) {
            begin_stop();
            return;
        }
        std::string error;
        if (!net.config.log_path.empty() && !open_log(net.config.log_path, &error))
            fprintf(stderr, "kelvadrome-scores: %s\n", error.c_str());
        wait_for_signals(signals);
    });
}

void open_listener(tcp::acceptor &listener)
{
    tcp::endpoint endpoint(asio::ip::make_address(net.config.listen_host), net.config.listen_port);
    listener.open(endpoint.protocol());
    listener.set_option(tcp::acceptor::reuse_address(true));
    listener.bind(endpoint);
    listener.listen(asio::socket_base::max_listen_connections);
    auto bound = listener.local_endpoint();
    printf("kelvadrome-scores: listening on %s:%u\n", bound.address().to_string().c_str(),
           unsigned(bound.port()));
    fflush(stdout);
}

void mask_hangups(int how)
{
    sigset_t hangup;
    sigemptyset(&hangup);
    sigaddset(&hangup, SIGHUP);
    pthread_sigmask(how, &hangup, nullptr);
}

// Hangups reach the signal set only while it exists: one that comes once it
// is gone would otherwise find the default action, which ends the process.
struct HangupsTaken {
    HangupsTaken() { mask_hangups(SIG_UNBLOCK); }
    ~HangupsTaken() { mask_hangups(SIG_BLOCK); }
};

// Serves until a stop signal; false when the address cannot be used.
bool serve(asio::io_context &context)
{
    asio::steady_timer retry(context), stop(context);
    net.retry_timer = &retry;
    net.stop_timer = &stop;
    asio::signal_set signals(context, SIGTERM, SIGINT, SIGHUP);
    wait_for_signals(signals);
    HangupsTaken hangups;  // after the set, so blocked again before it goes
    tcp::acceptor listener(context);
    try {
        open_listener(listener);
    } catch (const std::exception &e) {
        fprintf(stderr, "kelvadrome-scores: cannot listen on %s:%u: %s\n",
                net.config.listen_host.c_str(), unsigned(net.config.listen_port), e.what());
        return false;
    }
    net.acceptor = &listener;
    start_accept();
    context.run();
    net.acceptor = nullptr;
    return true;
}

}  // namespace

void hold_hangups()
{
    mask_hangups(SIG_BLOCK);
}

bool open_log(const std::string &path, std::string *error)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    if (fd < 0) {
        *error = "cannot open the log " + path + ": " + strerror(errno);
        return false;
    }
    // dup2 swaps the descriptor in one step, so no thread ever writes to a
    // closed one.
    bool ok = dup2(fd, STDERR_FILENO) >= 0;
    if (!ok)
        *error = "cannot use the log " + path + ": " + strerror(errno);
    close(fd);
    return ok;
}

int run_server(const ServerConfig &settings)
{
    net.config = settings;
    net.address_rate.per_minute = settings.rate_limit;
    net.account_rate.per_minute = settings.rate_limit;
    net.wrong_passwords.per_minute = WRONG_PASSWORDS_PER_MINUTE;
    net.replay_rate.per_minute = settings.rate_limit;
    // Writes to a closed client and past a file size limit fail with an
    // error to handle instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    std::string error;
    if (!store_open(settings.db_path, &error)) {
        fprintf(stderr, "kelvadrome-scores: %s\n", error.c_str());
        return 1;
    }
    fprintf(stderr, "kelvadrome-scores: database %s (%s)\n",
            store_display_name(settings.db_path).c_str(), store_durability());
    bool served;
    {
        asio::io_context context(1);
        net.io = &context;
        net.hash_threads = std::max(1u, std::thread::hardware_concurrency());
        asio::thread_pool pool(net.hash_threads);
        net.hashers = &pool;
        asio::thread_pool verifier(1);
        net.verifier = &verifier;
        db_worker_start([&context](std::function<void()> fn) { asio::post(context, std::move(fn)); });
        served = serve(context);
        // Unstarted hashing jobs are dropped; their clients get no answer and
        // nothing was stored for them.
        pool.stop();
        pool.join();
        net.hashers = nullptr;
        verifier.stop();
        verifier.join();
        net.verifier = nullptr;
        // Scores already handed to the database are committed, and their
        // answers go out while the grace lasts.
        db_worker_stop();
        if (net.open_connections > 0) {
            context.restart();
            context.run_for(STOP_GRACE);
        }
        net.io = nullptr;
    }
    store_close();
    if (!served)
        return 1;
    printf("kelvadrome-scores: stopped\n");
    fflush(stdout);
    return 0;
}
