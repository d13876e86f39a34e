// The browser lane's figure of the loop memory: a tempo change timed on the page's own thread,
// as the desktop benchmark times it. The page's script calls it between two passes of the main
// loop (never inside one), like a tempo key the main loop would handle there.
#include <emscripten.h>

#include "audio/tempo.h"
#include "song/song.h"

// Changes the tempo as the tempo keys do; the milliseconds changeTempo took, or -1 when the loops
// of that tempo do not fit.
extern "C" EMSCRIPTEN_KEEPALIVE double garnoveTimedTempoChange(int tempo) {
    const double started = emscripten_get_now();
    if (!changeTempo(tempo)) return -1;
    const double took = emscripten_get_now() - started;
    song.tempo = tempo;
    return took;
}
