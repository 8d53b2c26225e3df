// The upload button's exchange with the score server: snapshot the result under
// world_lock, then talk to the server over SDL_net on a helper thread while
// frames go on; the screen polls for the answer, which a deadline bounds, so
// no server can freeze the game.
#include "scores/submit.h"

#include <SDL.h>
#include <SDL_net.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <mutex>
#include <thread>

#include "scores/record.h"
#include "session/session.h"
#include "sim/sim.h"

uint32_t submit_timeout_ms = 10000;

namespace {

const char MSG_NET_INIT[] = "ERROR: Initializing network failed";
const char MSG_BAD_HOST[] = "Error: Invalid host";
const char MSG_CONNECT[] = "ERROR: Connection failed. Check firewall and internet connection";
const char MSG_NO_ANSWER[] = "ERROR: No answer from the score server";

// The most reply kept; the rest is read and dropped so the server can finish.
constexpr size_t REPLY_KEEP_BYTES = 64 * 1024;
constexpr int RECV_CHUNK_BYTES = 1023;
// Exchanges still running, abandoned ones included (a connect to a dead
// network can outlive the deadline). When all are busy a new submission fails
// at once with the connection message instead of piling up threads.
constexpr int MAX_RUNNING_EXCHANGES = 4;
// Time the helper leaves the main thread to collect its result.
constexpr uint32_t DEADLINE_MARGIN_MS = 250;

enum ExchangeStage { STAGE_START, STAGE_RESOLVE, STAGE_CONNECT, STAGE_TALK };

struct Exchange {
    std::mutex lock;  // guards everything below once the helper runs
    bool done = false;
    bool abandoned = false;  // the main thread stopped waiting
    int stage = STAGE_START;
    char message[STATUS_TEXT_BYTES] = {};

    // Fixed before the helper starts; read-only afterwards.
    char host[SCORE_HOST_MAX + 1] = {};
    uint16_t port = 80;
    RequestText request;
    std::chrono::steady_clock::time_point read_deadline;
    // The game's replay and the head of the request that carries it; sent
    // only once the score is stored.
    std::vector<uint8_t> replay;
    RequestText replay_head;
};

// SDL_net resolves with gethostbyname, which is not reentrant, and keeps a
// plain start-up count; both are only touched under this lock.
std::mutex net_lock;
std::atomic<int> running_exchanges{0};

char result_text[STATUS_TEXT_BYTES];
std::vector<uint8_t> kept_replay;  // main thread

void set_stage(Exchange *ex, int stage)
{
    std::lock_guard<std::mutex> guard(ex->lock);
    ex->stage = stage;
}

bool is_abandoned(Exchange *ex)
{
    std::lock_guard<std::mutex> guard(ex->lock);
    return ex->abandoned;
}

void finish(Exchange *ex, const char *message)
{
    std::lock_guard<std::mutex> guard(ex->lock);
    snprintf(ex->message, sizeof ex->message, "%s", message);
    ex->done = true;
}

// Reads until the server closes, an error, or the deadline; keeps the first
// REPLY_KEEP_BYTES and parses what arrived.
void read_reply(std::chrono::steady_clock::time_point deadline, TCPsocket socket, char *message,
                size_t capacity)
{
    std::unique_ptr<char[]> reply(new char[REPLY_KEEP_BYTES]);
    size_t kept = 0;
    bool timed_out = false;
    char chunk[RECV_CHUNK_BYTES];
    SDLNet_SocketSet set = SDLNet_AllocSocketSet(1);
    if (set)
        SDLNet_TCP_AddSocket(set, socket);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            timed_out = true;
            break;
        }
        // Without a set there is no way to wait with a limit; a blocking read
        // still ends when the server closes.
        if (set) {
            int ready = SDLNet_CheckSockets(set, uint32_t(left < 100 ? left : 100));
            if (ready < 0)
                break;
            if (ready == 0)
                continue;
        }
        int got = SDLNet_TCP_Recv(socket, chunk, RECV_CHUNK_BYTES);
        if (got <= 0)
            break;
        size_t take = size_t(got);
        if (take > REPLY_KEEP_BYTES - kept)
            take = REPLY_KEEP_BYTES - kept;
        memcpy(reply.get() + kept, chunk, take);
        kept += take;
    }
    if (set)
        SDLNet_FreeSocketSet(set);
    // Silence until the deadline is not a malformed reply: nothing came back.
    if (kept == 0 && timed_out)
        snprintf(message, capacity, "%s", MSG_NO_ANSWER);
    else
        parse_reply(reply.get(), kept, message, capacity);
}

bool starts_with(const char *text, const char *prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

bool score_stored(const char *message)
{
    return starts_with(message, REPLY_SCORE_ACCEPTED) || starts_with(message, REPLY_SCORE_RECORDED);
}

// The score stands whatever becomes of this: the player has been told, and
// the server's answer is read only so that it can finish cleanly.
void send_replay(const Exchange &ex, IPaddress address)
{
    TCPsocket socket = SDLNet_TCP_Open(&address);
    if (!socket)
        return;
    int head = int(ex.replay_head.length), body = int(ex.replay.size());
    if (SDLNet_TCP_Send(socket, ex.replay_head.text, head) == head &&
        SDLNet_TCP_Send(socket, ex.replay.data(), body) == body) {
        char ignored[STATUS_TEXT_BYTES];
        read_reply(std::chrono::steady_clock::now() + std::chrono::milliseconds(submit_timeout_ms),
                   socket, ignored, sizeof ignored);
    }
    SDLNet_TCP_Close(socket);
}

void run_exchange(std::shared_ptr<Exchange> ex)
{
    char message[STATUS_TEXT_BYTES] = "";
    // Waiting for net_lock means waiting behind another resolution.
    set_stage(ex.get(), STAGE_RESOLVE);
    {
        std::unique_lock<std::mutex> net(net_lock);
        if (SDLNet_Init() < 0) {
            net.unlock();
            finish(ex.get(), MSG_NET_INIT);
            --running_exchanges;
            return;
        }
    }

    IPaddress address;
    int resolved;
    {
        std::lock_guard<std::mutex> net(net_lock);
        resolved = SDLNet_ResolveHost(&address, ex->host, ex->port);
    }
    TCPsocket socket = nullptr;
    if (resolved < 0) {
        snprintf(message, sizeof message, "%s", MSG_BAD_HOST);
    } else {
        set_stage(ex.get(), STAGE_CONNECT);
        socket = SDLNet_TCP_Open(&address);
        if (!socket)
            snprintf(message, sizeof message, "%s", MSG_CONNECT);
    }

    // A connection that came up after the main thread gave up is closed
    // unused: the player has already been told it failed.
    if (socket && !is_abandoned(ex.get())) {
        set_stage(ex.get(), STAGE_TALK);
        int length = int(ex->request.length) + 1;  // the terminating zero too
        int sent = SDLNet_TCP_Send(socket, ex->request.text, length);
        if (sent < length) {
            printf("SDLNet_TCP_Send: %s\n", SDL_GetError());
            fflush(stdout);
        }
        read_reply(ex->read_deadline, socket, message, sizeof message);
    }
    if (socket)
        SDLNet_TCP_Close(socket);
    finish(ex.get(), message);
    if (score_stored(message) && !ex->replay.empty())
        send_replay(*ex, address);
    {
        std::lock_guard<std::mutex> net(net_lock);
        SDLNet_Quit();
    }
    --running_exchanges;
}

}  // namespace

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
    // Forgetting the exchange below may free it when its helper has already
    // let go; this copy keeps it, and the mutex the guard holds, alive until
    // the guard is released.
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
    build_score_request(&ex->request, score_host, &fields);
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
    if (running_exchanges.load() >= MAX_RUNNING_EXCHANGES)
        return give_result(MSG_CONNECT);

    uint32_t margin = submit_timeout_ms > 2 * DEADLINE_MARGIN_MS ? DEADLINE_MARGIN_MS : 0;
    auto deadline = started + std::chrono::milliseconds(submit_timeout_ms);
    ex->read_deadline = deadline - std::chrono::milliseconds(margin);

    ++running_exchanges;
    try {
        std::thread(run_exchange, ex).detach();
    } catch (const std::system_error &) {
        --running_exchanges;
        return give_result(MSG_CONNECT);
    }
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
