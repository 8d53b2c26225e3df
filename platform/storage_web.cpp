// The saves in the browser: the hi-score lists and replays/ are written to a
// folder mounted on IndexedDB (storage_web.js fills it before main), and
// written through to IndexedDB by web_storage_save. Once the browser refuses,
// no later write is tried: what it stored before stays as it was.
#include <emscripten/emscripten.h>

#include <cstdio>

#include "platform/web.h"

const char WEB_SAVE_DIR[] = "/save";

namespace {

const char NOT_KEPT[] = "Scores will not be kept on this device: this browser does not let the game store them.";

// 1 while a write to IndexedDB runs; -1 once the browser refused one.
EM_JS(int, storage_state, (), { return Module['kvStorageState'] | 0; });

EM_JS(int, storage_refused_at_start, (), { return Module['kvStorageError'] ? 1 : 0; });

EM_JS(void, storage_write, (), {
    Module['kvStorageState'] = 1;
    FS.syncfs(false, function(error) {
        if (!error) {
            Module['kvStorageState'] = 0;
            return;
        }
        Module['kvStorageState'] = -1;
        console.warn('Saving to IndexedDB failed: ' + (error && error.message || error));
    });
});

bool told = false;

void tell_not_kept()
{
    if (!told)
        web_notice(NOT_KEPT);
    told = true;
}

}  // namespace

bool web_storage_kept()
{
    if (storage_refused_at_start() || storage_state() < 0) {
        tell_not_kept();
        return false;
    }
    return true;
}

void web_storage_save()
{
    if (!web_storage_kept() || storage_state() == 1)
        return;
    storage_write();
}
