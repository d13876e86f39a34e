// A session from the keyboard: load a sample, edit tracks and pattern steps, play, save, load
// back. The recorded sound must be, byte for byte, what the engine's own functions make of the
// same song; the saved file must be the song record the same edits give in-process. Tracks are
// numbered in the comments as on screen, from 1.
#include "tests/e2e/harness.h"

#include <cstring>

#include "app/keys.h"
#include "audio/loops.h"
#include "audio/playback.h"
#include "audio/transport.h"
#include "song/samples.h"
#include "song/song.h"
#include "tests/e2e/reference.h"

static const uint32_t measureAt120 = 176400; // bytes of one measure at tempo 120

static std::vector<std::string> repeat(const std::string& key, int times) {
    return std::vector<std::string>(times, key);
}

TEST_F(EndToEnd, SessionSoundsAsTheEngineComputesAndItsSongRoundTrips) {
    Bytes drum = drumSignal();
    Bytes loopa = loopSignal(8 * 44100); // eight seconds: longer than any slice at tempo 120
    writeWav(path("drum_sample.wav"), drum);
    writeWav(path("loopa.wav"), loopa);
    copyFromRunDir("fixedsys.ttf");

    ASSERT_TRUE(startWithWindow());
    loadFirstSlotAndWait("loopa");
    // Track 1: the slot key rebuilds its loop from the new sample, then offset +4 steps, on,
    // 2 slices (so that its four quarters differ), volume +10, and steps 0, 1 and 3.
    keys({"b", "Right", "Right", "d", "Right", "g", "Right", "b", "Right", "f", "Right", "g", "Right", "d", "Right",
          "Right", "f"});
    // Track 2: steps 3 and 2, a random offset, and its mute key.
    keys({"Down", "g", "Left", "g", "F12", "2"});
    // The drum channel: steps 2 and 0, and step 8 through the next pattern window.
    keys(repeat("Down", 39));
    keys({"g", "Left", "Left", "g", "Page_Down", "g", "Page_Up"});
    // Snapshots of the on flags (tracks 1, 2 and the drum channel) into steps 32 and 56, so
    // that the song still sounds after it has been saved and loaded back while playing.
    keys({"End", "Tab", "Page_Down", "Page_Down", "Page_Down", "Tab", "Page_Up", "Page_Up", "Page_Up"});

    // The same edits through the engine's own functions.
    engineAtStartUp(drum);
    engineLoadSlot(0, loopa, "loopa.wav");
    SetLoop(mainSample[0], 0, song.tracks[0].offset);
    incLoop(0, 4);
    muteToggle(0);
    decLength(0);
    setTrackVolume(0, 138);
    for (int step : {0, 1, 3}) setPatternStep(0, step, 1);
    for (int step : {3, 2}) setPatternStep(1, step, 1);
    int r1 = nextRandom();
    int r2 = nextRandom();
    SetLoop(mainSample[0], 1, static_cast<uint32_t>(r1) + 32768u * static_cast<uint32_t>(r2));
    muteToggle(1);
    for (int step : {2, 0, 8}) setPatternStep(drumTrack, step, 1);
    for (int step : {32, 56})
        for (int t = 0; t <= drumTrack; ++t) setPatternStep(t, step, trackOn(t) ? 1 : 0);
    Bytes expectedSong(songBytes);
    std::memcpy(expectedSong.data(), &song, songBytes);

    // What the screen shows of the edits: a loaded slot's colours, on rows, pattern marks, the
    // cursor on the drum channel's step 32.
    waitForCells({
        {"\"SAMP1: loopa.wav \"", 6, 2, 0xFF00FF},
        {"track 1 row number, loaded slot", 0, 6, 0xFF00FF},
        {"track 1 key label, loaded slot", 3, 6, 0xFFFF00},
        {"track 1 slot number, slot 1 loaded", 6, 6, 0xFF00FF},
        {"track 1 offset, loaded slot", 27, 6, 0xFF00FF},
        {"track 1 \"ON \" in sequencer mode", 43, 6, 0xAAAAAA},
        {"track 1 loop length, loaded slot", 47, 6, 0xFF00FF},
        {"track 1 step 0 mark", 57, 6, 0x0000FF},
        {"track 1 step 1 mark", 58, 6, 0x0000FF},
        {"track 1 ruler at step 2, track on", 59, 6, 0x443333},
        {"track 1 step 3 mark", 60, 6, 0x0000FF},
        {"track 2 playhead mark at step 0, the sequencer stopped there", 57, 7, 0x00FF00},
        {"track 2 ruler at step 1, track on", 58, 7, 0x443333},
        {"track 2 step 2 mark", 59, 7, 0x0000FF},
        {"track 2 step 3 mark", 60, 7, 0x0000FF},
        {"track 3 row number, loaded slot", 0, 8, 0xFF00FF},
        {"track 1 step 32 mark", 89, 6, 0x0000FF},
        {"track 1 step 56 mark", 113, 6, 0x0000FF},
        {"track 2 step 56 mark", 113, 7, 0x0000FF},
        {"track 3 ruler at step 56", 113, 8, 0x000000},
        {"cursor on the drum channel's step 32", 89, 46, 0xFF0000},
        {"drum channel step 56 mark", 113, 46, 0x0000FF},
        {"drum channel step 2 mark", 59, 46, 0x0000FF},
        {"drum channel step 8 mark", 65, 46, 0x0000FF},
    });

    std::size_t beforePlay = recordingSize();
    keys({"space"});
    waitForRecording(beforePlay + 12 * measureAt120 + 2 * deviceBufferBytes);

    // Save while playing; switch track 3 on, which sequencer mode does not hear; load the
    // file back, which switches it off again; save again.
    answerPrompt("s", "sess");
    waitForFileSize("sess.lll", songBytes);
    keys({"3"});
    waitForCells({{"track 3 \"ON \" in sequencer mode", 43, 8, 0xAAAAAA}});
    answerPrompt("l", "sess");
    waitForCells({{"track 3 \"OFF\" in sequencer mode, as loaded", 43, 8, 0x000000}});
    answerPrompt("s", "again");
    waitForFileSize("again.lll", songBytes);
    // Play on past step 56.
    waitForRecording(beforePlay + 60 * measureAt120);
    keys({"Escape"});
    EXPECT_EQ(waitForExit(), 0);

    Bytes saved = readFile(path("sess.lll"));
    ASSERT_EQ(saved.size(), songBytes);
    EXPECT_TRUE(saved == expectedSong) << "sess.lll is not the edited song: "
                                       << firstDifference(saved, expectedSong, songBytes);
    EXPECT_TRUE(readFile(path("again.lll")) == saved) << "the song loaded back saves differently";

    // The sound from the start of playback: the sequencer was stopped until space, so all
    // before it is silence, and the first sounding device buffer is the start of step 0.
    Bytes recorded = recording();
    std::size_t start = firstSoundingBuffer(recorded) * deviceBufferBytes;
    ASSERT_LT(start, recorded.size()) << "the recording is silent";
    std::size_t buffers = (recorded.size() - start) / deviceBufferBytes;
    ASSERT_GE(buffers * deviceBufferBytes, 57 * measureAt120) << "the recording is too short";
    startAtStep(0);
    Bytes expected = engineBuffers(buffers);
    ASSERT_NE(expected[0] | expected[1] | expected[2] | expected[3], 0) << "step 0 should sound from its first frame";
    Bytes played(recorded.begin() + static_cast<long>(start), recorded.end());
    EXPECT_EQ(firstDifference(played, expected, buffers * deviceBufferBytes), "")
        << "the recording is not the engine's sound, over " << buffers << " device buffers";

    // And the sound of the edits by the plain model: track 1 in 2 slices from offset 5512 at
    // volume 138, track 2 from the random offset, the drum channel, and all three again at
    // steps 32 and 56.
    Song record = refFreshSong();
    record.tracks[0].offset = 4 * 1378;
    record.tracks[0].length = 2;
    record.tracks[0].volume = 138;
    record.tracks[1].offset = static_cast<uint32_t>(r1) + 32768u * static_cast<uint32_t>(r2);
    for (int step : {0, 1, 3}) record.tracks[0].pattern[step] = 1;
    for (int step : {2, 3}) record.tracks[1].pattern[step] = 1;
    for (int step : {0, 2, 8}) record.tracks[drumTrack].pattern[step] = 1;
    for (int step : {32, 56})
        for (int t : {0, 1, drumTrack}) record.tracks[t].pattern[step] = 1;
    Bytes slots[slotCount] = {loopa};
    Bytes modelled = refSequencer(refTracks(record, slots, drum), refLoopLength(120), buffers * deviceBufferBytes);
    EXPECT_EQ(firstDifference(played, modelled, buffers * deviceBufferBytes), "")
        << "the recording is not the plain model's sound";
}
