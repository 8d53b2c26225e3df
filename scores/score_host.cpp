// The score server the game talks to, fixed when the game is built. Kept alone
// in its file so a test build of the game can link a different host.
#include "protocol.h"

#ifndef KV_SCORE_HOST
#error "KV_SCORE_HOST must name the score server"
#endif
static_assert(sizeof(KV_SCORE_HOST) - 1 <= SCORE_HOST_MAX, "score host too long for a request");
static_assert(sizeof(KV_SCORE_HOST) > 1, "score host is empty");

const char *score_host = KV_SCORE_HOST;
