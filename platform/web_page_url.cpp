// The address the web-page button opens: the leaderboard of the score server
// the game talks to, built in or chosen at start-up.
#include <cstdio>

#include "platform/platform.h"
#include "scores/score_host.h"

const char *web_page_url()
{
    static char url[SCORE_HOST_MAX + 16];
    snprintf(url, sizeof url, "http://%s/", score_host);
    return url;
}
