// The browser's SDL event queue under a name of its own, for platform/web/sdlEvents.cpp, which
// provides SDL_PollEvent in its place.
mergeInto(LibraryManager.library, {
  garnoveBrowserPollEvent__deps: ['$SDL'],
  garnoveBrowserPollEvent: function(ptr) {
    return SDL.pollEvent(ptr);
  },
});
