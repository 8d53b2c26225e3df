// The upload button's exchange with the score server: snapshot the result under
// world_lock, then talk to the server over SDL_net on a helper thread that the
// main thread waits for with a deadline, so no server can freeze the game.
#include "submit.h"

#include <SDL.h>
#include <SDL_net.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "record.h"
#include "session.h"
#include "sim.h"

uint32_t submit_timeout_ms = 10000;

namespace {

const char MSG_NET_INIT[] = "ERROR: Initializing network failed";
const char MSG_BAD_HOST[] = "Error: Invalid host";
const char MSG_CONNECT[] = "ERROR: Connection failed. Check firewall and internet connection";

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
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;  // the main thread stopped waiting
    int stage = STAGE_START;
    char message[STATUS_TEXT_BYTES] = {};

    // Fixed before the helper starts; read-only afterwards.
    char host[SCORE_HOST_MAX + 1] = {};
    uint16_t port = 80;
    RequestText request;
    std::chrono::steady_clock::time_point read_deadline;
};

// SDL_net resolves with gethostbyname, which is not reentrant, and keeps a
// plain start-up count; both are only touched under this lock.
std::mutex net_lock;
std::atomic<int> running_exchanges{0};

char result_text[STATUS_TEXT_BYTES];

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
    ex->finished.notify_all();
}

// Reads until the server closes, an error, or the deadline; keeps the first
// REPLY_KEEP_BYTES and parses what arrived.
void read_reply(Exchange *ex, TCPsocket socket, char *message, size_t capacity)
{
    std::unique_ptr<char[]> reply(new char[REPLY_KEEP_BYTES]);
    size_t kept = 0;
    char chunk[RECV_CHUNK_BYTES];
    SDLNet_SocketSet set = SDLNet_AllocSocketSet(1);
    if (set)
        SDLNet_TCP_AddSocket(set, socket);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        ex->read_deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0)
            break;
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
    parse_reply(reply.get(), kept, message, capacity);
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
        read_reply(ex.get(), socket, message, sizeof message);
    }
    if (socket)
        SDLNet_TCP_Close(socket);
    {
        std::lock_guard<std::mutex> net(net_lock);
        SDLNet_Quit();
    }
    finish(ex.get(), message);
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

bool split_score_host(const char *configured, char *host, size_t capacity, uint16_t *port)
{
    size_t length = strlen(configured);
    const char *colon = strrchr(configured, ':');
    size_t host_length = length;
    *port = 80;
    if (colon) {
        const char *digits = colon + 1;
        long value = 0;
        if (*digits == '\0')
            return false;
        for (const char *p = digits; *p; ++p) {
            if (*p < '0' || *p > '9' || value > 65535)
                return false;
            value = value * 10 + (*p - '0');
        }
        if (value < 1 || value > 65535)
            return false;
        *port = uint16_t(value);
        host_length = size_t(colon - configured);
    }
    if (host_length == 0 || host_length + 1 > capacity)
        return false;
    memcpy(host, configured, host_length);
    host[host_length] = '\0';
    return true;
}

const char *submit_score()
{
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

    if (ex->request.overflowed ||
        !split_score_host(score_host, ex->host, sizeof ex->host, &ex->port))
        return give_result(MSG_BAD_HOST);
    if (running_exchanges.load() >= MAX_RUNNING_EXCHANGES)
        return give_result(MSG_CONNECT);

    uint32_t margin = submit_timeout_ms > 2 * DEADLINE_MARGIN_MS ? DEADLINE_MARGIN_MS : 0;
    auto deadline = started + std::chrono::milliseconds(submit_timeout_ms);
    ex->read_deadline = deadline - std::chrono::milliseconds(margin);

    world_lock.unlock();
    ++running_exchanges;
    try {
        std::thread(run_exchange, ex).detach();
    } catch (const std::system_error &) {
        --running_exchanges;
        world_lock.lock();
        return give_result(MSG_CONNECT);
    }

    char message[STATUS_TEXT_BYTES];
    {
        std::unique_lock<std::mutex> guard(ex->lock);
        bool done = ex->finished.wait_until(guard, deadline, [&] { return ex->done; });
        // A helper already reading will stop at its own deadline; give it the
        // margin it left rather than discarding what the server said.
        if (!done && ex->stage == STAGE_TALK)
            done = ex->finished.wait_for(guard, std::chrono::milliseconds(4 * DEADLINE_MARGIN_MS),
                                         [&] { return ex->done; });
        if (done) {
            snprintf(message, sizeof message, "%s", ex->message);
        } else {
            ex->abandoned = true;
            const char *late = ex->stage == STAGE_RESOLVE ? MSG_BAD_HOST
                               : ex->stage == STAGE_TALK  ? INVALID_REPLY_MESSAGE
                                                          : MSG_CONNECT;
            snprintf(message, sizeof message, "%s", late);
        }
    }
    world_lock.lock();
    return give_result(message);
}
