// Connections and their I/O: accepting within the limits on connections,
// reading a request within its deadline (after the balancer's PROXY header
// when there is one), writing the answer and closing without a reset.
#include <asio.hpp>

#include <algorithm>
#include <cstdio>
#include <string>

#include "server/check.h"
#include "server/metrics.h"
#include "server/net.h"
#include "server/proxy.h"
#include "server/request_log.h"

using asio::ip::tcp;
using Clock = NetClock;

NetState net;

const char MSG_BUSY[] = "Server busy, try again";
const char MSG_FAILED[] = "Server error, score not stored";
const char MSG_SERVER_ERROR[] = "Server error, please try again later";
const char MSG_TOO_MANY[] = "Too many submissions, please wait a minute";

const char MSG_TOO_LARGE[] = "Request too large";
const char MSG_NOT_FOUND[] = "Not found";

namespace {

void read_more(const ConnectionPtr &c);

// The game sends its whole request in one piece; a client still sending
// after this long is cut off, whatever it trickles.
constexpr auto REQUEST_DEADLINE = std::chrono::seconds(3);
constexpr auto WRITE_LIMIT = std::chrono::seconds(5);   // a client that will not read its answer
constexpr auto DRAIN_LIMIT = std::chrono::seconds(2);   // waiting for the client to hang up

const char MSG_TOO_MANY_CONNECTIONS[] = "Too many connections from your address";
const char MSG_TIMEOUT[] = "Request timed out";

// Counts and logs what became of a request (or of a connection turned away
// at the door, which has none), once.
void finish_request(const ConnectionPtr &c, Outcome outcome, const char *message)
{
    if (c->finished)
        return;
    c->finished = true;
    RequestRecord r;
    r.address = c->address;
    r.kind = c->kind;
    r.outcome = outcome;
    r.seconds = std::chrono::duration<double>(Clock::now() - c->arrived).count();
    r.message = message;
    const ScoreSubmission &s = c->submission;
    if (s.name[0]) {
        r.name = s.name;
        r.mode = int(s.values[SALTED_M]);
        r.score = int(s.values[SALTED_S]);
    }
    metrics_count_request(r.kind, outcome, r.seconds);
    if (!net.config.quiet)
        log_request(r, net.config.log_format);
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

// A connection turned away at the door: whatever it already sent is read so
// the close does not reset the answer away, then one short answer and close.
void refuse(tcp::socket socket, const std::string &address, Outcome outcome, const char *message)
{
    RequestRecord r;
    r.address = address;
    r.outcome = outcome;
    r.message = message;
    metrics_count_request(r.kind, outcome, 0);
    if (!net.config.quiet)
        log_request(r, net.config.log_format);
    std::error_code ignored;
    socket.non_blocking(true, ignored);
    char first[64], scrap[4096];
    size_t got = socket.read_some(asio::buffer(first), ignored);
    for (int i = 0; i < 16 && got > 0 && socket.read_some(asio::buffer(scrap), ignored) > 0;)
        ++i;
    std::string reply = message_response(OUTCOMES[outcome].status, message, is_head_request(first, got));
    socket.write_some(asio::buffer(reply), ignored);
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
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
            answer(c, OUTCOME_TOO_MANY_CONNECTIONS, MSG_TOO_MANY_CONNECTIONS);
            return false;
        }
        c->counted = true;
        return true;
    case PROXY_NEED_MORE:
        read_more(c);
        return false;
    default:
        // Not from the balancer: nothing to answer.
        finish_request(c, OUTCOME_NO_PROXY_HEADER, "no PROXY header: closed unanswered");
        close_connection(c);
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
                    answer(c, OUTCOME_BAD_REQUEST, MSG_BAD_REQUEST);
                else
                    close_connection(c);
            } else if (c->used == sizeof c->buffer) {
                answer(c, OUTCOME_TOO_LARGE, MSG_TOO_LARGE);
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

}  // namespace

void close_connection(const ConnectionPtr &c)
{
    if (c->phase == PHASE_CLOSED)
        return;
    // A request cut off before its answer counts too; a connection that
    // sent nothing at all made no request.
    if (c->used > 0 || c->routed)
        finish_request(c, OUTCOME_CLIENT_LEFT, "closed before its answer");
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

void answer(const ConnectionPtr &c, Outcome outcome, const char *message)
{
    if (c->phase == PHASE_CLOSED)
        return;
    finish_request(c, outcome, message);
    bool head = c->routed ? c->line.head : is_head_request(c->buffer, c->used);
    send_response(c, message_response(OUTCOMES[outcome].status, message, head));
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
        answer(c, OUTCOME_TIMED_OUT, MSG_TIMEOUT);
    });
}

// The database has the deadline to answer for a waiting request, whatever
// keeps it (a lost connection, a lock, a queue); the player is then told
// "busy". A score it still commits later is found already recorded when
// the game sends it again.
uint32_t await_database(const ConnectionPtr &c, void (*late)(const ConnectionPtr &),
                        NetClock::duration deadline)
{
    uint32_t ticket = ++c->database_ticket;
    c->phase = PHASE_WORKING;
    c->timer.expires_after(deadline);
    c->timer.async_wait([c, ticket, late](const std::error_code &ec) {
        if (ec || c->database_ticket != ticket || c->phase != PHASE_WORKING)
            return;
        ++c->database_ticket;  // the late answer finds no one waiting
        if (late)
            late(c);
        else
            answer(c, OUTCOME_BUSY, MSG_BUSY);
    });
    return ticket;
}

bool database_answered(const ConnectionPtr &c, uint32_t ticket)
{
    if (c->phase == PHASE_CLOSED || c->database_ticket != ticket)
        return false;
    ++c->database_ticket;
    c->timer.cancel();
    return true;
}

void send_whole_answer(const ConnectionPtr &c, Outcome outcome, std::string response)
{
    if (c->phase == PHASE_CLOSED)
        return;
    // The page or file asked for stands in for the message: "GET /arcade".
    std::string asked(c->buffer, std::min<size_t>(c->line.length, 200));
    finish_request(c, outcome, asked.c_str());
    send_response(c, std::move(response));
}

void send_page(const ConnectionPtr &c, Outcome outcome, const std::string &body, const char *type)
{
    send_whole_answer(c, outcome, http_response(OUTCOMES[outcome].status, type, body, c->line.head));
}

// Accepting never waits on anyone: a client over a limit is answered and let
// go at once, and the next accept is already pending.
void admit(tcp::socket socket)
{
    std::error_code ignored;
    auto peer = socket.remote_endpoint(ignored);
    std::string address = ignored ? "unknown" : peer.address().to_string();
    metrics_count_connection();
    if (net.open_connections >= net.config.max_connections) {
        refuse(std::move(socket), address, OUTCOME_BUSY, MSG_BUSY);
        return;
    }
    // Behind a balancer every connection comes from it; the player's address
    // is counted once its PROXY header has been read.
    bool counted = !net.config.proxy_protocol;
    if (counted && !address_enter(net.per_address, address, net.config.max_per_address)) {
        refuse(std::move(socket), address, OUTCOME_TOO_MANY_CONNECTIONS, MSG_TOO_MANY_CONNECTIONS);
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

