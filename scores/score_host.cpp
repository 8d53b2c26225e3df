// The score server the game talks to: the host it was built for, unless the
// player or a launcher chose another at start-up. Also the one check of what
// a host value may look like, since it is pasted into the request as it is.
#include "scores/score_host.h"

#include <cstdio>
#include <cstring>

#include "common/numbers.h"

#ifndef KV_SCORE_HOST
#error "KV_SCORE_HOST must name the score server"
#endif
static_assert(sizeof(KV_SCORE_HOST) - 1 <= SCORE_HOST_MAX, "score host too long for a request");
static_assert(sizeof(KV_SCORE_HOST) > 1, "score host is empty");

const char BUILT_IN_SCORE_HOST[] = KV_SCORE_HOST;
const char *score_host = KV_SCORE_HOST;

namespace {

char chosen_host[SCORE_HOST_MAX + 1];

// Letters, digits, dots and hyphens: names and IPv4 addresses. Anything else
// (a space, a slash, a quote) would change the meaning of the request line.
bool host_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '-';
}

bool fail(char *why, size_t why_size, const char *text)
{
    if (why && why_size)
        snprintf(why, why_size, "%s", text);
    return false;
}

}  // namespace

bool parse_score_host(const char *text, ScoreHostParts *out, char *why, size_t why_size)
{
    size_t length = text ? strlen(text) : 0;
    if (length == 0)
        return fail(why, why_size, "it is empty");
    if (length > size_t(SCORE_HOST_MAX))
        return fail(why, why_size, "it is too long");
    const char *colon = strchr(text, ':');
    size_t host_length = colon ? size_t(colon - text) : length;
    if (host_length == 0)
        return fail(why, why_size, "the host name is missing");
    for (size_t i = 0; i < host_length; i++)
        if (!host_char(text[i]))
            return fail(why, why_size, "a host name holds only letters, digits, dots and hyphens");
    out->port = 80;
    if (colon) {
        if (colon[1] == '\0')
            return fail(why, why_size, "the port is missing after the colon");
        if (!parse_port(colon + 1, strlen(colon + 1), PORT_ZERO_REFUSED, &out->port))
            return fail(why, why_size, "the port must be a number from 1 to 65535");
    }
    memcpy(out->host, text, host_length);
    out->host[host_length] = '\0';
    return true;
}

bool choose_score_host(const char *text, char *why, size_t why_size)
{
    ScoreHostParts parts;
    if (!parse_score_host(text, &parts, why, why_size))
        return false;
    snprintf(chosen_host, sizeof chosen_host, "%s", text);
    score_host = chosen_host;
    return true;
}
