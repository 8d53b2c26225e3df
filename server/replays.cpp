// Replays sent after a stored score: the body read within its own deadline,
// played again on the verifier thread, and the score marked as proven (and
// the replay kept); and kept replays served back.
#include <asio.hpp>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "server/check.h"
#include "server/db_worker.h"
#include "server/net.h"
#include "server/replay_files.h"
#include "server/replay_proof.h"

const char MSG_REPLAY_NO_SCORE[] = "No score of yours matches this replay";

namespace {

// A replay body is larger and may come over a slow line; still bounded.
constexpr auto REPLAY_BODY_DEADLINE = std::chrono::seconds(20);
// Replays waiting to be played again; beyond this a replay is told "busy".
constexpr int MAX_PENDING_REPLAYS = 32;

const char MSG_NO_LENGTH[] = "A replay needs its Content-Length";
const char MSG_REPLAY_VERIFIED[] = "Replay verified: score proven";
const char MSG_REPLAY_ALREADY[] = "Score already verified";
const char MSG_REPLAY_USED[] = "This replay already proves another score";

// What the player is told once the database has the verdict.
void answer_marked(const ConnectionPtr &c, VerifyOutcome outcome)
{
    switch (outcome) {
    case VERIFY_MARKED: answer(c, OUTCOME_VERIFIED, MSG_REPLAY_VERIFIED); break;
    case VERIFY_ALREADY: answer(c, OUTCOME_ALREADY_VERIFIED, MSG_REPLAY_ALREADY); break;
    case VERIFY_NO_SCORE: answer(c, OUTCOME_NO_MATCHING_SCORE, MSG_REPLAY_NO_SCORE); break;
    case VERIFY_REPLAY_USED: answer(c, OUTCOME_REPLAY_USED, MSG_REPLAY_USED); break;
    default: answer(c, OUTCOME_BUSY, MSG_BUSY); break;
    }
}

// The replay has arrived whole: who sends it, then what it proves.
void handle_replay(const ConnectionPtr &c)
{
    c->phase = PHASE_WORKING;
    c->timer.cancel();
    if (!bucket_has(net.replay_rate, c->address)) {
        answer(c, OUTCOME_TOO_MANY_SUBMISSIONS, MSG_TOO_MANY);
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
}  // namespace

// Plays the replay again on the verifier and, when it holds, marks the
// player's score with that result. A replay that plays out to another
// result than its own trailer proves nothing and changes nothing.
void check_replay(const ConnectionPtr &c)
{
    if (net.pending_replays >= MAX_PENDING_REPLAYS) {
        answer(c, OUTCOME_BUSY, MSG_BUSY);
        return;
    }
    ++net.pending_replays;
    c->phase = PHASE_WORKING;
    // The bytes go with the job, and on to be kept; the connection itself
    // is not touched there.
    auto bytes = std::make_shared<const std::vector<uint8_t>>(std::move(c->body));
    asio::post(*net.verifier, [conn = c, bytes]() mutable {
        auto proof = std::make_shared<ReplayProof>();
        prove_replay(bytes->data(), bytes->size(), proof.get());
        asio::post(*net.io, [conn = std::move(conn), proof, bytes]() {
            --net.pending_replays;
            if (conn->phase == PHASE_CLOSED)
                return;
            conn->submission.values[SALTED_M] = proof->result.mode;
            conn->submission.values[SALTED_S] = proof->result.score;
            if (!proof->proven) {
                answer(conn, OUTCOME_REPLAY_REJECTED, (std::string("Replay rejected: ") + proof->message).c_str());
                return;
            }
            ScoreRow row;
            row.name = conn->submission.name;
            row.mode = proof->result.mode;
            row.score = proof->result.score;
            row.counter_a = proof->result.counter_a;
            row.counter_aa = proof->result.counter_aa;
            row.time_ms = int32_t(proof->result.time_ms);
            uint32_t ticket = await_database(conn);
            db_mark_verified(row, proof->fingerprint, bytes, [conn, ticket](VerifyOutcome outcome) {
                if (database_answered(conn, ticket))
                    answer_marked(conn, outcome);
            });
        });
    });
}

void start_replay(const ConnectionPtr &c)
{
    size_t start = 0, length = 0;
    switch (find_body(c->buffer, c->used, REPLAY_UPLOAD_LIMIT, &start, &length)) {
    case BODY_OK: break;
    case BODY_NO_LENGTH: answer(c, OUTCOME_NO_LENGTH, MSG_NO_LENGTH); return;
    case BODY_TOO_LARGE: answer(c, OUTCOME_TOO_LARGE, MSG_TOO_LARGE); return;
    default: answer(c, OUTCOME_BAD_REQUEST, MSG_BAD_REQUEST); return;
    }
    // Read now: the body goes through the buffer that holds the request line.
    ReplayQuery query;
    RequestFault fault = read_replay_query(c->buffer, c->line.length, c->line.query_start, &query);
    if (fault != FAULT_NONE) {
        const char *message = fault == FAULT_NAME          ? MSG_BAD_NAME
                              : fault == FAULT_DIGEST_FORM ? MSG_BAD_CHECKSUM
                                                           : MSG_BAD_REQUEST;
        answer(c, outcome_of_check(message), message);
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

void serve_replay_file(const ConnectionPtr &c)
{
    uint32_t ticket = await_database(c);
    db_replay_file(c->line.replay_id, [c, ticket](ReplayLookup found, std::shared_ptr<const KeptReplay> replay) {
        if (!database_answered(c, ticket))
            return;
        switch (found) {
        case LOOKUP_FOUND:
            send_whole_answer(c, OUTCOME_SERVED, replay_download_response(*replay, c->line.head));
            break;
        case LOOKUP_MISSING: answer(c, OUTCOME_NO_SUCH_REPLAY, MSG_NO_SUCH_REPLAY); break;
        // The database thread has logged what fails the check.
        case LOOKUP_DAMAGED: answer(c, OUTCOME_REPLAY_DAMAGED, MSG_NO_SUCH_REPLAY); break;
        case LOOKUP_AWAY: answer(c, OUTCOME_BUSY, MSG_BUSY); break;
        default: answer(c, OUTCOME_FAILED, MSG_SERVER_ERROR); break;
        }
    });
}
