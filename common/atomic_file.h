// Replacing a small file all at once: readers see the old contents or the new,
// never a torn mix, and a crash or a full disk keeps the old file.
#pragma once

#include <cstddef>

// Writes data to a temporary file beside path, flushes it to disk, renames it
// over path and flushes the folder. False with errno set on any failure, when
// path is left as it was.
bool atomic_write_file(const char *path, const void *data, size_t size);
