// The address the web-page button opens: the score server the game was
// built for.
#include "platform.h"

#ifndef KV_SCORE_HOST
#define KV_SCORE_HOST "localhost"
#endif

const char WEB_PAGE_URL[] = "http://" KV_SCORE_HOST "/";
