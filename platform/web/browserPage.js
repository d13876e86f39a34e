// The page's functions that the program calls (web/folder.js, web/page.js); a page without them
// is left alone.
mergeInto(LibraryManager.library, {
  // Before the program opens a file the page brings it into /garnove from the kit or from
  // IndexedDB. The call waits through ASYNCIFY, so the page goes on meanwhile.
  garnoveBrowserBringFile__deps: ['$Asyncify'],
  garnoveBrowserBringFile: function(path) {
    if (typeof bringFile !== 'function') return;
    var name = UTF8ToString(path);
    return Asyncify.handleAsync(function() {
      return bringFile(name).catch(function(error) { console.error('could not bring in ' + JSON.stringify(name) + ':', error); });
    });
  },
  // Escape stopped the instrument and it starts again; `kept`: the song in memory was kept.
  garnoveBrowserRestarted: function(kept) {
    if (typeof instrumentRestarted === 'function') instrumentRestarted(kept !== 0);
  },
  // The start-up failed with `status`; the program has printed its reason.
  garnoveBrowserFailed: function(status) {
    if (typeof programStopped === 'function') programStopped(status);
  },
});
