// The timeline's arithmetic: beats and frames, the measures on it, the loop length of any tempo
// and the delay-locked loop that maps the audio clock to the host clock. Nothing here allocates,
// locks or waits; the audio thread calls it.
#include "audio/timeline.h"

#include <algorithm>
#include <cmath>

#include "song/deviceFormat.h"
#include "song/song.h"

constexpr double secondsPerMinute = 60;

static double framesPerBeat(const Timeline& timeline) GARNOVE_NONBLOCKING {
    return secondsPerMinute / timeline.bpm * timeline.rate;
}

bool usableTimeline(const Timeline& t) GARNOVE_NONBLOCKING {
    return t.bpm >= 1 && t.bpm <= 10000 && t.rate >= 1000 && t.rate <= 1e6 && std::isfinite(t.beat) &&
           std::isfinite(t.frame);
}

double frameOfBeat(const Timeline& timeline, double beat) GARNOVE_NONBLOCKING {
    return timeline.frame + (beat - timeline.beat) * framesPerBeat(timeline);
}

double beatAtFrame(const Timeline& timeline, double frame) GARNOVE_NONBLOCKING {
    return timeline.beat + (frame - timeline.frame) / framesPerBeat(timeline);
}

Timeline retimed(const Timeline& timeline, double bpm, double frame) GARNOVE_NONBLOCKING {
    return {bpm, beatAtFrame(timeline, frame), frame, timeline.rate};
}

int64_t measureStartFrame(const Timeline& timeline, int64_t measure) GARNOVE_NONBLOCKING {
    return static_cast<int64_t>(
        std::floor(frameOfBeat(timeline, static_cast<double>(measure * beatsPerMeasure)) + 0.5));
}

int64_t measureAtFrame(const Timeline& timeline, double frame) GARNOVE_NONBLOCKING {
    // The beat gives the measure to within the rounding of its start; the starts settle it.
    auto k = static_cast<int64_t>(std::floor(beatAtFrame(timeline, frame) / beatsPerMeasure));
    while (static_cast<double>(measureStartFrame(timeline, k)) > frame) --k;
    while (static_cast<double>(measureStartFrame(timeline, k + 1)) <= frame) ++k;
    return k;
}

int64_t microsecondsPerBeat(double bpm) { return std::llround(secondsPerMinute * 1e6 / bpm); }

int wholeTempo(double bpm) {
    if (!(bpm >= 1 && bpm <= 1e6)) return 0;
    const auto whole = static_cast<int>(std::lround(bpm));
    return microsecondsPerBeat(whole) == microsecondsPerBeat(bpm) ? whole : 0;
}

uint32_t loopLengthForBpm(double bpm) {
    if (!(bpm >= minTempo)) bpm = minTempo; // also a NaN
    bpm = std::min(bpm, static_cast<double>(maxTempo));
    if (const int whole = wholeTempo(bpm)) return loopLengthForTempo(whole);
    const double measure = std::ceil(beatsPerMeasure * secondsPerMinute * deviceRate / bpm);
    return static_cast<uint32_t>(measure) * measuresPerLoop * deviceFrameBytes;
}

static void restartClock(AudioClock& clock, int64_t frame, uint32_t frames, double hostSeconds) GARNOVE_NONBLOCKING {
    clock.started = true;
    clock.frame = frame;
    clock.frames = frames;
    clock.time = hostSeconds;
    clock.periodTime = frames / clock.nominalRate;
    clock.nextTime = hostSeconds + clock.periodTime;
}

void clockCycle(AudioClock& clock, int64_t frame, uint32_t frames, double hostSeconds) GARNOVE_NONBLOCKING {
    if (frames == 0) return;
    const int64_t skipped = frame - (clock.frame + clock.frames);
    const bool continues = clock.started && skipped >= 0 && skipped <= clock.nominalRate * clock.bridgedSeconds;
    // Cycles the clock did not see (a late process thread, one the engine sat out): the
    // prediction steps over their frames at the measured rate, and the loop goes on.
    if (continues && skipped > 0) clock.nextTime += static_cast<double>(skipped) * clock.periodTime / clock.frames;
    if (!continues || std::fabs(hostSeconds - clock.nextTime) > clock.lostSeconds) {
        restartClock(clock, frame, frames, hostSeconds);
        return;
    }
    if (std::fabs(hostSeconds - clock.nextTime) > clock.stepSeconds) {
        // The stamps moved at once (a server that ran late and took up its time again): the
        // mapping moves with them, keeping the rate measured so far.
        if (frames != clock.frames) clock.periodTime *= static_cast<double>(frames) / clock.frames;
        clock.frame = frame;
        clock.frames = frames;
        clock.time = hostSeconds;
        clock.nextTime = hostSeconds + clock.periodTime;
        return;
    }
    // Adriaensen's loop: the error of the stamp against the prediction moves the next
    // prediction (b) and the period (c); a new period length scales the period measured so far.
    if (frames != clock.frames) clock.periodTime *= static_cast<double>(frames) / clock.frames;
    const double omega = 2 * M_PI * clock.bandwidth * clock.periodTime;
    const double b = std::sqrt(2.0) * omega;
    const double c = omega * omega;
    const double error = hostSeconds - clock.nextTime;
    clock.frame = frame;
    clock.frames = frames;
    clock.time = clock.nextTime;
    clock.nextTime += b * error + clock.periodTime;
    clock.periodTime += c * error;
}

// Before the first cycle, the nominal rate.
static double secondsPerFrame(const AudioClock& clock) GARNOVE_NONBLOCKING {
    return clock.started ? (clock.nextTime - clock.time) / clock.frames : 1 / clock.nominalRate;
}

double hostTimeOfFrame(const AudioClock& clock, double frame) GARNOVE_NONBLOCKING {
    return clock.time + (frame - static_cast<double>(clock.frame)) * secondsPerFrame(clock);
}

double frameAtHostTime(const AudioClock& clock, double hostSeconds) GARNOVE_NONBLOCKING {
    return static_cast<double>(clock.frame) + (hostSeconds - clock.time) / secondsPerFrame(clock);
}

double measuredRate(const AudioClock& clock) GARNOVE_NONBLOCKING {
    return clock.started ? clock.frames / clock.periodTime : clock.nominalRate;
}

Timeline framesTimeline(const HostTimeline& host, const AudioClock& clock, double outputLatency) GARNOVE_NONBLOCKING {
    // The beat heard when the cycle's first frame is heard.
    const double beat = host.beat + (clock.time + outputLatency - host.hostSeconds) * host.bpm / secondsPerMinute;
    return {host.bpm, beat, static_cast<double>(clock.frame), 1 / secondsPerFrame(clock)};
}

BarBeatTick barBeatTick(double beat, int beatsPerBar, int ticksPerBeat) GARNOVE_NONBLOCKING {
    const double whole = std::floor(beat);
    const auto tick = std::min(static_cast<int32_t>((beat - whole) * ticksPerBeat), ticksPerBeat - 1);
    const auto beats = static_cast<int64_t>(whole);
    // Bars by floor division, so that the beats before beat 0 count down through bar 0.
    const int64_t bar = beats >= 0 ? beats / beatsPerBar : -((-beats - 1) / beatsPerBar) - 1;
    return {static_cast<int32_t>(bar + 1), static_cast<int32_t>(beats - bar * beatsPerBar + 1), tick};
}
