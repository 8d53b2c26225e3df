// kelvadrome-scores: the game's score server. Reads its options, finds the
// database, and hands over to the network loop until SIGTERM.
#include <sodium.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "server/pages.h"
#include "server/server.h"
#include "server/web_root.h"
#include "server/store.h"

namespace {

void usage(FILE *out)
{
    fprintf(out,
            "Usage: kelvadrome-scores [options]\n"
            "  --listen ADDR:PORT       address to serve on (default 127.0.0.1:8080;\n"
            "                           port 0 picks a free one)\n"
            "  --db FILE|URI            score database: a SQLite file (default\n"
            "                           $XDG_DATA_HOME/kelvadrome/scores.db) or a\n"
            "                           postgresql://USER@HOST:PORT/DBNAME URI that\n"
            "                           any number of servers may share\n"
            "  --rate-limit N           submissions per client address, and per\n"
            "                           account, per minute (default 60, 0 for no limit)\n"
            "  --max-connections N      connections served at once (default 256)\n"
            "  --max-per-address N      connections one client address may hold\n"
            "                           (default 8, 0 for no limit)\n"
            "  --log FILE               append messages to FILE instead of standard\n"
            "                           error; SIGHUP reopens it after a rotation\n"
            "  --quiet                  no line per request on standard error\n"
            "  --proxy-protocol         every connection starts with a PROXY v1 header\n"
            "                           (HAProxy's send-proxy) giving the player's\n"
            "                           address; others are closed unanswered\n"
            "  --web-root DIR           serve the browser edition (the kelvadrome-web\n"
            "                           package's folder) at /play/\n"
            "  --copy-db FROM TO        copy accounts and scores between a SQLite file\n"
            "                           and a PostgreSQL URI, either way; rows already\n"
            "                           there are skipped, so it is safe to run again\n"
            "  --help                   this text\n");
}

bool parse_count(const char *text, int *out)
{
    char *end = nullptr;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (errno || !end || *end || end == text || value < 0 || value > 1000000000)
        return false;
    *out = int(value);
    return true;
}

bool parse_listen(const std::string &text, ServerConfig *config)
{
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    std::string host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    int port;
    if (!parse_count(text.c_str() + colon + 1, &port) || port > 65535)
        return false;
    config->listen_host = host;
    config->listen_port = uint16_t(port);
    return true;
}

// Creates each missing folder of path's parent, like mkdir -p.
bool make_parent_dirs(const std::string &path)
{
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
    if (data && data[0] == '/') {
        base = data;
    } else {
        const char *home = getenv("HOME");
        base = std::string(home && home[0] ? home : ".") + "/.local/share";
    }
    return base + "/kelvadrome/scores.db";
}

}  // namespace

int main(int argc, char **argv)
{
    hold_hangups();
    ServerConfig config;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool has_value = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--quiet") {
            config.quiet = true;
        } else if (arg == "--proxy-protocol") {
            config.proxy_protocol = true;
        } else if (arg == "--listen" && has_value) {
            if (!parse_listen(argv[++i], &config)) {
                fprintf(stderr, "kelvadrome-scores: --listen wants ADDR:PORT, not %s\n", argv[i]);
                return 2;
            }
        } else if (arg == "--copy-db") {
            if (i + 2 >= argc) {
                fprintf(stderr, "kelvadrome-scores: --copy-db needs FROM and TO\n");
                return 2;
            }
            return store_copy(argv[i + 1], argv[i + 2]);
        } else if (arg == "--max-per-address" && has_value) {
            if (!parse_count(argv[++i], &config.max_per_address)) {
                fprintf(stderr, "kelvadrome-scores: --max-per-address wants a count, not %s\n", argv[i]);
                return 2;
            }
        } else if (arg == "--web-root" && has_value) {
            config.web_root = argv[++i];
        } else if (arg == "--log" && has_value) {
            config.log_path = argv[++i];
        } else if (arg == "--db" && has_value) {
            config.db_path = argv[++i];
        } else if (arg == "--rate-limit" && has_value) {
            if (!parse_count(argv[++i], &config.rate_limit)) {
                fprintf(stderr, "kelvadrome-scores: --rate-limit wants a count, not %s\n", argv[i]);
                return 2;
            }
        } else if (arg == "--max-connections" && has_value) {
            if (!parse_count(argv[++i], &config.max_connections) || config.max_connections < 1) {
                fprintf(stderr, "kelvadrome-scores: --max-connections wants a count above 0, not %s\n",
                        argv[i]);
                return 2;
            }
        } else {
            fprintf(stderr, "kelvadrome-scores: unknown option %s\n", argv[i]);
            usage(stderr);
            return 2;
        }
    }
    std::string log_error;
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
    if (sodium_init() < 0) {
        fprintf(stderr, "kelvadrome-scores: libsodium failed to start\n");
        return 1;
    }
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
