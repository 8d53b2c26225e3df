// Serving kept replays. A file is checked every time it is read, so a byte
// changed on disk (or by hand in the database) is never handed out as the
// proof of a score; it answers like a missing one and the log says why.
#include "server/replay_files.h"

#include <cstdio>

#include "replay/replay_format.h"
#include "server/pages.h"

const char MSG_BAD_REPLAY_ID[] = "A replay is asked for as /replays/ID.kvr, its id 16 hex digits";
const char MSG_NO_SUCH_REPLAY[] = "No replay with this id";

namespace {

constexpr char FILE_SUFFIX[] = ".kvr";

bool is_lower_hex(char ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f');
}

}  // namespace

Route replay_file_route(const std::string &path, RequestLine *line)
{
    // Both lengths leave out each array's closing NUL, so the size test allows exactly
    // REPLAY_ID_CHARS characters between the prefix and ".kvr". The prefix itself is taken as
    // already matched by the caller.
    const size_t prefix = sizeof REPLAY_FILES_PATH - 1, suffix = sizeof FILE_SUFFIX - 1;
    if (path.size() != prefix + REPLAY_ID_CHARS + suffix ||
        path.compare(path.size() - suffix, suffix, FILE_SUFFIX) != 0)
        return ROUTE_BAD_REPLAY_ID;
    // Only lowercase hex passes, so each replay has a single spelling of its path.
    std::string id = path.substr(prefix, REPLAY_ID_CHARS);
    for (char ch : id)
        if (!is_lower_hex(ch))
            return ROUTE_BAD_REPLAY_ID;
    line->replay_id = id;
    return ROUTE_REPLAY_FILE;
}

std::string replay_download_link(const std::string &id)
{
    return REPLAY_FILES_PATH + id + FILE_SUFFIX;
}

std::string replay_watch_link(const std::string &id)
{
    return "/play/#watch=" + id;
}

std::string replay_file_name(const KeptReplay &replay)
{
    std::string name;
    for (char ch : replay.name) {
        // A dot is kept only once something has been written, so a name never starts with one:
        // "..a" becomes "_.a".
        bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                     ch == '-' || ch == '_' || (ch == '.' && !name.empty());
        name += plain ? ch : '_';
    }
    // Replaced characters still add '_', so this applies only when the player's name is itself
    // empty.
    if (name.empty())
        name = "player";
    // The "+ 1" skips the leading '/', so "/coins" gives "coins". For example, Ann with score 120
    // gets "Ann-coins-120.kvr". A mode outside the table becomes "game".
    const char *mode = replay.mode >= 0 && replay.mode < MODE_COUNT ? MODE_PATHS[replay.mode] + 1 : "game";
    return name + "-" + mode + "-" + std::to_string(replay.score) + FILE_SUFFIX;
}

ReplayLookup look_up_replay(const std::string &id, KeptReplay *out)
{
    int found = store_read_replay(id, out);
    // A negative result is a database error. It counts as away, worth asking again, only when the
    // store reports it cannot be reached.
    if (found < 0)
        return store_unreachable() ? LOOKUP_AWAY : LOOKUP_FAILED;
    if (found == 0)
        return LOOKUP_MISSING;
    ReplayInfo info;
    // The check runs on every read. Any fault is logged with its reason and returned as damaged.
    ReplayFault fault = replay_read(out->bytes.data(), out->bytes.size(), &info);
    if (fault == REPLAY_OK)
        return LOOKUP_FOUND;
    fprintf(stderr, "kelvadrome-scores: the kept replay %s of \"%s\" fails its check (%s); "
                    "it is answered as missing\n",
            id.c_str(), out->name.c_str(), replay_fault_text(fault));
    return LOOKUP_DAMAGED;
}

std::string replay_download_response(const KeptReplay &replay, bool head)
{
    char top[512];
    snprintf(top, sizeof top,
             "HTTP/1.0 200 OK\r\nContent-Type: %s\r\nContent-Length: %zu\r\n"
             "Content-Disposition: attachment; filename=\"%s\"\r\n"
             "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
             "Connection: close\r\n\r\n",
             REPLAY_FILE_TYPE, replay.bytes.size(), replay_file_name(replay).c_str());
    std::string response = top;
    // A HEAD request still carries the full file's Content-Length but no body.
    if (!head)
        response.append(replay.bytes.begin(), replay.bytes.end());
    return response;
}

