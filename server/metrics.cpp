// Counters and histograms in plain arrays indexed by kind and outcome; the
// exposition lists every pair that can happen, zero or not, so a rate over
// time has its series from the start.
#include "server/metrics.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

// Sent as the Content-Type of the exposition; the version names the text format that the samples
// below follow.
const char METRICS_CONTENT_TYPE[] = "text/plain; version=0.0.4; charset=utf-8";

namespace {

// Put before every name of the server's own metrics; the process figures are written without it.
const char PREFIX[] = "kelvadrome_scores_";
// Seconds; a score's answer usually takes milliseconds, a first upload's a
// password hash, a crowd's or an outage's up to the deadlines.
const double BUCKETS[] = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};
// Derived from the table (11 bounds), so adding a bound widens every histogram and its exposition
// together.
constexpr int BUCKET_COUNT = sizeof BUCKETS / sizeof BUCKETS[0];
// The kinds whose answer time is measured.
const RequestKind TIMED[] = {KIND_UPLOAD, KIND_REPLAY, KIND_REPLAY_FILE, KIND_PAGE};

struct Histogram {
    // Cumulative: an answer of 0.03 s adds one to the 0.05 bound and every bound above it, 8 of
    // the 11.
    uint64_t buckets[BUCKET_COUNT] = {};  // each counts answers up to its bound
    uint64_t count = 0;
    double sum = 0;
};

// File-scope arrays start at zero, so every pair can be listed before anything has been counted.
uint64_t requests[KIND_COUNT][OUTCOME_COUNT];
// Filled for every kind by metrics_count_request, but only the kinds in TIMED are written out.
Histogram durations[KIND_COUNT];
uint64_t connections = 0;
// Read during static initialization, so it stands for the process's start.
const double started_at = double(time(nullptr));

void header(std::string &out, const char *name, const char *type, const char *help)
{
    out += std::string("# HELP ") + PREFIX + name + " " + help + "\n# TYPE " + PREFIX + name + " " +
           type + "\n";
}

// Exact for counts and sums; a bucket's bound is written as it was given.
std::string number(double value, const char *format = "%.17g")
{
    // %.17g of a double writes at most 24 characters, which fits in these 40.
    char text[40];
    snprintf(text, sizeof text, format, value);
    return text;
}

void sample(std::string &out, const std::string &name, const std::string &labels, double value)
{
    // An empty label set leaves out the braces as well.
    out += name + (labels.empty() ? "" : "{" + labels + "}") + " " + number(value) + "\n";
}

void gauge(std::string &out, const char *name, const char *help, double value)
{
    header(out, name, "gauge", help);
    sample(out, PREFIX + std::string(name), "", value);
}

void request_counts(std::string &out)
{
    header(out, "requests_total", "counter",
           "Requests by kind (upload, replay, replay_file, page, health, metrics, web_file, other) and by what became of them.");
    // A pair is listed only when the outcome's kinds mask has bit k set; for example, a mask of
    // 0b101 shows that outcome for kinds 0 and 2. Each listed pair is written even when its count
    // is zero.
    for (int k = 0; k < KIND_COUNT; ++k)
        for (int o = 0; o < OUTCOME_COUNT; ++o)
            if (OUTCOMES[o].kinds & (1u << k))
                sample(out, std::string(PREFIX) + "requests_total",
                       std::string("kind=\"") + KIND_LABELS[k] + "\",outcome=\"" + OUTCOMES[o].label + "\"",
                       double(requests[k][o]));
}

void answer_times(std::string &out)
{
    header(out, "request_duration_seconds", "histogram",
           "Seconds from a connection's arrival to its answer, for uploads, replays, "
           "downloads of kept replays and pages.");
    const std::string name = std::string(PREFIX) + "request_duration_seconds";
    for (RequestKind kind : TIMED) {
        const Histogram &h = durations[kind];
        std::string kind_label = std::string("kind=\"") + KIND_LABELS[kind] + "\"";
        for (int b = 0; b < BUCKET_COUNT; ++b)
            sample(out, name + "_bucket", kind_label + ",le=\"" + number(BUCKETS[b], "%g") + "\"", double(h.buckets[b]));
        // Every answer falls under +Inf, so this bucket equals the count.
        sample(out, name + "_bucket", kind_label + ",le=\"+Inf\"", double(h.count));
        sample(out, name + "_sum", kind_label, h.sum);
        sample(out, name + "_count", kind_label, double(h.count));
    }
}

// Resident memory from /proc/self/statm, in bytes; 0 when unreadable.
double resident_bytes()
{
    FILE *f = fopen("/proc/self/statm", "r");
    unsigned long long size = 0, resident = 0;
    // The second field of statm is resident pages, which are turned into bytes with the page size.
    bool read = f && fscanf(f, "%llu %llu", &size, &resident) == 2;
    if (f)
        fclose(f);
    return read ? double(resident) * double(sysconf(_SC_PAGESIZE)) : 0;
}

// User and system CPU seconds of the whole process.
double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The summed microseconds may exceed a million; dividing the total still gives the right
    // seconds.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int open_fds()
{
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return 0;
    int n = 0;
    while (dirent *entry = readdir(dir))
        n += entry->d_name[0] != '.';
    closedir(dir);
    return n - 1;  // the listing's own descriptor
}

// The process figures under the names every Prometheus client library uses.
void process_figures(std::string &out)
{
    rlimit files{};
    // The soft limit is the one reported as the maximum.
    getrlimit(RLIMIT_NOFILE, &files);
    const struct {
        const char *name, *type, *help;
        double value;
    } figures[] = {
        {"process_start_time_seconds", "gauge", "Start time of the process since the Unix epoch in seconds.", started_at},
        {"process_resident_memory_bytes", "gauge", "Resident memory size in bytes.", resident_bytes()},
        {"process_open_fds", "gauge", "Number of open file descriptors.", double(open_fds())},
        {"process_max_fds", "gauge", "Maximum number of open file descriptors.", double(files.rlim_cur)},
        {"process_cpu_seconds_total", "counter", "Total user and system CPU time spent in seconds.", cpu_seconds()},
    };
    for (const auto &f : figures) {
        // These names carry no PREFIX, matching what client libraries write.
        out += std::string("# HELP ") + f.name + " " + f.help + "\n# TYPE " + f.name + " " + f.type + "\n";
        sample(out, f.name, "", f.value);
    }
}

}  // namespace

void metrics_count_request(RequestKind kind, Outcome outcome, double seconds)
{
    // There is no bounds check, so kind must be below KIND_COUNT and outcome below OUTCOME_COUNT.
    ++requests[kind][outcome];
    Histogram &h = durations[kind];
    for (int b = 0; b < BUCKET_COUNT; ++b)
        h.buckets[b] += seconds <= BUCKETS[b];
    ++h.count;
    h.sum += seconds;
}

void metrics_count_connection()
{
    ++connections;
}

// The gauges come from the caller at the moment of asking; counters and histograms come from the
// statics here.
std::string metrics_exposition(const MetricsGauges &g)
{
    std::string out;
    request_counts(out);
    answer_times(out);
    header(out, "connections_total", "counter", "Connections accepted, those turned away at once included.");
    sample(out, std::string(PREFIX) + "connections_total", "", double(connections));
    gauge(out, "open_connections", "Connections open now.", g.open_connections);
    gauge(out, "open_connections_largest_per_address",
          "The most connections one client address holds open now.", g.largest_per_address);
    gauge(out, "database_queue_depth", "Requests waiting for the database thread.", g.database_queue);
    gauge(out, "hash_queue_depth", "Password hashes waiting for or on the hashing threads.", g.hash_queue);
    gauge(out, "leaderboard_age_seconds", "Age of the leaderboard copy the pages are served from.",
          double(g.leaderboard_age_seconds));
    // The flag is written as 1 or 0 because a sample holds only a number.
    gauge(out, "database_reachable", "1 while the database answers, 0 once a call found it unreachable.",
          g.database_reachable ? 1 : 0);
    process_figures(out);
    return out;
}
