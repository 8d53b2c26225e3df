// One upload on its way to the score server, between the form's side (the
// snapshot, the deadline, the message shown) and the transport that carries
// it: SDL_net on a helper thread on the desktop, fetch in the browser.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "scores/protocol.h"
#include "scores/record.h"

extern const char MSG_NET_INIT[];
extern const char MSG_BAD_HOST[];
extern const char MSG_CONNECT[];
extern const char MSG_NO_ANSWER[];

enum ExchangeStage { STAGE_START, STAGE_RESOLVE, STAGE_CONNECT, STAGE_TALK };

struct Exchange {
    std::mutex lock;  // guards everything below once the transport runs
    bool done = false;
    bool abandoned = false;  // the form stopped waiting
    int stage = STAGE_START;
    char message[STATUS_TEXT_BYTES] = {};

    // Fixed before the transport starts; read-only afterwards.
    char host[SCORE_HOST_MAX + 1] = {};
    uint16_t port = 80;
    RequestText request;
    std::chrono::steady_clock::time_point read_deadline;
    // The game's replay and the head of the request that carries it; sent
    // only once the score is stored.
    std::vector<uint8_t> replay;
    RequestText replay_head;
};

// Starts carrying ex; it ends in exchange_finish. False when no more can
// start now (the form then says the connection failed).
bool exchange_launch(const std::shared_ptr<Exchange> &ex);

// The host a score request names and signs (build_score_request): the
// desktop's transport sends the absolute target; fetch sends the path alone
// (null).
const char *exchange_request_host(const char *score_host);

void exchange_set_stage(Exchange *ex, int stage);
bool exchange_abandoned(Exchange *ex);
// The message the form shows; called once, by the transport.
void exchange_finish(Exchange *ex, const char *message);

// Whether the server's message says the score was stored, so that the
// replay follows.
bool reply_stores_score(const char *message);
