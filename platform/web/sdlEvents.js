// emscripten's SDL functions that platform/web/ wraps, under names of their own: the event
// queue (platform/web/sdlEvents.cpp provides SDL_PollEvent) and the opening and pausing of the
// audio device (platform/web/sdlAudio.cpp provides SDL_OpenAudio and SDL_PauseAudio).
mergeInto(LibraryManager.library, {
  garnoveBrowserPollEvent__deps: ['$SDL'],
  garnoveBrowserPollEvent: function(ptr) {
    return SDL.pollEvent(ptr);
  },
  garnoveBrowserOpenAudio__deps: ['$SDL'].concat(LibraryManager.library.SDL_OpenAudio__deps),
  garnoveBrowserOpenAudio: LibraryManager.library.SDL_OpenAudio,
  garnoveBrowserPauseAudio__deps: LibraryManager.library.SDL_PauseAudio__deps,
  garnoveBrowserPauseAudio: LibraryManager.library.SDL_PauseAudio,
});
