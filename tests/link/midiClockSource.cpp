// A MIDI clock of the Link lane's own: a JACK client that connects its output to garnove's
// midi_in and sends 24 clocks a beat at the tempo given, each on the frame nearest to its tick
// counted from its first cycle, for the seconds given; then it leaves. Exits 1 when it cannot
// reach the server or garnove's port.
// Usage: midiClockSource BPM SECONDS
#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

jack_port_t* out = nullptr;
double framesPerTick = 0;
std::atomic<uint64_t> played{0}; // frames since the first cycle
uint64_t nextTick = 0;

int process(jack_nframes_t frames, void*) {
    void* buffer = jack_port_get_buffer(out, frames);
    jack_midi_clear_buffer(buffer);
    const uint64_t first = played.load(std::memory_order_relaxed);
    for (;;) {
        const auto at = static_cast<uint64_t>(std::llround(static_cast<double>(nextTick) * framesPerTick));
        if (at >= first + frames) break;
        const jack_midi_data_t clock = 0xF8;
        if (at >= first) jack_midi_event_write(buffer, static_cast<jack_nframes_t>(at - first), &clock, 1);
        ++nextTick;
    }
    played.store(first + frames, std::memory_order_relaxed);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: midiClockSource BPM SECONDS\n");
        return 2;
    }
    const double bpm = std::atof(argv[1]), seconds = std::atof(argv[2]);
    jack_status_t status{};
    jack_client_t* client = jack_client_open("clockSource", JackNoStartServer, &status);
    if (!client || !(bpm > 0)) return 1;
    const double rate = jack_get_sample_rate(client);
    framesPerTick = rate * 60 / bpm / 24;
    out = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client, process, nullptr);
    if (!out || jack_activate(client) != 0 || jack_connect(client, jack_port_name(out), "garnove:midi_in") != 0) {
        std::fprintf(stderr, "midiClockSource: could not reach garnove:midi_in\n");
        jack_client_close(client);
        return 1;
    }
    while (static_cast<double>(played.load(std::memory_order_relaxed)) < seconds * rate)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    jack_client_close(client);
    std::printf("midiClockSource: %.0f s of clocks at %.3f bpm\n", seconds, bpm);
    return 0;
}
