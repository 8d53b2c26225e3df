// The score server's network side on standalone Asio: one thread owns the
// sockets and the database; password hashing, the one slow step, runs on a
// helper thread and hands its result back to the network thread.
#include <asio.hpp>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "check.h"
#include "http.h"
#include "protocol.h"
#include "proxy.h"
#include "server.h"
#include "store.h"

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr auto IDLE_LIMIT = std::chrono::seconds(5);      // silent clients are cut off
constexpr auto REQUEST_LIMIT_TIME = std::chrono::seconds(15);  // slow drip senders too
constexpr auto DRAIN_LIMIT = std::chrono::seconds(2);     // waiting for the client to hang up
constexpr auto STOP_GRACE = std::chrono::seconds(3);      // in-flight answers at shutdown
// Hashing jobs waiting for the helper thread; when full, a submission for a
// name not yet verified is asked to come back later.
constexpr int MAX_PENDING_HASHES = 32;
// Names whose password digest was verified since start; when full the memory
// is dropped and names are verified against the database again.
constexpr size_t MAX_VERIFIED_NAMES = 100000;
// Client addresses tracked by the rate limit; when full, addresses whose
// allowance has refilled are forgotten, and if none has, new ones must wait.
constexpr size_t MAX_RATE_CLIENTS = 65536;

const char MSG_WRONG_PASSWORD[] = "Wrong password for this name";
const char MSG_TOO_MANY[] = "Too many submissions, please wait a minute";
const char MSG_BUSY[] = "Server busy, please try again later";
const char MSG_FAILED[] = "Server error, score not stored";
const char MSG_TOO_LARGE[] = "Request too large";
const char MSG_TIMEOUT[] = "Request timed out";
const char MSG_METHOD[] = "Only GET requests are served";
const char MSG_NOT_FOUND[] = "Not found";

enum Phase { PHASE_READING, PHASE_WORKING, PHASE_WRITING, PHASE_DRAINING, PHASE_CLOSED };

struct Connection {
    explicit Connection(tcp::socket s) : socket(std::move(s)), timer(socket.get_executor()) {}
    tcp::socket socket;
    asio::steady_timer timer;
    Clock::time_point accepted = Clock::now();
    int phase = PHASE_READING;
    std::string address;
    bool proxy_header_seen = false;
    char buffer[REQUEST_LIMIT];
    size_t used = 0;
    std::string response;
    ScoreSubmission submission;
    RequestLine line;
};
typedef std::shared_ptr<Connection> ConnectionPtr;

struct BatchAnswer {
    ConnectionPtr c;
    int status;
    std::string message;
};

struct RateBucket {
    double allowance;
    Clock::time_point updated;
};

ServerConfig config;
asio::io_context *io = nullptr;
tcp::acceptor *acceptor = nullptr;
asio::thread_pool *hashers = nullptr;
asio::steady_timer *retry_timer = nullptr;
asio::steady_timer *stop_timer = nullptr;
int open_connections = 0;
bool accept_paused = false;
bool stopping = false;
int pending_hashes = 0;
bool batch_open = false;
std::vector<BatchAnswer> batch_answers;  // answers waiting for their batch's commit
std::unordered_map<std::string, std::string> verified_names;  // name -> password digest
std::unordered_map<std::string, RateBucket> rate_buckets;

void start_accept();
void read_more(const ConnectionPtr &c);
void account_step(const ConnectionPtr &c);
void answer(const ConnectionPtr &c, int status, const char *message);

void log_line(const ConnectionPtr &c, const char *message)
{
    if (config.quiet)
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
    --open_connections;
    if (stopping) {
        if (open_connections == 0)
            io->stop();
    } else if (accept_paused) {
        accept_paused = false;
        start_accept();
    }
}

// The limit on the current phase: on expiry the client is answered or cut off.
void arm_timer(const ConnectionPtr &c, Clock::duration limit)
{
    int phase = c->phase;
    c->timer.expires_after(limit);
    c->timer.async_wait([c, phase](const std::error_code &ec) {
        if (ec || c->phase != phase)
            return;
        if (phase == PHASE_READING) {
            // The pending read must end before the answer's own reads start.
            std::error_code ignored;
            c->socket.cancel(ignored);
            answer(c, 408, MSG_TIMEOUT);
        } else {
            close_connection(c);
        }
    });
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

void send_response(const ConnectionPtr &c, std::string response)
{
    if (c->phase == PHASE_CLOSED)
        return;
    c->phase = PHASE_WRITING;
    c->response = std::move(response);
    arm_timer(c, IDLE_LIMIT);
    asio::async_write(c->socket, asio::buffer(c->response),
                      [c](const std::error_code &ec, size_t) {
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
    send_response(c, message_response(status, message));
}

bool rate_allows(const std::string &address)
{
    if (config.rate_limit <= 0)
        return true;
    double limit = config.rate_limit;
    auto now = Clock::now();
    auto refill = [&](RateBucket &b) {
        double seconds = std::chrono::duration<double>(now - b.updated).count();
        b.allowance = std::min(limit, b.allowance + seconds * limit / 60.0);
        b.updated = now;
    };
    auto it = rate_buckets.find(address);
    if (it == rate_buckets.end()) {
        if (rate_buckets.size() >= MAX_RATE_CLIENTS) {
            for (auto i = rate_buckets.begin(); i != rate_buckets.end();) {
                refill(i->second);
                i = i->second.allowance >= limit ? rate_buckets.erase(i) : std::next(i);
            }
            if (rate_buckets.size() >= MAX_RATE_CLIENTS)
                return false;
        }
        it = rate_buckets.emplace(address, RateBucket{limit, now}).first;
    }
    refill(it->second);
    if (it->second.allowance < 1.0)
        return false;
    it->second.allowance -= 1.0;
    return true;
}

void remember_verified(const std::string &name, const char *digest)
{
    if (verified_names.size() >= MAX_VERIFIED_NAMES)
        verified_names.clear();
    verified_names[name] = std::string(digest, MD5_HEX_CHARS);
}

// Answers wait for the commit of their batch: a player is told "accepted"
// only once the score is on disk (as far as WAL with synchronous=NORMAL goes).
void flush_batch()
{
    batch_open = false;
    bool committed = store_commit_batch() == BATCH_OK;
    if (!committed)
        verified_names.clear();  // accounts of the batch are gone too
    std::vector<BatchAnswer> answers;
    answers.swap(batch_answers);
    for (BatchAnswer &a : answers) {
        if (committed)
            answer(a.c, a.status, a.message.c_str());
        else
            answer(a.c, 500, MSG_FAILED);
    }
}

void store_and_answer(const ConnectionPtr &c)
{
    if (!batch_open) {
        if (store_begin_batch() != BATCH_OK) {
            answer(c, 500, MSG_FAILED);
            return;
        }
        batch_open = true;
        // Runs after every handler already queued, so a busy moment shares
        // one commit.
        asio::post(*io, flush_batch);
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
    RankInfo rank;
    StoreOutcome outcome = store_add_score(row, &rank);
    c->phase = PHASE_WORKING;
    if (outcome == STORE_FAILED) {
        batch_answers.push_back({c, 500, MSG_FAILED});
        return;
    }
    char message[160];
    snprintf(message, sizeof message, "%s: rank %lld of %lld in %s",
             outcome == STORE_ADDED ? "Score accepted" : "Score already recorded",
             (long long)rank.rank, (long long)rank.total, MODE_NAMES[row.mode]);
    batch_answers.push_back({c, 200, message});
}

// Runs fn on the hashing thread and then done(result) back on the network
// thread. The connection travels with the result and is never touched (or
// released) on the hashing thread.
template <typename Work, typename Done>
bool hash_then(const ConnectionPtr &c, Work work, Done done)
{
    if (pending_hashes >= MAX_PENDING_HASHES)
        return false;
    ++pending_hashes;
    c->phase = PHASE_WORKING;
    asio::post(*hashers, [conn = c, work, done]() mutable {
        auto result = work();
        asio::post(*io, [conn = std::move(conn), result, done]() {
            --pending_hashes;
            done(conn, result);
        });
    });
    return true;
}

void account_step(const ConnectionPtr &c)
{
    const ScoreSubmission &s = c->submission;
    std::string name = s.name;
    std::string digest(s.password_digest, MD5_HEX_CHARS);

    auto known = verified_names.find(name);
    if (known != verified_names.end()) {
        if (sodium_memcmp(known->second.data(), digest.data(), MD5_HEX_CHARS) == 0)
            store_and_answer(c);
        else
            answer(c, 403, MSG_WRONG_PASSWORD);
        return;
    }

    std::string hash;
    int found = store_find_account(name, &hash);
    if (found < 0) {
        answer(c, 500, MSG_FAILED);
        return;
    }
    bool queued;
    if (found) {
        queued = hash_then(
            c,
            [hash, digest]() {
                return crypto_pwhash_str_verify(hash.c_str(), digest.data(), digest.size()) == 0;
            },
            [name, digest](const ConnectionPtr &conn, bool ok) {
                if (conn->phase == PHASE_CLOSED)
                    return;
                if (!ok) {
                    answer(conn, 403, MSG_WRONG_PASSWORD);
                    return;
                }
                remember_verified(name, digest.data());
                store_and_answer(conn);
            });
    } else {
        queued = hash_then(
            c,
            [digest]() {
                char out[crypto_pwhash_STRBYTES];
                if (crypto_pwhash_str(out, digest.data(), digest.size(),
                                      crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                      crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
                    return std::string();
                return std::string(out);
            },
            [name, digest](const ConnectionPtr &conn, const std::string &hashed) {
                if (conn->phase == PHASE_CLOSED)
                    return;
                if (hashed.empty()) {
                    answer(conn, 503, MSG_BUSY);
                    return;
                }
                int added = store_add_account(name, hashed);
                if (added < 0) {
                    answer(conn, 500, MSG_FAILED);
                } else if (added == 0) {
                    account_step(conn);  // registered meanwhile: verify against it
                } else {
                    remember_verified(name, digest.data());
                    store_and_answer(conn);
                }
            });
    }
    if (!queued)
        answer(c, 503, MSG_BUSY);
}

void handle_submission(const ConnectionPtr &c)
{
    if (!rate_allows(c->address)) {
        answer(c, 429, MSG_TOO_MANY);
        return;
    }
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
    account_step(c);
}

void handle_request(const ConnectionPtr &c)
{
    c->phase = PHASE_WORKING;
    c->timer.cancel();
    switch (route_request(c->buffer, c->used, &c->line)) {
    case ROUTE_SUBMIT:
        handle_submission(c);
        break;
    case ROUTE_LEADERBOARD:
        send_response(c, leaderboard_response());
        break;
    case ROUTE_METHOD:
        answer(c, 405, MSG_METHOD);
        break;
    case ROUTE_NOT_FOUND:
        answer(c, 404, MSG_NOT_FOUND);
        break;
    default:
        answer(c, 400, MSG_BAD_REQUEST);
        break;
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
    arm_timer(c, std::min<Clock::duration>(IDLE_LIMIT,
                                           c->accepted + REQUEST_LIMIT_TIME - Clock::now()));
    c->socket.async_read_some(
        asio::buffer(c->buffer + c->used, sizeof c->buffer - c->used),
        [c](const std::error_code &ec, size_t n) {
            if (c->phase != PHASE_READING)
                return;
            c->used += n;
            if (!ec && config.proxy_protocol && !take_proxy_address(c))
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

void start_accept()
{
    if (stopping)
        return;
    if (open_connections >= config.max_connections) {
        accept_paused = true;
        return;
    }
    acceptor->async_accept([](const std::error_code &ec, tcp::socket socket) {
        if (stopping)
            return;
        if (ec) {
            // Out of descriptors and the like: try again shortly, not in a spin.
            fprintf(stderr, "kelvadrome-scores: accept: %s\n", ec.message().c_str());
            retry_timer->expires_after(std::chrono::milliseconds(100));
            retry_timer->async_wait([](const std::error_code &e) {
                if (!e)
                    start_accept();
            });
            return;
        }
        auto c = std::make_shared<Connection>(std::move(socket));
        std::error_code ignored;
        auto peer = c->socket.remote_endpoint(ignored);
        c->address = ignored ? "unknown" : peer.address().to_string();
        c->socket.set_option(tcp::no_delay(true), ignored);
        ++open_connections;
        read_more(c);
        start_accept();
    });
}

void begin_stop()
{
    if (stopping)
        return;
    stopping = true;
    std::error_code ignored;
    acceptor->close(ignored);
    if (open_connections == 0) {
        io->stop();
        return;
    }
    stop_timer->expires_after(STOP_GRACE);
    stop_timer->async_wait([](const std::error_code &) { io->stop(); });
}

}  // namespace

int run_server(const ServerConfig &settings)
{
    config = settings;
    std::string error;
    if (!store_open(config.db_path, &error)) {
        fprintf(stderr, "kelvadrome-scores: %s\n", error.c_str());
        return 1;
    }
    int status = 0;
    {
        asio::io_context context(1);
        io = &context;
        asio::thread_pool pool(1);
        hashers = &pool;
        asio::steady_timer retry(context), stop(context);
        retry_timer = &retry;
        stop_timer = &stop;
        asio::signal_set signals(context, SIGTERM, SIGINT);
        signals.async_wait([](const std::error_code &ec, int) {
            if (!ec)
                begin_stop();
        });
        try {
            tcp::endpoint endpoint(asio::ip::make_address(config.listen_host), config.listen_port);
            tcp::acceptor listener(context);
            listener.open(endpoint.protocol());
            listener.set_option(tcp::acceptor::reuse_address(true));
            listener.bind(endpoint);
            listener.listen(asio::socket_base::max_listen_connections);
            acceptor = &listener;
            auto bound = listener.local_endpoint();
            printf("kelvadrome-scores: listening on %s:%u\n", bound.address().to_string().c_str(),
                   unsigned(bound.port()));
            fflush(stdout);
            start_accept();
            context.run();
            acceptor = nullptr;
        } catch (const std::exception &e) {
            fprintf(stderr, "kelvadrome-scores: cannot listen on %s:%u: %s\n",
                    config.listen_host.c_str(), unsigned(config.listen_port), e.what());
            status = 1;
        }
        // Unstarted hashing jobs are dropped; their clients get no answer and
        // nothing was stored for them.
        pool.stop();
        pool.join();
        hashers = nullptr;
        // Scores whose answers never went out are still committed by
        // store_close; their sockets go before the context they belong to.
        batch_answers.clear();
    }
    io = nullptr;
    store_close();
    if (status == 0) {
        printf("kelvadrome-scores: stopped\n");
        fflush(stdout);
    }
    return status;
}
