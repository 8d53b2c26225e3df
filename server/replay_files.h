// Kept replays on the web: the /replays/ID.kvr path and its ids, the check a
// stored file passes before it goes out, and the download's answer. The
// pages link here and to the browser edition's player.
#pragma once

#include <string>

#include "server/http.h"
#include "server/store.h"

constexpr char REPLAY_FILES_PATH[] = "/replays/";
constexpr char REPLAY_FILE_TYPE[] = "application/x-kelvadrome-replay";

// A path under REPLAY_FILES_PATH: ROUTE_REPLAY_FILE with line->replay_id
// set, or ROUTE_BAD_REPLAY_ID when the id is not REPLAY_ID_CHARS lowercase
// hex digits followed by ".kvr".
Route replay_file_route(const std::string &path, RequestLine *line);

std::string replay_download_link(const std::string &id);  // "/replays/ID.kvr"
std::string replay_watch_link(const std::string &id);     // the browser edition watching it

// "name-mode-score.kvr", with anything but letters, digits, '-', '_' and '.'
// in the name made '_', so it is a plain file name everywhere.
std::string replay_file_name(const KeptReplay &replay);

enum ReplayLookup {
    LOOKUP_FOUND,
    LOOKUP_MISSING,
    LOOKUP_DAMAGED,  // stored, but no longer the file that was verified
    LOOKUP_FAILED,   // the database refused
    LOOKUP_AWAY,     // the database could not be reached; worth asking again
};

// On the database thread: reads the replay and checks it as the game would
// (length, header, ticks and the trailer's CRC-32). A damaged one is logged.
ReplayLookup look_up_replay(const std::string &id, KeptReplay *out);

// The whole HTTP answer that hands out a replay found whole, as a download;
// HEAD gets the head alone.
std::string replay_download_response(const KeptReplay &replay, bool head);

// What a client is told for an id that cannot be one, and for one that no
// kept replay has (a damaged one included).
extern const char MSG_BAD_REPLAY_ID[];
extern const char MSG_NO_SUCH_REPLAY[];
