// Shared by the loop memory tests: a song whose every track sounds in every loop, and the
// check of every built loop against the plain model of tests/e2e/reference.cpp.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/loops.h"
#include "song/samples.h"
#include "song/song.h"
#include "tests/audio/audioFixture.h"
#include "tests/e2e/reference.h"

// Four slots, two of them long enough for a whole loop at tempo 15, and every track on a slot
// with every slice count in use; ramps, so that a page given back (zeros) shows.
struct LoopMemorySong {
    Bytes slots[slotCount] = {rampBytes(6000000), rampBytes(5700000, 7), rampBytes(900000, 3), rampBytes(200000, 5)};
    Bytes drum = rampBytes(44100, 1);

    LoopMemorySong() = default;
    LoopMemorySong(const LoopMemorySong&) = delete;
    LoopMemorySong& operator=(const LoopMemorySong&) = delete;
    // The slots point into this song's samples only while it lives.
    ~LoopMemorySong() {
        for (int s = 0; s < slotCount; ++s) {
            if (mainSample[s] != slots[s].data()) continue;
            mainSample[s] = nullptr;
            mainSampleLen[s] = 0;
        }
        if (drumSample == drum.data()) {
            drumSample = nullptr;
            drumSampleLen = 0;
        }
    }

    void load() {
        startUpRecord(song);
        for (int s = 0; s < slotCount; ++s) putInSlot(s, slots[s]);
        drumSample = drum.data();
        drumSampleLen = static_cast<uint32_t>(drum.size());
        static constexpr int32_t lengths[] = {1, 2, 4, 8, 16, 32};
        for (int t = 0; t < sampleTrackCount; ++t) {
            song.tracks[t].sample = t % slotCount;
            song.tracks[t].length = lengths[t % 6];
            song.tracks[t].offset = 1376u * static_cast<uint32_t>(t) * 97u;
        }
    }

    // Every loop of tracks 0 to 40 as the model renders the song at `tempo` (the song's record
    // holds the offsets the engine reduced). The first mismatch in words; empty when all agree.
    std::string loopsDifferFromModel(int tempo) const {
        Song record = song;
        record.tempo = tempo;
        const std::vector<RefTrack> model = refTracks(record, slots, drum);
        if (loopLength != refLoopLength(tempo)) return "loopLength " + std::to_string(loopLength);
        for (int t = 0; t <= drumTrack; ++t) {
            if (loop[t] == nullptr) return "track " + std::to_string(t) + " has no loop";
            const uint8_t* built = loop[t];
            const auto [at, expected] = std::mismatch(model[t].loop.begin(), model[t].loop.end(), built);
            if (at != model[t].loop.end())
                return "track " + std::to_string(t) + " at tempo " + std::to_string(tempo) + ": byte " +
                       std::to_string(at - model[t].loop.begin()) + " is " + std::to_string(*expected) + ", not " +
                       std::to_string(*at);
        }
        return {};
    }
};
