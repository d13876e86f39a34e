// The browser build's run around the program: the song kept at a stop, and the page told.
#include "platform/web/browserRun.h"

#include <cstring>

#include <SDL.h>

#include "screen/text.h"
#include "song/song.h"
#include "song/songFile.h"

// The page's answers (platform/web/browserPage.js).
extern "C" void garnoveBrowserRestarted(int kept);
extern "C" void garnoveBrowserFailed(int status);

// The next start draws over what this run left in the window, which keeps its surface: it is
// cleared, as a new window starts black, and the last frame forgotten, so that all is drawn.
static void clearWindow() {
    forgetDrawnFrame();
    if (screen == nullptr || SDL_LockSurface(screen) != 0) return;
    const size_t rowBytes = static_cast<size_t>(screen->w) * screen->format->BytesPerPixel;
    for (int y = 0; y < screen->h; ++y)
        std::memset(static_cast<Uint8*>(screen->pixels) + y * screen->pitch, 0, rowBytes);
    SDL_UnlockSurface(screen);
}

void keepStoppedSong() {
    SDL_PauseAudio(1); // the stopped instrument falls silent until it starts again
    const bool kept = writeSongFile(recoveredSongFile, song);
    clearWindow();
    garnoveBrowserRestarted(kept ? 1 : 0);
}

void tellPageStopped(int status) { garnoveBrowserFailed(status); }
