// Test helper: a score server's /metrics read through the Prometheus
// project's own parser (tests/server/read_metrics.py on Debian's
// python3-prometheus-client), so a malformed exposition fails the test.
#pragma once

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "tests/server/score_server.h"

// The body of an answer, after its head.
inline std::string body_of(const std::string &reply)
{
    size_t at = reply.find("\r\n\r\n");
    return at == std::string::npos ? "" : reply.substr(at + 4);
}

// /metrics read through the Prometheus project's own parser: each sample as
// "name{label=value,...}" to its value, and each family as "family NAME" to
// its type. Empty when the answer is not a well-formed exposition.
struct Scrape {
    std::string status_line, content_type;
    std::map<std::string, double> samples;
    std::map<std::string, std::string> families;
    double at(const std::string &key) const
    {
        auto found = samples.find(key);
        return found == samples.end() ? -1 : found->second;
    }
};

inline Scrape scrape(const ScoreServer &s, const std::string &proxy_header = "")
{
    Scrape got;
    std::string reply = tcp_exchange(s.port, proxy_header + "GET /metrics HTTP/1.0\r\n\r\n");
    got.status_line = reply.substr(0, reply.find("\r\n"));
    size_t type = reply.find("Content-Type: ");
    if (type != std::string::npos)
        got.content_type = reply.substr(type + 14, reply.find("\r\n", type) - type - 14);
    std::string file = s.dir + "/metrics.txt";
    FILE *out = fopen(file.c_str(), "w");
    std::string body = body_of(reply);
    fwrite(body.data(), 1, body.size(), out);
    fclose(out);
    std::istringstream lines(command_output("'" KV_READ_METRICS "' <'" + file + "'"));
    for (std::string line; std::getline(lines, line);) {
        size_t space = line.rfind(' ');
        if (line.rfind("family ", 0) == 0)
            got.families["family " + line.substr(7, space - 7)] = line.substr(space + 1);
        else
            got.samples[line.substr(0, space)] = atof(line.c_str() + space + 1);
    }
    return got;
}

inline std::string requests_key(const char *kind, const char *outcome)
{
    return std::string("kelvadrome_scores_requests_total{kind=") + kind + ",outcome=" + outcome + "}";
}
