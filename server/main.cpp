// kelvadrome-scores: the game's score server. Reads its options, finds the
// database, and hands over to the network loop until SIGTERM.
#include <sodium.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/numbers.h"
#include "server/pages.h"
#include "server/server.h"
#include "server/web_root.h"
#include "server/store.h"

namespace {

// A count on the command line: 0 to a billion, digits only.
bool parse_count(const char *text, int *out)
{
    uint32_t value;
    // The ceiling of a billion keeps the value within an int.
    if (!parse_decimal(text, 1000000000, &value))
        return false;
    *out = int(value);
    return true;
}

bool parse_listen(const std::string &text, ServerConfig *config)
{
    // The last colon splits host from port, so "[::1]:8080" gives host "::1" and port 8080.
    // ":8080", with no host at all, is refused.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    std::string host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // Port 0 asks the system for a free one.
    uint16_t port;
    // PORT_ZERO_ALLOWED lets port 0 through, so the system picks a free port.
    if (!parse_port(text.c_str() + colon + 1, text.size() - colon - 1, PORT_ZERO_ALLOWED, &port))
        return false;
    config->listen_host = host;
    config->listen_port = port;
    return true;
}

// Creates each missing folder of path's parent, like mkdir -p.
bool make_parent_dirs(const std::string &path)
{
    // The search starts at index 1 so that the leading '/' of an absolute path never produces an
    // empty folder name. Each prefix ending at a '/' is made, and the final part, the file itself,
    // never is. For example, "/a/b/scores.db" makes "/a" and then "/a/b". A folder that already
    // exists is not an error.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        std::string dir = path.substr(0, at);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

std::string default_db_path()
{
    const char *data = getenv("XDG_DATA_HOME");
    std::string base;
    // XDG_DATA_HOME is used only when it is absolute. Otherwise the path falls back to
    // HOME/.local/share, and with no HOME to "./.local/share".
    if (data && data[0] == '/') {
        base = data;
    } else {
        const char *home = getenv("HOME");
        base = std::string(home && home[0] ? home : ".") + "/.local/share";
    }
    return base + "/kelvadrome/scores.db";
}

// One option: the handler gets the option's values (none, one or two) and
// returns false to end the run with *status.
using OptionHandler = bool (*)(const char *const *values, ServerConfig *config, int *status);

// One entry of the option table. value_count is 0, 1 or 2, which matches the two-slot values array
// that parse_options fills in.
struct Option {
    const char *name;
    const char *value_names;  // as the help shows them; null: takes no value
    int value_count;
    const char *help;         // lines after the first are indented under it
    OptionHandler handle;
};

bool show_help(const char *const *, ServerConfig *, int *status);

// Exit status 2 marks a usage mistake. Returning false lets handlers chain this after a parse with
// ||.
bool bad_value(const char *option, const char *wants, const char *value, int *status)
{
    fprintf(stderr, "kelvadrome-scores: %s wants %s, not %s\n", option, wants, value);
    *status = 2;
    return false;
}

bool set_listen(const char *const *v, ServerConfig *config, int *status)
{
    return parse_listen(v[0], config) || bad_value("--listen", "ADDR:PORT", v[0], status);
}

bool set_db(const char *const *v, ServerConfig *config, int *)
{
    config->db_path = v[0];
    return true;
}

bool set_rate_limit(const char *const *v, ServerConfig *config, int *status)
{
    return parse_count(v[0], &config->rate_limit) || bad_value("--rate-limit", "a count", v[0], status);
}

bool set_max_connections(const char *const *v, ServerConfig *config, int *status)
{
    // Unlike the other counts, the connection limit must be at least 1, since 0 does not mean "no
    // limit" here.
    return (parse_count(v[0], &config->max_connections) && config->max_connections >= 1) ||
           bad_value("--max-connections", "a count above 0", v[0], status);
}

bool set_max_per_address(const char *const *v, ServerConfig *config, int *status)
{
    return parse_count(v[0], &config->max_per_address) ||
           bad_value("--max-per-address", "a count", v[0], status);
}

bool set_log(const char *const *v, ServerConfig *config, int *)
{
    config->log_path = v[0];
    return true;
}

bool set_quiet(const char *const *, ServerConfig *config, int *)
{
    config->quiet = true;
    return true;
}

bool set_log_format(const char *const *v, ServerConfig *config, int *status)
{
    if (strcmp(v[0], "text") == 0)
        config->log_format = LOG_TEXT;
    else if (strcmp(v[0], "json") == 0)
        config->log_format = LOG_JSON;
    else
        return bad_value("--log-format", "text or json", v[0], status);
    return true;
}

bool set_proxy_protocol(const char *const *, ServerConfig *config, int *)
{
    config->proxy_protocol = true;
    return true;
}

bool set_metrics_from(const char *const *v, ServerConfig *config, int *status)
{
    std::string bad;
    // On failure, parse_networks names in bad the piece it could not read, so the message can
    // quote it.
    if (parse_networks(v[0], &config->metrics_from, &bad))
        return true;
    fprintf(stderr, "kelvadrome-scores: --metrics-from wants CIDR[,CIDR...]; \"%s\" is not one\n", bad.c_str());
    *status = 2;
    return false;
}

bool set_web_root(const char *const *v, ServerConfig *config, int *)
{
    config->web_root = v[0];
    return true;
}

// Copies and ends the run: the server does not start.
bool copy_db(const char *const *v, ServerConfig *, int *status)
{
    *status = store_copy(v[0], v[1]);
    // The run always ends here, with store_copy's own status, whether or not the copy succeeded.
    return false;
}

// The table gives the order of the help text and is searched linearly by find_option. A '\n' in
// the help starts an indented continuation line.
const Option OPTIONS[] = {
    {"--listen", "ADDR:PORT", 1,
     "address to serve on (default 127.0.0.1:8080;\nport 0 picks a free one)", set_listen},
    {"--db", "FILE|URI", 1,
     "score database: a SQLite file (default\n$XDG_DATA_HOME/kelvadrome/scores.db) or a\n"
     "postgresql://USER@HOST:PORT/DBNAME URI that\nany number of servers may share",
     set_db},
    {"--rate-limit", "N", 1,
     "submissions per client address, and per\naccount, per minute (default 60, 0 for no limit)",
     set_rate_limit},
    {"--max-connections", "N", 1, "connections served at once (default 256)", set_max_connections},
    {"--max-per-address", "N", 1,
     "connections one client address may hold\n(default 8, 0 for no limit)", set_max_per_address},
    {"--log", "FILE", 1,
     "append messages to FILE instead of standard\nerror; SIGHUP reopens it after a rotation", set_log},
    {"--log-format", "text|json", 1,
     "a request's line as text (the default) or as\none JSON object; see the manual for the fields",
     set_log_format},
    {"--quiet", nullptr, 0, "no line per request on standard error", set_quiet},
    {"--proxy-protocol", nullptr, 0,
     "every connection starts with a PROXY v1 header\n(HAProxy's send-proxy) giving the player's\n"
     "address; others are closed unanswered",
     set_proxy_protocol},
    {"--metrics-from", "CIDR,...", 1,
     "addresses that may read /metrics (default\n127.0.0.0/8,::1; behind a balancer, the\n"
     "PROXY header's); others are told 404",
     set_metrics_from},
    {"--web-root", "DIR", 1,
     "serve the browser edition (the kelvadrome-web\npackage's folder) at /play/", set_web_root},
    {"--copy-db", "FROM TO", 2,
     "copy accounts, scores and kept replays between a\nSQLite file and a PostgreSQL URI, either way; rows\n"
     "already there are skipped, so it is safe to run again",
     copy_db},
    {"--help", nullptr, 0, "this text", show_help},
};

void usage(FILE *out)
{
    fprintf(out, "Usage: kelvadrome-scores [options]\n");
    for (const Option &o : OPTIONS) {
        char left[64];
        snprintf(left, sizeof left, "%s%s%s", o.name, o.value_names ? " " : "",
                 o.value_names ? o.value_names : "");
        // The left column is padded to 24 characters, and continuation lines are indented 27
        // spaces (2 + 24 + 1) so they line up under the first line of help.
        fprintf(out, "  %-24s ", left);
        for (const char *line = o.help; *line;) {
            const char *end = strchr(line, '\n');
            size_t length = end ? size_t(end - line) : strlen(line);
            fprintf(out, "%s%.*s\n", line == o.help ? "" : "                           ", int(length),
                    line);
            // Moves past the printed piece and its '\n', if there is one. The loop stops at the
            // help text's terminating zero.
            line += length + (end ? 1 : 0);
        }
    }
}

bool show_help(const char *const *, ServerConfig *, int *status)
{
    usage(stdout);
    *status = 0;
    return false;
}

const Option *find_option(const char *arg, size_t length)
{
    // "-h" is the only short form, and it is an alias for "--help".
    if (strcmp(arg, "-h") == 0)
        arg = "--help", length = strlen(arg);
    // The exact length check stops a prefix such as "--d" from matching "--db". Comparing only
    // length characters lets "--db=FILE" match "--db".
    for (const Option &o : OPTIONS)
        if (strlen(o.name) == length && strncmp(o.name, arg, length) == 0)
            return &o;
    return nullptr;
}

bool usage_error(const char *what, const char *arg, int *status)
{
    fprintf(stderr, "kelvadrome-scores: %s %s (see --help)\n", what, arg);
    *status = 2;
    return false;
}

// Reads argv into *config; false ends the run with *status (help shown,
// a copy made, or a mistake reported).
bool parse_options(int argc, char **argv, ServerConfig *config, int *status)
{
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // A single value may also follow an equals sign: --db=FILE.
        const char *equals = strncmp(arg, "--", 2) == 0 ? strchr(arg, '=') : nullptr;
        const Option *o = find_option(arg, equals ? size_t(equals - arg) : strlen(arg));
        if (!o)
            return usage_error("unknown option", arg, status);
        const char *values[2] = {nullptr, nullptr};
        // Only a one-value option takes the "=" form. "--copy-db=A" is told to give its values
        // apart, and "--quiet=1" is told it takes no value.
        if (equals && o->value_count != 1)
            return usage_error(o->value_count ? "needs its values apart:" : "takes no value:", arg,
                               status);
        if (equals) {
            values[0] = equals + 1;
        } else {
            // Checks that enough arguments remain for all the values. For example, with argc 3, i
            // at 2 and one value wanted, 3 >= 3 means the value is missing. value_count is at
            // least 1 here, so value_names is set.
            if (i + o->value_count >= argc) {
                // "--copy-db needs FROM and TO"
                std::string wanted = o->value_names;
                if (wanted.find(' ') != std::string::npos)
                    wanted.replace(wanted.find(' '), 1, " and ");
                fprintf(stderr, "kelvadrome-scores: %s needs %s\n", o->name, wanted.c_str());
                *status = 2;
                return false;
            }
            // The values are taken from the following arguments, and i is advanced past them.
            for (int k = 0; k < o->value_count; ++k)
                values[k] = argv[++i];
        }
        // Options run in command-line order, so a repeated option's later value wins. The first
        // handler that returns false ends the run.
        if (!o->handle(values, config, status))
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    // SIGHUP is blocked before anything else, so a hangup that arrives before serving's signal set
    // exists stays pending instead of ending the process. Threads started later inherit this mask.
    hold_hangups();
    ServerConfig config;
    std::string unused;
    // The default metrics networks are filled in before the options, and --metrics-from is applied
    // after them.
    parse_networks(DEFAULT_METRICS_FROM, &config.metrics_from, &unused);
    int status = 0;
    if (!parse_options(argc, argv, &config, &status))
        return status;
    std::string log_error;
    // The log is opened before the other checks. Since open_log moves it onto standard error,
    // their error messages land in the log.
    if (!config.log_path.empty() && !open_log(config.log_path, &log_error)) {
        fprintf(stderr, "kelvadrome-scores: %s\n", log_error.c_str());
        return 1;
    }
    std::string web_error;
    if (!config.web_root.empty() && !web_root_usable(config.web_root, &web_error)) {
        fprintf(stderr, "kelvadrome-scores: %s\n", web_error.c_str());
        return 1;
    }
    pages_link_play(!config.web_root.empty());
    // A negative result from sodium_init means libsodium cannot be used, and the server does not
    // start.
    if (sodium_init() < 0) {
        fprintf(stderr, "kelvadrome-scores: libsodium failed to start\n");
        return 1;
    }
    // Folders are created only for the default database path. A path given with --db is used as it
    // is.
    if (config.db_path.empty()) {
        config.db_path = default_db_path();
        if (!make_parent_dirs(config.db_path)) {
            fprintf(stderr, "kelvadrome-scores: cannot create the folder of %s: %s\n",
                    config.db_path.c_str(), strerror(errno));
            return 1;
        }
    }
    return run_server(config);
}
