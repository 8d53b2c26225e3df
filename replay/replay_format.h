// The replay file: one finished game as its starting conditions, the input of
// every playing tick and the result it came to. Recording, reading and the
// checks a damaged or altered file fails live here; nothing here simulates.
//
// Layout, all numbers little-endian:
//
//   header, 40 bytes
//     0  4  magic "KVRP"
//     4  2  format version, REPLAY_FORMAT_VERSION
//     6  2  game version, the "v" an upload carries (GAME_VERSION)
//     8  4  mode (0 Coins, 1 Duality, 2 Arcade), signed
//    12  4  random seed of the game
//    16  8  start date, seconds since 1970-01-01 UTC, signed
//    24  4  clock reading of the first playing tick, ms
//    28  4  enemy spawn timer carried over from the previous game
//    32  4  target spin angle carried over from the previous game, signed
//    36  4  length of the whole file in bytes
//   tick stream: one record per playing tick, 1 to 16 bytes each
//     tag byte
//       bits 0-1  held shape + 1 (0: none held)
//       bit  2    dragged: the drag in whole pixels follows, dx then dy, each
//                 a zigzag varint
//       bits 3-5  clock step since the previous tick: 0-6 mean 16-22 ms, 7
//                 means an unsigned varint follows (after the drag)
//       bits 6-7  always 0
//     The first tick's clock step counts from the header's clock reading.
//   trailer, 24 bytes
//     0  4  playing ticks in the stream
//     4  4  final score, signed
//     8  4  first mode counter, the "a" of an upload, signed
//    12  4  second mode counter, the "aa" of an upload, signed
//    16  4  play time in ms
//    20  4  CRC-32 (as in zlib) of every byte before it
//
// A varint is 7 bits per byte, low bits first, the top bit set on every byte
// but the last, at most 5 bytes. Zigzag maps 0, -1, 1, -2 ... to 0, 1, 2, 3.
// A five-minute game of constant dragging takes about 50 KB, and a tick
// with the shape at rest takes one byte.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr char REPLAY_MAGIC[4] = {'K', 'V', 'R', 'P'};
constexpr uint16_t REPLAY_FORMAT_VERSION = 1;
constexpr size_t REPLAY_HEADER_BYTES = 40;
constexpr size_t REPLAY_TRAILER_BYTES = 24;
constexpr size_t REPLAY_TICK_MAX_BYTES = 1 + 3 * 5;
// Room for at least nine hours of play at the worst, about twenty at the
// usual three bytes a tick; a longer game is played and scored as usual but
// not recorded.
constexpr size_t REPLAY_FILE_CAPACITY = size_t(8) << 20;

struct ReplayHeader {
    uint16_t format_version;
    uint16_t game_version;
    int32_t mode;
    uint32_t seed;
    int64_t start_date;
    uint32_t first_clock_ms;
    uint32_t enemy_timer;
    int32_t rotor_angle;
};

struct ReplayTrailer {
    uint32_t ticks;
    int32_t score;
    int32_t counter_a;
    int32_t counter_aa;
    uint32_t time_ms;
};

// What one playing tick took in from outside the world.
struct ReplayTick {
    int32_t held;      // shape index or -1
    int32_t dx, dy;    // drag of the held shape over this tick, whole pixels
    uint32_t clock_ms; // the tick's clock reading
};

// A game being recorded: the file grows in place, header first, so that
// finishing it needs no copy. Appending a tick allocates nothing.
struct ReplayRecording {
    uint8_t bytes[REPLAY_FILE_CAPACITY];
    size_t length;
    uint32_t ticks;
    uint32_t last_clock_ms;
    bool open;        // begun and not yet finished; ticks outside a game are not kept
    bool overflowed;  // ran out of room; the game cannot be saved
};

void replay_begin(ReplayRecording *rec, const ReplayHeader &header);
void replay_record_tick(ReplayRecording *rec, const ReplayTick &tick);
// Adds the trailer and checksum. Returns the file's length, or 0 when the
// recording overflowed or was never begun and there is no file to write.
size_t replay_finish(ReplayRecording *rec, const ReplayTrailer &trailer);

enum ReplayFault : int32_t {
    REPLAY_OK = 0,
    REPLAY_NOT_A_REPLAY,    // wrong magic
    REPLAY_NEWER_FORMAT,    // a format version this build does not read
    REPLAY_TRUNCATED,       // shorter than the length it declares
    REPLAY_TRAILING_BYTES,  // longer than the length it declares
    REPLAY_CHECKSUM,        // a changed byte
    REPLAY_BAD_MODE,
    REPLAY_BAD_STREAM,      // the ticks do not decode, or not to their count
};

// Message for a fault, for the player or the log.
const char *replay_fault_text(ReplayFault fault);

struct ReplayInfo {
    ReplayHeader header;
    ReplayTrailer trailer;
    const uint8_t *stream;  // points into the bytes given to replay_read
    size_t stream_bytes;
};

// Checks a whole file: length, checksum, header and that the tick stream
// decodes to exactly the trailer's count.
ReplayFault replay_read(const uint8_t *bytes, size_t size, ReplayInfo *out);

// Walks the ticks of a file that replay_read accepted.
struct ReplayCursor {
    const uint8_t *next, *end;
    uint32_t clock_ms;
};

void replay_cursor_start(ReplayCursor *cursor, const ReplayInfo &info);
// 1 with the next tick in *tick, 0 at the end, -1 on a damaged record.
int replay_cursor_next(ReplayCursor *cursor, ReplayTick *tick);
