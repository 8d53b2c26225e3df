// The upload button's exchange with the score server: snapshot the result under
// world_lock, then hand it to the transport (submit_exchange.h) while frames
// go on; the screen polls for the answer, which a deadline bounds, so no
// server can freeze the game.
#include "scores/submit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "scores/record.h"
#include "scores/submit_exchange.h"
#include "session/session.h"
#include "sim/sim.h"

uint32_t submit_timeout_ms = 10000;

const char MSG_NET_INIT[] = "ERROR: Initializing network failed";
const char MSG_BAD_HOST[] = "Error: Invalid host";
const char MSG_CONNECT[] = "ERROR: Connection failed. Check firewall and internet connection";
const char MSG_NO_ANSWER[] = "ERROR: No answer from the score server";

namespace {

// Time the transport leaves the main thread to collect its result.
constexpr uint32_t DEADLINE_MARGIN_MS = 250;

char result_text[STATUS_TEXT_BYTES];
std::vector<uint8_t> kept_replay;  // main thread

bool starts_with(const char *text, const char *prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

}  // namespace

void exchange_set_stage(Exchange *ex, int stage)
{
    std::lock_guard<std::mutex> guard(ex->lock);
    ex->stage = stage;
}

bool exchange_abandoned(Exchange *ex)
{
    std::lock_guard<std::mutex> guard(ex->lock);
    return ex->abandoned;
}

void exchange_finish(Exchange *ex, const char *message)
{
    std::lock_guard<std::mutex> guard(ex->lock);
    snprintf(ex->message, sizeof ex->message, "%s", message);
    ex->done = true;
}

bool reply_stores_score(const char *message)
{
    return starts_with(message, REPLY_SCORE_ACCEPTED) || starts_with(message, REPLY_SCORE_RECORDED);
}

void read_result_fields(ScoreFields *fields)
{
    fields->score = world.score;
    fields->mode = result_mode;
    fields->time_ms = result_time_ms;
    upload_counters(world, result_mode, &fields->counter_a, &fields->counter_aa);
}

namespace {

// The form holds at most 20 characters; anything longer is cut, never overrun.
void copy_field(char (&out)[SCORE_NAME_MAX + 1], const char *text)
{
    size_t n = strnlen(text, SCORE_NAME_MAX);
    memcpy(out, text, n);
    out[n] = '\0';
}

const char *give_result(const char *message)
{
    snprintf(result_text, sizeof result_text, "%s", message);
    return result_text;
}

}  // namespace

namespace {

// The one exchange the form waits for; main thread only.
struct PendingUpload {
    std::shared_ptr<Exchange> ex;
    std::chrono::steady_clock::time_point deadline;
};
PendingUpload pending;

// What the player is told when the exchange outlived its deadline, by how far
// it got.
const char *late_message(const Exchange &ex)
{
    switch (ex.stage) {
    case STAGE_RESOLVE: return MSG_BAD_HOST;
    case STAGE_TALK: return MSG_NO_ANSWER;
    default: return MSG_CONNECT;
    }
}

// The result once the exchange has ended or timed out, else null. A helper
// already reading stops at its own deadline; it gets the margin it left
// rather than having what the server said thrown away.
const char *take_result_if_over(std::chrono::steady_clock::time_point now)
{
    // Forgetting the exchange below may free it when its transport has
    // already let go; this copy keeps it, and the mutex the guard holds,
    // alive until the guard is released.
    const std::shared_ptr<Exchange> kept = pending.ex;
    Exchange &ex = *kept;
    std::lock_guard<std::mutex> guard(ex.lock);
    const auto grace = ex.stage == STAGE_TALK ? std::chrono::milliseconds(4 * DEADLINE_MARGIN_MS)
                                              : std::chrono::milliseconds(0);
    const char *message = nullptr;
    if (ex.done) {
        message = give_result(ex.message);
    } else if (now >= pending.deadline + grace) {
        ex.abandoned = true;
        message = give_result(late_message(ex));
    }
    if (message)
        pending.ex.reset();
    return message;
}

}  // namespace

const char *submit_score_start()
{
    if (pending.ex)
        return nullptr;
    // Under world_lock: the snapshot and the start of the upload gate.
    submit_started_ms = int32_t(game_clock_ms());
    auto started = std::chrono::steady_clock::now();
    auto ex = std::make_shared<Exchange>();
    ScoreFields fields;
    memset(&fields, 0, sizeof fields);
    copy_field(fields.name, login_name);
    copy_field(fields.password, login_password);
    read_result_fields(&fields);
    build_score_request(&ex->request, exchange_request_host(score_host), &fields);
    if (!kept_replay.empty() && kept_replay.size() <= REPLAY_UPLOAD_LIMIT) {
        ex->replay = kept_replay;
        build_replay_request(&ex->replay_head, score_host, fields.name, fields.password,
                             kept_replay.size());
        if (ex->replay_head.overflowed)
            ex->replay.clear();
    }

    ScoreHostParts parts;
    if (ex->request.overflowed || !parse_score_host(score_host, &parts, nullptr, 0))
        return give_result(MSG_BAD_HOST);
    memcpy(ex->host, parts.host, sizeof ex->host);
    ex->port = parts.port;

    uint32_t margin = submit_timeout_ms > 2 * DEADLINE_MARGIN_MS ? DEADLINE_MARGIN_MS : 0;
    auto deadline = started + std::chrono::milliseconds(submit_timeout_ms);
    ex->read_deadline = deadline - std::chrono::milliseconds(margin);
    if (!exchange_launch(ex))
        return give_result(MSG_CONNECT);
    pending.ex = ex;
    pending.deadline = deadline;
    return nullptr;
}

const char *submit_score_poll()
{
    if (!pending.ex)
        return nullptr;
    return take_result_if_over(std::chrono::steady_clock::now());
}

void submit_keep_replay(const std::vector<uint8_t> &replay) { kept_replay = replay; }

void submit_score_drop()
{
    if (!pending.ex)
        return;
    const std::shared_ptr<Exchange> kept = std::move(pending.ex);  // freed after the guard
    std::lock_guard<std::mutex> guard(kept->lock);
    kept->abandoned = true;
}
