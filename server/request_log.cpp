// Request lines: text for people, JSON for log collectors, the same fields.
#include "server/request_log.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "server/pages.h"

namespace {

// 2026-12-13T14:06:28.123Z
std::string utc_stamp(double unix_time)
{
    time_t seconds = time_t(unix_time);
    int millis = int((unix_time - double(seconds)) * 1000);
    struct tm parts;
    char text[40] = "";
    if (gmtime_r(&seconds, &parts))
        strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    char stamp[48];
    snprintf(stamp, sizeof stamp, "%s.%03dZ", text, millis);
    return stamp;
}

// A name in double quotes, its own quotes and backslashes escaped, so the
// line reads back unambiguously.
std::string quoted(const char *text)
{
    std::string out = "\"";
    for (const char *p = text; *p; ++p) {
        if (*p == '"' || *p == '\\')
            out += '\\';
        out += *p;
    }
    return out + "\"";
}

std::string seconds_text(double seconds, const char *format)
{
    char text[32];
    snprintf(text, sizeof text, format, seconds);
    return text;
}

}  // namespace

std::string request_log_line(const RequestRecord &r, LogFormat format, double unix_time)
{
    const OutcomeInfo &o = OUTCOMES[r.outcome];
    if (format == LOG_JSON) {
        std::string line = "{\"time\": \"" + utc_stamp(unix_time) + "\", \"address\": \"" +
                           json_escape(r.address) + "\", \"kind\": \"" + KIND_LABELS[r.kind] +
                           "\", \"outcome\": \"" + o.label + "\", \"status\": " + std::to_string(o.status) +
                           ", \"duration_s\": " + seconds_text(r.seconds, "%.6f");
        if (r.name[0])
            line += ", \"name\": \"" + json_escape(r.name) + "\", \"mode\": " + std::to_string(r.mode) +
                    ", \"score\": " + std::to_string(r.score);
        return line + ", \"message\": \"" + json_escape(r.message) + "\"}";
    }
    std::string line = utc_stamp(unix_time) + " " + r.address + " " + KIND_LABELS[r.kind] + " " + o.label +
                       " " + seconds_text(r.seconds, "%.3fs") + " ";
    if (r.name[0])
        line += quoted(r.name) + " mode " + std::to_string(r.mode) + " score " + std::to_string(r.score) + ": ";
    return line + r.message;
}

void log_request(const RequestRecord &r, LogFormat format)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::string line = request_log_line(r, format, double(now.tv_sec) + double(now.tv_nsec) / 1e9) + "\n";
    fwrite(line.data(), 1, line.size(), stderr);
}
