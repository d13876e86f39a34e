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
      return bringFile(name).catch(function(error) {
        var text = error && error.name ? error.name + ': ' + error.message : String(error);
        if (folder.lastBring) folder.lastBring.error = text;
        console.error('could not bring in ' + JSON.stringify(name) + ': ' + text);
      });
    });
  },
  // The page's worklet plays the sound from the ring at `ring` in the program's memory
  // (web/sound.js): 1, else 0.
  garnoveBrowserWorkletOpened: function(ring, capacity) {
    return typeof soundOpened === 'function' ? soundOpened(wasmMemory.buffer, ring, capacity) : 0;
  },
  // The program could not start the thread that fills the ring: the older path plays.
  garnoveBrowserWorkletLost: function() {
    if (typeof soundLost === 'function') soundLost('the program could not start its sound thread');
  },
  // SDL_Delay: a sleep that a key press ends early, so that the key is handled at once.
  garnoveBrowserSleep__deps: ['$Asyncify'],
  garnoveBrowserSleep: function(ms) {
    return Asyncify.handleSleep(function(wakeUp) {
      var done = false;
      var finish = function() {
        if (done) return;
        done = true;
        clearTimeout(timer);
        Module.wakeSleeper = null;
        wakeUp();
      };
      var timer = setTimeout(finish, ms);
      Module.wakeSleeper = finish;
    });
  },
  // Between the blocks of a long sample read: when the program has run 8 ms since the page last
  // ran, the page runs (it draws and takes events), then the program goes on.
  garnoveBrowserLetPageRun__deps: ['$Asyncify'],
  garnoveBrowserLetPageRun: function() {
    if (Asyncify.state === Asyncify.State.Normal && performance.now() - (Module.pageRanAt || 0) < 8) return;
    return Asyncify.handleSleep(function(wakeUp) {
      var channel = new MessageChannel(); // sooner than a timeout, which the browser holds 4 ms
      channel.port1.onmessage = function() {
        Module.pageRanAt = performance.now();
        wakeUp();
      };
      channel.port2.postMessage(0);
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
