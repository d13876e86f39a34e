// The page's working folder, as the program reaches it: before the program opens a file the page
// brings it into /garnove from the kit or from IndexedDB (web/folder.js). The call waits through
// ASYNCIFY, so the page goes on meanwhile; a page without the folder (none loaded) is not waited for.
mergeInto(LibraryManager.library, {
  garnoveBrowserBringFile__deps: ['$Asyncify'],
  garnoveBrowserBringFile: function(path) {
    if (typeof bringFile !== 'function') return;
    var name = UTF8ToString(path);
    return Asyncify.handleAsync(function() {
      return bringFile(name).catch(function(error) { console.error('could not bring in ' + JSON.stringify(name) + ':', error); });
    });
  },
});
