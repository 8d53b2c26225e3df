// The desktop's transport for uploads: SDL_net on a helper thread per
// exchange, reading the reply until its own deadline so that the form's wait
// always ends.
#include <SDL.h>
#include <SDL_net.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "scores/submit.h"
#include "scores/submit_exchange.h"

namespace {

// The most reply kept; the rest is read and dropped so the server can finish.
constexpr size_t REPLY_KEEP_BYTES = 64 * 1024;
constexpr int RECV_CHUNK_BYTES = 1023;
// Exchanges still running, abandoned ones included (a connect to a dead
// network can outlive the deadline). When all are busy a new submission fails
// at once with the connection message instead of piling up threads.
constexpr int MAX_RUNNING_EXCHANGES = 4;

// SDL_net resolves with gethostbyname, which is not reentrant, and keeps a
// plain start-up count; both are only touched under this lock.
std::mutex net_lock;
std::atomic<int> running_exchanges{0};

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
    exchange_set_stage(ex.get(), STAGE_RESOLVE);
    {
        std::unique_lock<std::mutex> net(net_lock);
        if (SDLNet_Init() < 0) {
            net.unlock();
            exchange_finish(ex.get(), MSG_NET_INIT);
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
        exchange_set_stage(ex.get(), STAGE_CONNECT);
        socket = SDLNet_TCP_Open(&address);
        if (!socket)
            snprintf(message, sizeof message, "%s", MSG_CONNECT);
    }

    // A connection that came up after the main thread gave up is closed
    // unused: the player has already been told it failed.
    if (socket && !exchange_abandoned(ex.get())) {
        exchange_set_stage(ex.get(), STAGE_TALK);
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
    exchange_finish(ex.get(), message);
    if (reply_stores_score(message) && !ex->replay.empty())
        send_replay(*ex, address);
    {
        std::lock_guard<std::mutex> net(net_lock);
        SDLNet_Quit();
    }
    --running_exchanges;
}

}  // namespace

const char *exchange_request_host(const char *score_host) { return score_host; }

bool exchange_launch(const std::shared_ptr<Exchange> &ex)
{
    if (running_exchanges.load() >= MAX_RUNNING_EXCHANGES)
        return false;
    ++running_exchanges;
    try {
        std::thread(run_exchange, ex).detach();
    } catch (const std::system_error &) {
        --running_exchanges;
        return false;
    }
    return true;
}
