// The hi-score table of one mode and its 160-byte file: defaults, loading,
// saving and ranking a new result. The file is the table byte for byte, five
// 32-byte little-endian records, best first, with no header of any kind.
#include "scores/hiscore.h"

#include <cstdio>
#include <cstring>

#include "common/atomic_file.h"
#include "common/little_endian.h"
#include "common/mode_files.h"

HiScoreTable *hiscore_table = nullptr;
int32_t hiscore_position = HISCORE_ENTRIES;

namespace {

constexpr int ENTRY_BYTES = 32;
const char DEFAULT_NAME[] = "NoName";

// Zero padding after the terminator keeps saved files reproducible byte for
// byte, whatever the name field held before.
void copy_name(char *field, const char *name)
{
    memset(field, 0, HISCORE_NAME_BYTES);
    if (name)
        strncpy(field, name, HISCORE_NAME_BYTES - 1);
}

void encode(const HiScoreTable *table, unsigned char *out)
{
    for (int i = 0; i < HISCORE_ENTRIES; i++) {
        const HiScoreEntry &e = table->entries[i];
        unsigned char *p = out + i * ENTRY_BYTES;
        memset(p, 0, HISCORE_NAME_BYTES);
        // A loaded file may carry a name without terminator; never read past it.
        memcpy(p, e.name, strnlen(e.name, HISCORE_NAME_BYTES - 1));
        put_le32(p + HISCORE_NAME_BYTES, e.score);
        put_le32(p + HISCORE_NAME_BYTES + 4, e.play_time_ms);
        put_le32(p + HISCORE_NAME_BYTES + 8, 0);
    }
}

void decode(const unsigned char *in, HiScoreTable *table)
{
    for (int i = 0; i < HISCORE_ENTRIES; i++) {
        HiScoreEntry &e = table->entries[i];
        const unsigned char *p = in + i * ENTRY_BYTES;
        memcpy(e.name, p, HISCORE_NAME_BYTES);
        e.score = get_le32(p + HISCORE_NAME_BYTES);
        e.play_time_ms = get_le32(p + HISCORE_NAME_BYTES + 4);
        e.reserved = static_cast<int32_t>(get_le32(p + HISCORE_NAME_BYTES + 8));
    }
}

}  // namespace

const char *hiscore_file_name(int32_t mode)
{
    const ModeFiles *files = mode_files(mode);
    return files ? files->hiscore_list : nullptr;
}

bool hiscore_reset(HiScoreTable *table)
{
    for (HiScoreEntry &e : table->entries) {
        copy_name(e.name, DEFAULT_NAME);
        e.score = 0;
        e.play_time_ms = 0;
        e.reserved = 0;
    }
    return true;
}

bool hiscore_load(int32_t mode, HiScoreTable *table)
{
    const char *name = hiscore_file_name(mode);
    if (!name)
        return false;
    FILE *f = fopen(name, "rb");
    if (!f)
        return false;
    unsigned char buffer[HISCORE_FILE_BYTES];
    bool ok = fseek(f, 0, SEEK_END) == 0 && ftell(f) == HISCORE_FILE_BYTES &&
              fseek(f, 0, SEEK_SET) == 0 &&
              fread(buffer, 1, sizeof buffer, f) == sizeof buffer;
    fclose(f);
    // Decoding only a complete read keeps the table untouched on any failure.
    if (ok)
        decode(buffer, table);
    return ok;
}

// Written beside the old file and renamed over it, so a crash or a full disk
// mid-write leaves the previous list in place instead of a torn file that the
// next load would replace with empty defaults.
bool hiscore_save(int32_t mode, const HiScoreTable *table)
{
    const char *name = hiscore_file_name(mode);
    if (!name)
        return false;
    unsigned char buffer[HISCORE_FILE_BYTES];
    encode(table, buffer);
    return atomic_write_file(name, buffer, sizeof buffer);
}

int32_t hiscore_insert(const char *name, uint32_t score, uint32_t play_time_ms,
                       int32_t reserved, HiScoreTable *table)
{
    HiScoreEntry entry;
    copy_name(entry.name, name);
    entry.score = score;
    entry.play_time_ms = play_time_ms;
    entry.reserved = reserved;

    int32_t position = HISCORE_ENTRIES;
    for (int i = HISCORE_ENTRIES - 1; i >= 0; i--) {
        if (table->entries[i].score < score) {
            if (i < HISCORE_ENTRIES - 1)
                table->entries[i + 1] = table->entries[i];
            table->entries[i] = entry;
            position = i;
        }
    }
    return position;
}

void hiscore_load_or_create(int32_t mode, HiScoreTable *table)
{
    if (!hiscore_load(mode, table)) {
        hiscore_reset(table);
        hiscore_save(mode, table);
    }
}
