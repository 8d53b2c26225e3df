// Where replays live and how they reach the disk: the replays/ folder beside
// the hi-score files, atomic replacement of each file, whole-file reads.
#include "replay/replay_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/atomic_file.h"
#include "common/mode_files.h"
#include "replay/replay_format.h"

namespace {

bool save_one(const char *path, const uint8_t *bytes, size_t size)
{
    if (atomic_write_file(path, bytes, size))
        return true;
    // The reason is printed on standard output, taken from errno as atomic_write_file left it.
    printf("%s: %s\n", path, strerror(errno));
    return false;
}

}  // namespace

const char *replay_best_file(int32_t mode)
{
    const ModeFiles *files = mode_files(mode);
    return files ? files->best_replay : nullptr;
}

bool replay_save_finished(const uint8_t *bytes, size_t size, int32_t mode, bool new_best)
{
    // An existing folder is not an error; any other mkdir failure returns before either file is
    // written.
    if (mkdir(REPLAY_FOLDER, 0755) != 0 && errno != EEXIST) {
        printf("%s: %s\n", REPLAY_FOLDER, strerror(errno));
        return false;
    }
    bool ok = save_one(REPLAY_LAST_FILE, bytes, size);
    const char *best = replay_best_file(mode);
    if (new_best && best)
        ok = save_one(best, bytes, size) && ok;
    return ok;
}

bool replay_load_file(const char *path, std::vector<uint8_t> *bytes, std::string *error)
{
    FILE *f = fopen(path, "rb");
    if (!f) {
        *error = std::string(path) + ": " + strerror(errno);
        return false;
    }
    // The vector is cleared only once the file has opened, so an open failure leaves *bytes as it
    // was.
    bytes->clear();
    uint8_t chunk[65536];
    size_t n;
    bool too_large = false;
    // Reading stops as soon as the bytes pass the capacity, so at most one 64 KiB chunk beyond it
    // is ever held.
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes->insert(bytes->end(), chunk, chunk + n);
        if (bytes->size() > REPLAY_FILE_CAPACITY) {
            too_large = true;
            break;
        }
    }
    const bool failed = ferror(f) != 0;
    // errno is kept before fclose, which may change it.
    const int read_errno = errno;
    fclose(f);
    if (failed) {
        *error = std::string(path) + ": " + strerror(read_errno);
        return false;
    }
    if (too_large) {
        *error = std::string(path) + ": too large to be a replay";
        return false;
    }
    return true;
}
