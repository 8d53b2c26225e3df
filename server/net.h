// What the network side's files share: one connection's record, the state the
// network thread owns, and the steps one file hands to another. Everything
// here lives on the network thread; nothing is locked.
#pragma once

#include <asio.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "scores/protocol.h"
#include "server/http.h"
#include "server/limits.h"
#include "server/outcome.h"
#include "server/server.h"

using NetClock = std::chrono::steady_clock;

// Answers more than one flow gives.
extern const char MSG_BUSY[];
extern const char MSG_FAILED[];
extern const char MSG_SERVER_ERROR[];  // the database refused a page or a file
extern const char MSG_TOO_MANY[];
extern const char MSG_TOO_LARGE[];
extern const char MSG_REPLAY_NO_SCORE[];
extern const char MSG_NOT_FOUND[];

enum Phase { PHASE_READING, PHASE_BODY, PHASE_WORKING, PHASE_WRITING, PHASE_DRAINING, PHASE_CLOSED };

// What the password is being checked for.
enum Purpose { PURPOSE_SCORE, PURPOSE_REPLAY };

struct Connection {
    explicit Connection(asio::ip::tcp::socket s) : socket(std::move(s)), timer(socket.get_executor()) {}
    asio::ip::tcp::socket socket;
    asio::steady_timer timer;
    int phase = PHASE_READING;
    std::string address;
    bool proxy_header_seen = false;
    bool counted = false;  // in the per-address count (under the address then held)
    char buffer[REQUEST_LIMIT];
    size_t used = 0;
    std::string response;
    // A replay's name and password digest land here too; empty (no name)
    // until a request fills it, so other requests log no stale player.
    ScoreSubmission submission{};
    RequestLine line;
    bool routed = false;  // line is read; until then buffer holds the request so far
    int purpose = PURPOSE_SCORE;
    bool account_charged = false;  // this submission spent its account's allowance
    std::vector<uint8_t> body;   // a replay, as it arrives
    size_t body_expected = 0;    // its Content-Length
    uint32_t database_ticket = 0;  // the database answer still awaited, when it matches
    NetClock::time_point arrived = NetClock::now();
    RequestKind kind = KIND_OTHER;  // known once the request line is routed
    bool finished = false;          // counted and logged
};
typedef std::shared_ptr<Connection> ConnectionPtr;

// Everything the network thread owns.
struct NetState {
    ServerConfig config;
    asio::io_context *io = nullptr;
    asio::ip::tcp::acceptor *acceptor = nullptr;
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
    // Health checks waiting for the database round trip under way, with
    // their tickets.
    std::vector<std::pair<ConnectionPtr, uint32_t>> health_waiting;
};
extern NetState net;

// Connections and their I/O (connection.cpp).
void start_accept();
void close_connection(const ConnectionPtr &c);
// Answers with the outcome's status and a message in the game's reply form;
// the request is counted and logged as it is answered.
void answer(const ConnectionPtr &c, Outcome outcome, const char *message);
// Answers with a page (HTML, JSON, text) under the outcome's status.
void send_page(const ConnectionPtr &c, Outcome outcome, const std::string &body, const char *type);
// An answer built whole elsewhere, head and body (a file to download),
// counted and logged under outcome like a page.
void send_whole_answer(const ConnectionPtr &c, Outcome outcome, std::string response);
// A client still sending in its current phase when the limit runs out is
// answered 408 and let go, however it trickles.
void arm_request_deadline(const ConnectionPtr &c, NetClock::duration limit);

// How long a request waits for the database before the player is told
// "busy": well within the game's own wait for an answer.
constexpr auto DATABASE_DEADLINE = std::chrono::seconds(5);

// The request waits for the database, which has the deadline to answer
// before the player is told "busy" (or, with late given, late answers the
// request instead). Returns the ticket its answer must hold.
uint32_t await_database(const ConnectionPtr &c, void (*late)(const ConnectionPtr &) = nullptr,
                        NetClock::duration deadline = DATABASE_DEADLINE);
// Whether the answer for ticket is still wanted (in time, and the client
// still there); ends the wait.
bool database_answered(const ConnectionPtr &c, uint32_t ticket);

// What a complete request asks for (requests.cpp).
void handle_request(const ConnectionPtr &c);

// The operator's side (operator.cpp).
void handle_health(const ConnectionPtr &c);
// Only to addresses in --metrics-from; others are told "Not found".
void handle_metrics(const ConnectionPtr &c);

// Accounts and passwords (accounts.cpp): who sends the submission or replay,
// and on to authenticated() once the password holds.
void account_step(const ConnectionPtr &c);
// The name's password digest held: later uploads with it skip the hash.
void remember_verified(const std::string &name, const std::string &digest);

// Scores (submissions.cpp).
void handle_submission(const ConnectionPtr &c);
void store_score(const ConnectionPtr &c, const std::string &new_hash);

// Replays (replays.cpp).
void start_replay(const ConnectionPtr &c);
void check_replay(const ConnectionPtr &c);
// GET /replays/ID.kvr: a kept replay, checked, as a download.
void serve_replay_file(const ConnectionPtr &c);
