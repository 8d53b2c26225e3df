// Command-line parsing: a table of long options, each with a handler that
// fills LaunchOptions or ends the run. "--name value" and "--name=value" both
// work for options that take a value.
#include "shell/cmdline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scores/score_host.h"

#ifndef KV_VERSION
#define KV_VERSION "unknown"
#endif

namespace {

// A handler returns true to go on; false means exit with *status.
using OptionHandler = bool (*)(const char *value, LaunchOptions *out, int *status);

struct Option {
    const char *name;
    const char *value_name;  // null: takes no value
    const char *help;
    OptionHandler handle;
};

bool show_help(const char *, LaunchOptions *, int *status);

bool show_version(const char *, LaunchOptions *, int *status)
{
    printf("kelvadrome %s\n", KV_VERSION);
    *status = 0;
    return false;
}

bool set_window(const char *, LaunchOptions *out, int *)
{
    out->windowed = true;
    out->mode_chosen = true;
    return true;
}

bool set_fullscreen(const char *, LaunchOptions *out, int *)
{
    out->windowed = false;
    out->mode_chosen = true;
    return true;
}

bool set_uncapped(const char *, LaunchOptions *out, int *)
{
    out->uncapped = true;
    return true;
}

// where names the source of the value in the message: the option or the
// environment variable.
bool take_score_host(const char *where, const char *value, LaunchOptions *out, int *status)
{
    char why[128];
    ScoreHostParts parts;
    if (!parse_score_host(value, &parts, why, sizeof why)) {
        fprintf(stderr, "kelvadrome: %s \"%s\" is not HOST or HOST:PORT: %s\n", where, value, why);
        *status = EXIT_USAGE;
        return false;
    }
    snprintf(out->score_host, sizeof out->score_host, "%s", value);
    return true;
}

bool set_score_host(const char *value, LaunchOptions *out, int *status)
{
    return take_score_host("--score-host", value, out, status);
}

bool set_replay(const char *value, LaunchOptions *out, int *)
{
    out->replay_path = value;
    return true;
}

bool set_verify_replay(const char *value, LaunchOptions *out, int *)
{
    out->verify_replay_path = value;
    return true;
}

const Option options[] = {
    {"--window", nullptr, "play in a 1024 x 768 window", set_window},
    {"--fullscreen", nullptr, "play full screen (the default)", set_fullscreen},
    {"--score-host", "HOST[:PORT]", "send scores to this server (or set KELVADROME_SCORE_HOST)",
     set_score_host},
    {"--uncapped", nullptr, "draw frames as fast as possible (for benchmarks)", set_uncapped},
    {"--replay", "FILE", "watch a recorded game, then quit", set_replay},
    {"--verify-replay", "FILE", "replay a recorded game without a window and check its score",
     set_verify_replay},
    {"--help", nullptr, "show this help and exit", show_help},
    {"--version", nullptr, "show the version and exit", show_version},
};

void print_usage(FILE *to)
{
    fprintf(to, "Usage: kelvadrome [OPTION]... [f] [FILE.kvr]\n"
                "A mouse-driven arcade game. An argument starting with f also asks for a window;\n"
                "a FILE.kvr is watched as with --replay.\n\n");
    for (const Option &o : options) {
        char left[64];
        snprintf(left, sizeof left, "%s%s%s", o.name, o.value_name ? " " : "",
                 o.value_name ? o.value_name : "");
        fprintf(to, "  %-24s  %s\n", left, o.help);
    }
    fprintf(to, "\nWithout a choice, scores go to %s.\n", BUILT_IN_SCORE_HOST);
}

bool show_help(const char *, LaunchOptions *, int *status)
{
    print_usage(stdout);
    *status = 0;
    return false;
}

bool usage_error(const char *what, const char *arg, int *status)
{
    fprintf(stderr, "kelvadrome: %s: %s\n", what, arg);
    print_usage(stderr);
    *status = EXIT_USAGE;
    return false;
}

const Option *find_option(const char *arg, size_t name_length)
{
    for (const Option &o : options)
        if (strlen(o.name) == name_length && strncmp(o.name, arg, name_length) == 0)
            return &o;
    return nullptr;
}

// One "--" argument, with its value taken from "=..." or the next argument.
bool take_option(int argc, char **argv, int *i, LaunchOptions *out, int *status)
{
    const char *arg = argv[*i];
    const char *equals = strchr(arg, '=');
    size_t name_length = equals ? size_t(equals - arg) : strlen(arg);
    const Option *o = find_option(arg, name_length);
    if (!o)
        return usage_error("unknown option", arg, status);
    const char *value = nullptr;
    if (o->value_name) {
        if (equals)
            value = equals + 1;
        else if (*i + 1 < argc)
            value = argv[++*i];
        else
            return usage_error("option needs a value", arg, status);
    } else if (equals) {
        return usage_error("option takes no value", arg, status);
    }
    return o->handle(value, out, status);
}

// A file manager opens a downloaded game as a bare path (the desktop entry's
// %f), so "fun.kvr" is a replay to watch and not the f switch.
bool names_replay_file(const char *arg)
{
    size_t n = strlen(arg);
    return n > 4 && strcmp(arg + n - 4, ".kvr") == 0;
}

}  // namespace

CmdlineVerdict parse_command_line(int argc, char **argv, LaunchOptions *out, int *exit_status)
{
    *out = LaunchOptions();
    bool bare_f = false;
    const char *bare_replay = nullptr;
    for (int i = 1; i < argc; i++) {
        if (!argv[i])
            continue;
        if (strncmp(argv[i], "--", 2) == 0) {
            if (!take_option(argc, argv, &i, out, exit_status))
                return CMDLINE_EXIT;
        } else if (names_replay_file(argv[i])) {
            bare_replay = argv[i];
        } else {
            bare_f = bare_f || argv[i][0] == 'f';
        }
    }
    if (!out->replay_path)
        out->replay_path = bare_replay;
    // --window and --fullscreen say it outright; the f rule is the fallback.
    if (!out->mode_chosen)
        out->windowed = bare_f;
    // The command line wins over the environment.
    const char *env = getenv("KELVADROME_SCORE_HOST");
    if (!out->score_host[0] && env && *env &&
        !take_score_host("KELVADROME_SCORE_HOST", env, out, exit_status))
        return CMDLINE_EXIT;
    return CMDLINE_PLAY;
}
