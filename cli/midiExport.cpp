// The MIDI file of a song: a tempo track, then one track per sample track that sounds in the
// range with a note a set step, and the drum channel with a note a beat. libsmf keeps the
// events and writes the file.
#include "cli/midiExport.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include <smf.h>

#include "audio/loops.h"
#include "audio/playback.h"
#include "cli/outputFile.h"
#include "cli/renderFiles.h"
#include "song/songInfo.h"

const std::string midiUsage =
    "Usage: garnove-song midi SONG.lll OUT.mid [--from S] [--measures N]\n"
    "Writes the arrangement of the range as a Standard MIDI File (format 1), to rebuild the song\n"
    "in another music program: a first track with the song's tempo in beats per minute and a\n"
    "2/4 time signature, so that each sequencer step is one bar; then one track for each sample\n"
    "track that sounds in the range, named after it (\"Track NN\" when it has no name), with one\n"
    "note for each set step lasting the whole bar: note 60 for sample slot 1, 61, 62, 63 for\n"
    "slots 2 to 4, on MIDI channels 1 to 4 by slot, its velocity the track's volume brought from\n"
    "0..255 to 1..127. The drum channel, when it sounds, is a track on MIDI channel 10 with two\n"
    "notes 36 (bass drum) for each set step, one a beat.\n"
    "\n" +
    boundedRangeOptions() +
    "\n"
    "Only the song file is read; the sample files need not be there. A track is written when it\n"
    "has a step set in the range, its volume is above 0 and its slot names a sample.\n";

int midiVelocity(int volume) { return 1 + (volume * 126 + 127) / 255; }

namespace {

// The record alone decides, so that the file is the same with or without the samples: a track
// on an empty slot is silent in the instrument, one whose sample is missing is still part of
// the arrangement.
bool trackInMidi(int t, RenderRange range) {
    return trackPlaysIn(t, range) && (t == drumTrack || song.sampleNames[song.tracks[t].sample][0] != '\0');
}

// What libsmf reports on its way to failing, kept for the one line the tool prints.
std::string libraryProblem;

void keepProblem(const gchar*, GLogLevelFlags, const gchar* message, gpointer) { libraryProblem = message; }

bool addEvent(smf_track_t* track, int pulses, std::vector<uint8_t> bytes) {
    smf_event_t* event = smf_event_new_from_pointer(bytes.data(), static_cast<int>(bytes.size()));
    if (event == nullptr) return false;
    smf_track_add_event_pulses(track, event, pulses);
    return true;
}

smf_track_t* namedTrack(smf_t* smf, const std::string& name) {
    smf_track_t* track = smf_track_new();
    if (track == nullptr) return nullptr;
    smf_add_track(smf, track);
    smf_event_t* event = smf_event_new_textual(0x03, name.c_str()); // sequence or track name
    if (event != nullptr) smf_track_add_event_pulses(track, event, 0);
    return event != nullptr ? track : nullptr;
}

// Notes of a measure over `perStep` from each set step's start; a note's end comes before the
// next note's start at the same pulse.
bool addNotes(smf_track_t* track, int t, RenderRange range, int channel, int note, int velocity, int perStep) {
    const int length = midiTicksPerMeasure / perStep;
    const auto noteOff = [&](int at) {
        return addEvent(track, at, {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(note), 0});
    };
    bool sounding = false;
    for (uint32_t k = 0; k < range.measures; ++k) {
        const int start = static_cast<int>(k) * midiTicksPerMeasure;
        if (patternStep(t, patternIndex(range.from + k)) == 0) {
            if (sounding && !noteOff(start)) return false;
            sounding = false;
            continue;
        }
        for (int n = 0; n < perStep; ++n) {
            const int at = start + n * length;
            if (sounding && !noteOff(at)) return false;
            if (!addEvent(
                    track, at,
                    {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)}))
                return false;
            sounding = true;
        }
    }
    return !sounding || noteOff(static_cast<int>(range.measures) * midiTicksPerMeasure);
}

// The whole file in `smf`; false when libsmf could not make an event.
bool buildMidi(smf_t* smf, RenderRange range, const std::string& title) {
    if (smf_set_ppqn(smf, midiTicksPerBeat) != 0) return false;
    const int end = static_cast<int>(range.measures) * midiTicksPerMeasure;
    smf_track_t* tempoTrack = namedTrack(smf, title);
    if (tempoTrack == nullptr) return false;
    const auto quarter = static_cast<uint32_t>((60000000LL + song.tempo / 2) / song.tempo); // microseconds
    bool ok = addEvent(tempoTrack, 0, {0xFF, 0x58, 4, 2, 2, 24, 8}) &&                      // 2/4, a click a quarter
              addEvent(tempoTrack, 0,
                       {0xFF, 0x51, 3, static_cast<uint8_t>(quarter >> 16), static_cast<uint8_t>(quarter >> 8),
                        static_cast<uint8_t>(quarter)}) &&
              smf_track_add_eot_pulses(tempoTrack, end) == 0;
    for (int t = 0; t <= drumTrack && ok; ++t) {
        if (!trackInMidi(t, range)) continue;
        const bool drum = t == drumTrack;
        char number[16];
        std::snprintf(number, sizeof number, "Track %02d", t + 1);
        const std::string name = drum ? "Drum Channel" : nameText(song.trackNames[t]);
        smf_track_t* track = namedTrack(smf, name.empty() ? number : name);
        const int slot = song.tracks[t].sample;
        ok = track != nullptr &&
             addNotes(track, t, range, drum ? midiDrumChannel : slot, drum ? midiDrumNote : midiFirstSlotNote + slot,
                      midiVelocity(trackVolume(t)), drum ? 2 : 1) &&
             smf_track_add_eot_pulses(track, end) == 0;
    }
    return ok && smf_set_format(smf, 1) == 0;
}

} // namespace

int runMidi(const Arguments& args) {
    if (int status = checkBoundedRange(args, "midi", midiUsage); status != exitDone) return status;
    RenderRange range{};
    if (int status = loadRecordForRange(args, range); status != exitDone) return status;
    const std::string& out = args.positional[1];
    rememberSongOnly(args.positional[0].c_str());
    if (isRenderInput(out.c_str())) return fileError(out, "is the song file midi reads; it is not written over");
    g_log_set_handler("libsmf", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL), keepProblem, nullptr);
    smf_t* smf = smf_new();
    const std::string title = std::filesystem::path(args.positional[0]).filename().string();
    if (smf == nullptr || !buildMidi(smf, range, title)) {
        if (smf != nullptr) smf_delete(smf);
        return fileError(out, "the MIDI events could not be made");
    }
    std::string error;
    const bool written = writeOutputFile(
        out.c_str(),
        [&](const std::string& name, std::string& failure) {
            libraryProblem.clear();
            if (smf_save(smf, name.c_str()) == 0) return true;
            // libsmf's own words end in the system's reason ("fclose(3) failed: No space ...").
            const std::size_t colon = libraryProblem.rfind(": ");
            failure = "cannot be written" + (colon == std::string::npos ? "" : libraryProblem.substr(colon));
            return false;
        },
        error);
    smf_delete(smf);
    return written ? exitDone : fileError(out, error);
}
