// Offline rendering through the instrument's own functions: startAtStep starts the sequencer,
// callback plays it buffer by buffer, mixing each measure from the sources it takes at the
// measure's start. Nothing here opens a device or a file.
#include "audio/render.h"

#include <algorithm>
#include <cstring>

#include "audio/loops.h"
#include "audio/playback.h"
#include "audio/tempo.h"
#include "audio/transport.h"
#include "song/samples.h"
#include "song/song.h"

bool trackPlaysIn(int track, RenderRange range) {
    if (track < 0 || track > drumTrack || trackVolume(track) <= 0) return false;
    // Past 1024 measures every step has come round once.
    const uint32_t steps = std::min(range.measures, static_cast<uint32_t>(patternSteps));
    for (uint32_t k = 0; k < steps; ++k)
        if (patternStep(track, patternIndex(range.from + k)) != 0) return true;
    return false;
}

bool trackSoundsIn(int track, RenderRange range) {
    if (!trackPlaysIn(track, range) || loop[track] == nullptr) return false;
    return track == drumTrack ? drumSample != nullptr : slotData(song.tracks[track].sample) != nullptr;
}

uint64_t renderBytes(RenderRange range) { return uint64_t{range.measures} * measureBytes(); }

// Clears every pattern but `soloTrack`'s, so that each premix holds that track alone; the
// patterns are put back afterwards. No audio thread reads them meanwhile.
static uint8_t savedPatterns[trackCount][patternSteps];

static void keepOnlyPattern(int soloTrack) {
    for (int t = 0; t < trackCount; ++t) {
        std::memcpy(savedPatterns[t], song.tracks[t].pattern, patternSteps);
        if (t != soloTrack) std::memset(song.tracks[t].pattern, 0, patternSteps);
    }
}

static void restorePatterns() {
    for (int t = 0; t < trackCount; ++t) std::memcpy(song.tracks[t].pattern, savedPatterns[t], patternSteps);
}

bool playRange(RenderRange range, int soloTrack, const RenderSink& sink, const RenderProgress& progress) {
    static uint8_t buffer[renderBufferBytes];
    finishTempoChange(-1); // the loops of a tempo change still rendering
    const uint64_t total = renderBytes(range);
    if (soloTrack >= 0) keepOnlyPattern(soloTrack);
    startAtStep(range.from);
    bool taken = true;
    for (uint64_t done = 0; done < total && taken;) {
        // The device hands the callback a silent buffer, and the callback relies on it.
        std::memset(buffer, 0, sizeof buffer);
        callback(nullptr, buffer, static_cast<int>(renderBufferBytes));
        const auto bytes = static_cast<std::size_t>(std::min<uint64_t>(total - done, renderBufferBytes));
        taken = sink(buffer, bytes);
        done += bytes;
        if (progress) progress(done);
    }
    rewindTransport();
    if (soloTrack >= 0) restorePatterns();
    return taken;
}
