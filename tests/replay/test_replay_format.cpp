// The replay file's bytes: what goes in comes out exactly, a long game stays
// small, and a truncated, altered or foreign file is refused with its reason.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "replay/replay_format.h"

namespace {

// Builds replay files in memory and reads them back through replay_read. record() makes its calls
// in a fixed order: replay_begin with sample_header, replay_record_tick once per tick, then
// replay_finish with sample_trailer, whose returned length decides how many bytes of rec->bytes
// become the file. replay_read fills a ReplayInfo, which replay_cursor_start turns into a cursor
// that yields the ticks one at a time. The fault cases each alter a good file and expect one
// particular ReplayFault; where the change has to get past the trailing CRC-32 to reach a later
// check, the case recomputes that checksum.
ReplayHeader sample_header()
{
    ReplayHeader h{};
    h.format_version = REPLAY_FORMAT_VERSION;
    h.game_version = 100;
    h.mode = 2;
    h.seed = 0xdeadbeef;
    h.start_date = 1765540000;
    h.first_clock_ms = 4294960000u;  // the clock wraps during the game
    h.enemy_timer = 7;
    // A negative angle, so the read-back test also covers a signed header field.
    h.rotor_angle = -30;
    return h;
}

// The read-back test compares the trailer's tick count with the number of ticks recorded, not with
// this first value.
const ReplayTrailer sample_trailer = {0, 14100, 37, 13, 56981};

struct Recorded {
    // Owned through unique_ptr, so a Recorded can be moved out of record().
    std::unique_ptr<ReplayRecording> rec{new ReplayRecording};
    std::vector<uint8_t> file;
};

Recorded record(const std::vector<ReplayTick> &ticks)
{
    Recorded r;
    replay_begin(r.rec.get(), sample_header());
    for (const ReplayTick &t : ticks)
        replay_record_tick(r.rec.get(), t);
    // A return of zero means nothing was written, as the overflow test checks; in that case the
    // file stays empty.
    const size_t n = replay_finish(r.rec.get(), sample_trailer);
    r.file.assign(r.rec->bytes, r.rec->bytes + n);
    return r;
}

// Ticks of every kind the encoder tells apart, with their clock readings.
std::vector<ReplayTick> varied_ticks()
{
    const int32_t lowest = std::numeric_limits<int32_t>::min();
    const int32_t highest = std::numeric_limits<int32_t>::max();
    const struct {
        int32_t held;
        int32_t dx, dy;
        uint32_t step;
    } rows[] = {
        {-1, 0, 0, 0},            // the first tick reads the header's clock
        {0, 0, 0, 19},            // grabbed, not moving
        {0, 9, -9, 19},
        {0, -300, 1, 16},         // the shortest coded step
        {1, 64, -63, 22},         // the longest; one-byte varints end at 63
        {2, 0, 5, 15},            // a step below the coded range
        {0, 3, 0, 23},            // and above it
        {0, lowest, highest, 5000},  // the widest drag; a long stall
        {-1, 0, 0, 0xffffffffu},  // a clock that jumps back by one
    };
    std::vector<ReplayTick> ticks;
    // The readings accumulate: 4294960000, then 4294960019, and so on up to 4294965114 after the
    // 5000 ms stall; the last step, 0xffffffff, wraps the unsigned sum and lands one lower, at
    // 4294965113.
    uint32_t clock = sample_header().first_clock_ms;
    for (const auto &row : rows) {
        clock += row.step;
        ticks.push_back({row.held, row.dx, row.dy, clock});
    }
    return ticks;
}

TEST(ReplayFormat, EveryTickComesBackExactly)
{
    const std::vector<ReplayTick> ticks = varied_ticks();
    Recorded r = record(ticks);
    ReplayInfo info;
    ASSERT_EQ(replay_read(r.file.data(), r.file.size(), &info), REPLAY_OK);

    const ReplayHeader h = sample_header();
    EXPECT_EQ(info.header.mode, h.mode);
    EXPECT_EQ(info.header.seed, h.seed);
    EXPECT_EQ(info.header.start_date, h.start_date);
    EXPECT_EQ(info.header.first_clock_ms, h.first_clock_ms);
    EXPECT_EQ(info.header.enemy_timer, h.enemy_timer);
    EXPECT_EQ(info.header.rotor_angle, h.rotor_angle);
    EXPECT_EQ(info.header.game_version, h.game_version);
    EXPECT_EQ(info.trailer.ticks, ticks.size());
    EXPECT_EQ(info.trailer.score, sample_trailer.score);
    EXPECT_EQ(info.trailer.counter_a, sample_trailer.counter_a);
    EXPECT_EQ(info.trailer.counter_aa, sample_trailer.counter_aa);
    EXPECT_EQ(info.trailer.time_ms, sample_trailer.time_ms);

    ReplayCursor cursor;
    replay_cursor_start(&cursor, info);
    for (size_t i = 0; i < ticks.size(); ++i) {
        ReplayTick got;
        ASSERT_EQ(replay_cursor_next(&cursor, &got), 1) << "tick " << i;
        EXPECT_EQ(got.held, ticks[i].held) << "tick " << i;
        EXPECT_EQ(got.dx, ticks[i].dx) << "tick " << i;
        EXPECT_EQ(got.dy, ticks[i].dy) << "tick " << i;
        EXPECT_EQ(got.clock_ms, ticks[i].clock_ms) << "tick " << i;
    }
    ReplayTick extra;
    // Once every recorded tick has been read, the cursor reports 0 instead of another tick.
    EXPECT_EQ(replay_cursor_next(&cursor, &extra), 0);
}

TEST(ReplayFormat, FiveMinutesOfDraggingStayWellUnder100KB)
{
    // 16,000 ticks, the shape always moving by up to 40 pixels, the clock
    // drifting by a millisecond either way.
    std::vector<ReplayTick> ticks;
    uint32_t clock = sample_header().first_clock_ms;
    for (int i = 0; i < 16000; ++i) {
        clock += 18 + i % 3;
        ticks.push_back({0, i % 81 - 40, i % 17 - 8, clock});
    }
    const Recorded r = record(ticks);
    printf("five minutes of dragging: %zu bytes\n", r.file.size());
    // The bound is 60 KiB, 61440 bytes, which allows about 3.84 bytes per tick over the 16,000
    // ticks.
    EXPECT_LT(r.file.size(), 60u * 1024);
}

std::vector<uint8_t> sample_file()
{
    return record(varied_ticks()).file;
}

// Rewrites the checksum, as a forger would after changing a field.
void reseal(std::vector<uint8_t> &file)
{
    // The checksum covers every byte except the last four, which hold it in little-endian order;
    // crc32(0L, Z_NULL, 0) supplies zlib's starting value.
    const size_t n = file.size() - 4;
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), file.data(), static_cast<uInt>(n));
    for (int i = 0; i < 4; ++i)
        file[n + i] = static_cast<uint8_t>(crc >> (8 * i));
}

// The generator passed to INSTANTIATE_TEST_SUITE_P turns name into the test's suffix, so each name
// must be unique and use only letters, digits and underscores.
struct FaultCase {
    const char *name;
    void (*alter)(std::vector<uint8_t> &file);
    ReplayFault fault;
};

// Each alter runs on a fresh sample_file(). The resealed cases rewrite the CRC so that the
// checksum no longer catches the change, which leaves the expected fault to the check behind it.
const FaultCase fault_cases[] = {
    {"empty", [](std::vector<uint8_t> &f) { f.clear(); }, REPLAY_NOT_A_REPLAY},
    {"magic", [](std::vector<uint8_t> &f) { f[0] = 'P'; }, REPLAY_NOT_A_REPLAY},
    {"header_cut", [](std::vector<uint8_t> &f) { f.resize(20); }, REPLAY_TRUNCATED},
    {"one_byte_short", [](std::vector<uint8_t> &f) { f.pop_back(); }, REPLAY_TRUNCATED},
    {"half", [](std::vector<uint8_t> &f) { f.resize(f.size() / 2); }, REPLAY_TRUNCATED},
    {"extra_byte", [](std::vector<uint8_t> &f) { f.push_back(0); }, REPLAY_TRAILING_BYTES},
    {"format_version", [](std::vector<uint8_t> &f) { f[4] = 2; }, REPLAY_NEWER_FORMAT},
    {"score_changed", [](std::vector<uint8_t> &f) { f[f.size() - 20] ^= 1; }, REPLAY_CHECKSUM},
    {"seed_changed", [](std::vector<uint8_t> &f) { f[12] ^= 0x40; }, REPLAY_CHECKSUM},
    {"tick_changed", [](std::vector<uint8_t> &f) { f[REPLAY_HEADER_BYTES + 2] ^= 0x10; }, REPLAY_CHECKSUM},
    {"checksum_changed", [](std::vector<uint8_t> &f) { f.back() ^= 0x80; }, REPLAY_CHECKSUM},
    {"mode_resealed",
     [](std::vector<uint8_t> &f) {
         // 7 lies outside the mode values 0 to 2 that the games use.
         f[8] = 7;
         reseal(f);
     },
     REPLAY_BAD_MODE},
    {"tick_count_resealed",
     [](std::vector<uint8_t> &f) {
         // Raises the tick count's low byte, so the trailer claims one tick more than the stream
         // holds.
         f[f.size() - REPLAY_TRAILER_BYTES] += 1;
         reseal(f);
     },
     REPLAY_BAD_STREAM},
    {"reserved_bit_resealed",
     [](std::vector<uint8_t> &f) {
         f[REPLAY_HEADER_BYTES] |= 0x40;
         reseal(f);
     },
     REPLAY_BAD_STREAM},
    {"varint_past_the_end_resealed",
     [](std::vector<uint8_t> &f) {
         // The widest drag's varints now swallow the trailer's bytes.
         f.erase(f.end() - REPLAY_TRAILER_BYTES - 3, f.end() - REPLAY_TRAILER_BYTES);
         // Offset 36 holds the file's length, the same field splice_ticks in the games test
         // rewrites, so its low byte is lowered by the three bytes erased.
         f[36] -= 3;
         reseal(f);
     },
     REPLAY_BAD_STREAM},
};

class ReplayFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ReplayFaults, RefusedWithItsReason)
{
    std::vector<uint8_t> file = sample_file();
    GetParam().alter(file);
    ReplayInfo info;
    const ReplayFault got = replay_read(file.data(), file.size(), &info);
    // On a mismatch, the message names the fault that was actually returned.
    EXPECT_EQ(got, GetParam().fault) << "read as: " << replay_fault_text(got);
}

INSTANTIATE_TEST_SUITE_P(Replay, ReplayFaults, ::testing::ValuesIn(fault_cases),
                         [](const ::testing::TestParamInfo<FaultCase> &info) {
                             return std::string(info.param.name);
                         });

// Every single changed byte and every cut is caught, wherever it falls.
TEST(ReplayFormat, NoChangedByteOrCutGoesUnnoticed)
{
    const std::vector<uint8_t> good = sample_file();
    ReplayInfo info;
    for (size_t i = 0; i < good.size(); ++i) {
        // The three masks flip the lowest bit, the highest bit and all eight bits of the byte;
        // CRC-32 detects any change confined to 32 consecutive bits, so each altered copy should
        // be refused.
        for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xff)}) {
            std::vector<uint8_t> bad = good;
            bad[i] ^= flip;
            EXPECT_NE(replay_read(bad.data(), bad.size(), &info), REPLAY_OK) << "byte " << i;
        }
        // A cut at i keeps the first i bytes, from none at all up to one byte short of the whole
        // file.
        EXPECT_NE(replay_read(good.data(), i, &info), REPLAY_OK) << "cut at " << i;
    }
}

TEST(ReplayFormat, AGameTooLongToRecordLeavesNoFile)
{
    std::unique_ptr<ReplayRecording> rec(new ReplayRecording);
    replay_begin(rec.get(), sample_header());
    const int32_t lowest = std::numeric_limits<int32_t>::min();
    ReplayTick t{0, lowest, lowest, 0};
    // If every tick takes at least 16 bytes, this many ticks need more than REPLAY_FILE_CAPACITY
    // bytes.
    const size_t worst = REPLAY_FILE_CAPACITY / 16 + 1;  // every field at its longest
    for (size_t i = 0; i < worst; ++i) {
        t.clock_ms += 0x90000000u;  // a five-byte step
        replay_record_tick(rec.get(), t);
    }
    EXPECT_TRUE(rec->overflowed);
    // Overflow must stop the recording at the capacity rather than let it write past it.
    EXPECT_LE(rec->length, REPLAY_FILE_CAPACITY);
    // Finishing an overflowed recording returns zero, so no file is produced.
    EXPECT_EQ(replay_finish(rec.get(), sample_trailer), 0u);
}

}  // namespace
