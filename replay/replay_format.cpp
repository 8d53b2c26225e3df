// Encoding and decoding of replay files (the layout is in replay_format.h):
// the compact tick records, the fixed header and trailer, and the checks that
// tell a truncated or altered file from a good one.
#include "replay/replay_format.h"

#include <zlib.h>

#include <cstring>

#include "common/little_endian.h"
#include "sim/rules.h"

namespace {

// Each tick starts with a tag byte: bits 0-1 hold the button value plus one, bit 2 marks a drag,
// bits 3-5 hold the step code and bits 6-7 must be zero. Steps of 16 to 22 ms are codes 0 to 6;
// code 7 means the full step follows as a varint.
constexpr uint8_t TAG_HELD_MASK = 0x03;
constexpr uint8_t TAG_DRAGGED = 0x04;
constexpr int TAG_STEP_SHIFT = 3;
constexpr uint32_t STEP_BASE_MS = 16;
constexpr uint32_t STEP_ESCAPE = 7;
constexpr uint8_t TAG_RESERVED = 0xc0;

// Seven bits per byte, lowest first, with the top bit set on every byte but the last; 300 becomes
// 0xAC 0x02, and a 32-bit value takes at most five bytes.
uint8_t *put_varint(uint8_t *p, uint32_t v)
{
    while (v >= 0x80) {
        *p++ = static_cast<uint8_t>(v | 0x80);
        v >>= 7;
    }
    *p++ = static_cast<uint8_t>(v);
    return p;
}

// False when the varint runs past end or past five bytes.
bool get_varint(const uint8_t *&p, const uint8_t *end, uint32_t *v)
{
    uint32_t value = 0;
    // At shift 28 only four value bits remain, so a fifth byte above 0x0f, a larger value or a
    // continuation, fails.
    for (int shift = 0; shift < 35; shift += 7) {
        if (p == end)
            return false;
        const uint8_t byte = *p++;
        if (shift == 28 && byte > 0x0f)
            return false;  // more than 32 bits
        value |= uint32_t(byte & 0x7f) << shift;
        if (!(byte & 0x80)) {
            *v = value;
            return true;
        }
    }
    return false;
}

// Maps signed to unsigned so small magnitudes stay short varints: 0, -1, 1, -2 become 0, 1, 2, 3.
uint32_t zigzag(int32_t v)
{
    return (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31);
}

int32_t unzigzag(uint32_t v)
{
    return static_cast<int32_t>((v >> 1) ^ (0u - (v & 1)));
}

void write_header(uint8_t *p, const ReplayHeader &h)
{
    memcpy(p, REPLAY_MAGIC, 4);
    put_le16(p + 4, h.format_version);
    put_le16(p + 6, h.game_version);
    put_le32(p + 8, static_cast<uint32_t>(h.mode));
    put_le32(p + 12, h.seed);
    put_le64(p + 16, static_cast<uint64_t>(h.start_date));
    put_le32(p + 24, h.first_clock_ms);
    put_le32(p + 28, h.enemy_timer);
    put_le32(p + 32, static_cast<uint32_t>(h.rotor_angle));
    put_le32(p + 36, 0);  // the length is known when the game ends
}

void read_header(const uint8_t *p, ReplayHeader *h)
{
    h->format_version = get_le16(p + 4);
    h->game_version = get_le16(p + 6);
    h->mode = static_cast<int32_t>(get_le32(p + 8));
    h->seed = get_le32(p + 12);
    h->start_date = static_cast<int64_t>(get_le64(p + 16));
    h->first_clock_ms = get_le32(p + 24);
    h->enemy_timer = get_le32(p + 28);
    h->rotor_angle = static_cast<int32_t>(get_le32(p + 32));
}

void write_trailer(uint8_t *p, const ReplayTrailer &t)
{
    put_le32(p, t.ticks);
    put_le32(p + 4, static_cast<uint32_t>(t.score));
    put_le32(p + 8, static_cast<uint32_t>(t.counter_a));
    put_le32(p + 12, static_cast<uint32_t>(t.counter_aa));
    put_le32(p + 16, t.time_ms);
}

void read_trailer(const uint8_t *p, ReplayTrailer *t)
{
    t->ticks = get_le32(p);
    t->score = static_cast<int32_t>(get_le32(p + 4));
    t->counter_a = static_cast<int32_t>(get_le32(p + 8));
    t->counter_aa = static_cast<int32_t>(get_le32(p + 12));
    t->time_ms = get_le32(p + 16);
}

uint32_t checksum(const uint8_t *bytes, size_t size)
{
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes, static_cast<uInt>(size)));
}

}  // namespace

// The first tick's step is measured from header.first_clock_ms, which replay_cursor_start also
// starts the reader's clock from.
void replay_begin(ReplayRecording *rec, const ReplayHeader &header)
{
    write_header(rec->bytes, header);
    rec->length = REPLAY_HEADER_BYTES;
    rec->ticks = 0;
    rec->last_clock_ms = header.first_clock_ms;
    rec->open = true;
    rec->overflowed = false;
}

void replay_record_tick(ReplayRecording *rec, const ReplayTick &tick)
{
    if (!rec->open || rec->overflowed)
        return;
    // Room is kept for the largest possible tick plus the trailer, so replay_finish never writes
    // past the buffer; once full, the recording stays overflowed and every later tick is dropped.
    if (rec->length + REPLAY_TICK_MAX_BYTES + REPLAY_TRAILER_BYTES > REPLAY_FILE_CAPACITY) {
        rec->overflowed = true;
        return;
    }
    uint8_t *tag = rec->bytes + rec->length;
    uint8_t *p = tag + 1;
    const bool dragged = tick.dx != 0 || tick.dy != 0;
    if (dragged) {
        p = put_varint(p, zigzag(tick.dx));
        p = put_varint(p, zigzag(tick.dy));
    }
    // Unsigned subtraction, so a clock that wraps still gives the true step. A step of 20 gives
    // code 4 and no extra bytes; 15 makes step_code wrap to a huge value and 40 gives 24, and both
    // take the escape with the step written in full.
    const uint32_t step = tick.clock_ms - rec->last_clock_ms;
    uint32_t step_code = step - STEP_BASE_MS;
    if (step < STEP_BASE_MS || step_code >= STEP_ESCAPE) {
        step_code = STEP_ESCAPE;
        p = put_varint(p, step);
    }
    *tag = static_cast<uint8_t>((tick.held + 1) & TAG_HELD_MASK) |
           (dragged ? TAG_DRAGGED : 0) |
           static_cast<uint8_t>(step_code << TAG_STEP_SHIFT);
    rec->length = static_cast<size_t>(p - rec->bytes);
    rec->last_clock_ms = tick.clock_ms;
    rec->ticks += 1;
}

size_t replay_finish(ReplayRecording *rec, const ReplayTrailer &trailer)
{
    // The recording is closed whatever happens; one never begun or overflowed yields 0 bytes.
    const bool was_open = rec->open;
    rec->open = false;
    if (!was_open || rec->overflowed)
        return 0;
    ReplayTrailer t = trailer;
    // The tick count always comes from the recording, not from the caller's trailer.
    t.ticks = rec->ticks;
    const size_t total = rec->length + REPLAY_TRAILER_BYTES;
    // The length goes into the header before the checksum is taken, so the checksum covers it and
    // the trailer; the checksum itself fills the last four bytes.
    put_le32(rec->bytes + 36, static_cast<uint32_t>(total));
    write_trailer(rec->bytes + rec->length, t);
    put_le32(rec->bytes + total - 4, checksum(rec->bytes, total - 4));
    rec->length = total;
    return total;
}

const char *replay_fault_text(ReplayFault fault)
{
    switch (fault) {
    case REPLAY_OK: return "a good replay";
    case REPLAY_NOT_A_REPLAY: return "not a Kelvadrome replay";
    case REPLAY_NEWER_FORMAT: return "made by a newer version of the game";
    case REPLAY_TRUNCATED: return "the file is truncated";
    case REPLAY_TRAILING_BYTES: return "the file has extra bytes at its end";
    case REPLAY_CHECKSUM: return "the file has been changed or damaged (checksum mismatch)";
    case REPLAY_BAD_MODE: return "the file names no game mode";
    case REPLAY_BAD_STREAM: return "the recorded input does not decode";
    }
    return "unknown fault";
}

ReplayFault replay_read(const uint8_t *bytes, size_t size, ReplayInfo *out)
{
    // Checks run in order: magic, header size, format version, declared length against the real
    // size, checksum, mode, then the whole input stream.
    if (size < 4 || memcmp(bytes, REPLAY_MAGIC, 4) != 0)
        return REPLAY_NOT_A_REPLAY;
    if (size < REPLAY_HEADER_BYTES)
        return REPLAY_TRUNCATED;
    read_header(bytes, &out->header);
    if (out->header.format_version != REPLAY_FORMAT_VERSION)
        return REPLAY_NEWER_FORMAT;
    const uint32_t declared = get_le32(bytes + 36);
    // A declared length smaller than header plus trailer counts as truncation, so stream_bytes
    // below can never wrap.
    if (size < declared || declared < REPLAY_HEADER_BYTES + REPLAY_TRAILER_BYTES)
        return REPLAY_TRUNCATED;
    if (size > declared)
        return REPLAY_TRAILING_BYTES;
    if (checksum(bytes, size - 4) != get_le32(bytes + size - 4))
        return REPLAY_CHECKSUM;
    if (!valid_mode(out->header.mode))
        return REPLAY_BAD_MODE;
    read_trailer(bytes + size - REPLAY_TRAILER_BYTES, &out->trailer);
    out->stream = bytes + REPLAY_HEADER_BYTES;
    out->stream_bytes = size - REPLAY_HEADER_BYTES - REPLAY_TRAILER_BYTES;

    ReplayCursor cursor;
    replay_cursor_start(&cursor, *out);
    ReplayTick tick;
    uint32_t count = 0;
    int got;
    // The stream is decoded through once here: it must end exactly at the trailer (0, not -1) with
    // as many ticks as the trailer records.
    while ((got = replay_cursor_next(&cursor, &tick)) == 1)
        ++count;
    return got == 0 && count == out->trailer.ticks ? REPLAY_OK : REPLAY_BAD_STREAM;
}

void replay_cursor_start(ReplayCursor *cursor, const ReplayInfo &info)
{
    cursor->next = info.stream;
    cursor->end = info.stream + info.stream_bytes;
    cursor->clock_ms = info.header.first_clock_ms;
}

// Returns 1 with a tick, 0 at the end of the stream, -1 on a reserved bit or a varint that runs
// out; on -1 the cursor does not move.
int replay_cursor_next(ReplayCursor *cursor, ReplayTick *tick)
{
    const uint8_t *p = cursor->next;
    if (p == cursor->end)
        return 0;
    const uint8_t tag = *p++;
    const uint32_t step_code = (tag >> TAG_STEP_SHIFT) & 7;
    if (tag & TAG_RESERVED)
        return -1;
    // The inverse of the encoder's plus one: tag bits 0 to 3 give held -1 to 2.
    tick->held = static_cast<int32_t>(tag & TAG_HELD_MASK) - 1;
    tick->dx = tick->dy = 0;
    if (tag & TAG_DRAGGED) {
        uint32_t x, y;
        if (!get_varint(p, cursor->end, &x) || !get_varint(p, cursor->end, &y))
            return -1;
        tick->dx = unzigzag(x);
        tick->dy = unzigzag(y);
    }
    uint32_t step = STEP_BASE_MS + step_code;
    if (step_code == STEP_ESCAPE && !get_varint(p, cursor->end, &step))
        return -1;
    // The clock adds steps modulo 2^32, matching the encoder's subtraction.
    cursor->clock_ms += step;
    tick->clock_ms = cursor->clock_ms;
    cursor->next = p;
    return 1;
}
