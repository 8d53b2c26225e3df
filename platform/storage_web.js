// Before the game starts: the save folder is mounted on IndexedDB and filled
// from it, so the hi-score lists and replays of earlier visits are there when
// main reads them. A browser that refuses IndexedDB (a private window, storage
// turned off, a full quota) leaves the folder in memory for this visit.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  FS.mkdir('/save');
  Module['kvStorageError'] = '';
  try {
    FS.mount(IDBFS, {}, '/save');
  } catch (e) {
    Module['kvStorageError'] = String(e);
    return;
  }
  addRunDependency('kv-saves');
  FS.syncfs(true, function (error) {
    if (error)
      Module['kvStorageError'] = String(error && error.message || error);
    removeRunDependency('kv-saves');
  });
});
