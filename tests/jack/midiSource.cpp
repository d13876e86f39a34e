// The JACK lane's MIDI source client.
#include "tests/jack/midiSource.h"

#include <jack/midiport.h>

#include <chrono>
#include <algorithm>
#include <cstring>
#include <thread>

namespace {
void pauseMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
// Also the capacity of received_, counted there in events.
constexpr size_t maxStamps = 1 << 20; // cycles: over an hour at 64 frames
} // namespace

bool JackMidiSource::open(const std::string& server) {
    close();
    // A loaded server may be slow to take a client: a few tries.
    for (int tries = 0; tries < 50 && !client_; ++tries) {
        jack_status_t status{};
        client_ = jack_client_open("midisource", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                   &status, server.c_str());
        if (!client_) pauseMs(100);
    }
    if (!client_) return false;
    // Both logs get their full length before the client is activated, so the process callback only
    // assigns to existing elements and nothing reallocates while stamps() or received() copies.
    stamps_.assign(maxStamps, SourceStamp{});
    stampCount_.store(0);
    received_.assign(maxStamps, ReceivedMidi{});
    receivedCount_.store(0);
    port_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    input_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    // The callback and both ports are set before jack_activate, because process uses port_ and
    // input_ from its first cycle.
    jack_set_process_callback(client_, process, this);
    if (!port_ || !input_ || jack_activate(client_) != 0) {
        close();
        return false;
    }
    return true;
}

// Polls every 20 ms until the port exists, then tries to connect just once: a refused connection
// returns false without using up the remaining time.
bool JackMidiSource::connectTo(const std::string& port, double seconds) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
        if (jack_port_by_name(client_, port.c_str()))
            return jack_connect(client_, jack_port_name(port_), port.c_str()) == 0;
        pauseMs(20);
    }
    return false;
}

bool JackMidiSource::connectFrom(const std::string& port, double seconds) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
        // JACK takes the output port first, so here the foreign port leads and input_ comes
        // second, the reverse of connectTo.
        if (jack_port_by_name(client_, port.c_str()))
            return jack_connect(client_, port.c_str(), jack_port_name(input_)) == 0;
        pauseMs(20);
    }
    return false;
}

std::vector<ReceivedMidi> JackMidiSource::received() const {
    // Pairs with the release store in process: the entries below this count are fully written, and
    // process only appends after them.
    const size_t count = receivedCount_.load(std::memory_order_acquire);
    return {received_.begin(), received_.begin() + static_cast<long>(count)};
}

// The logs and their counts are left alone, so they can still be read after closing. The null
// client_ makes a second call, such as the destructor's, do nothing.
void JackMidiSource::close() {
    if (!client_) return;
    jack_deactivate(client_);
    jack_client_close(client_);
    client_ = nullptr;
}

jack_nframes_t JackMidiSource::play(const std::vector<ScriptedMidi>& script, int leadMs) {
    while (!done()) pauseMs(5);
    // Disarmed before events_ is touched, since clear and push_back change the vector that process
    // walks.
    armed_.store(false, std::memory_order_seq_cst);
    pauseMs(50); // any cycle that still read the old script is over
    // Multiplying before dividing keeps the precision: 20 ms at 44100 Hz gives 882 frames, where
    // 44100 / 1000 first would give 880.
    const jack_nframes_t start =
        jack_frame_time(client_) + static_cast<jack_nframes_t>(leadMs * jack_get_sample_rate(client_) / 1000);
    events_.clear();
    for (const ScriptedMidi& s : script) {
        Event e{start + static_cast<jack_nframes_t>(s.frame), static_cast<uint8_t>(s.bytes.size()), {}};
        std::memcpy(e.bytes, s.bytes.data(), std::min(s.bytes.size(), sizeof e.bytes));
        events_.push_back(e);
    }
    next_.store(0, std::memory_order_relaxed);
    // Armed last: a cycle that sees true here also sees the new events_ and next_ at 0.
    armed_.store(true, std::memory_order_release);
    return start;
}

std::vector<SourceStamp> JackMidiSource::stamps() const {
    const size_t count = stampCount_.load(std::memory_order_acquire);
    return {stamps_.begin(), stamps_.begin() + static_cast<long>(count)};
}

// Writes the events that fall in this cycle, each at its own frame; one that is late (its
// frame already past) goes at the cycle's first frame.
int JackMidiSource::process(jack_nframes_t frames, void* self) {
    auto& s = *static_cast<JackMidiSource*>(self);
    void* buffer = jack_port_get_buffer(s.port_, frames);
    // Cleared in every cycle, ahead of the early return for an unarmed source, or old events could
    // go out again.
    jack_midi_clear_buffer(buffer);
    const jack_nframes_t first = jack_last_frame_time(s.client_);
    const size_t stamp = s.stampCount_.load(std::memory_order_relaxed);
    // Once the log is full, further cycles go unstamped but MIDI still flows.
    if (stamp < s.stamps_.size()) {
        s.stamps_[stamp] = {first, jack_frames_to_time(s.client_, first)};
        s.stampCount_.store(stamp + 1, std::memory_order_release);
    }
    void* input = jack_port_get_buffer(s.input_, frames);
    const uint32_t events = jack_midi_get_event_count(input);
    size_t got = s.receivedCount_.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < events && got < s.received_.size(); ++i) {
        jack_midi_event_t e;
        if (jack_midi_event_get(&e, input, i) != 0) continue;
        // Keeps at most three bytes: a six-byte SysEx is logged as its first three, with size 3.
        ReceivedMidi r{first + e.time, static_cast<uint8_t>(std::min<size_t>(e.size, 3)), {}};
        std::memcpy(r.bytes, e.buffer, r.size);
        s.received_[got++] = r;
    }
    s.receivedCount_.store(got, std::memory_order_release);
    if (!s.armed_.load(std::memory_order_acquire)) return 0;
    size_t next = s.next_.load(std::memory_order_relaxed);
    while (next < s.events_.size()) {
        const Event& e = s.events_[next];
        // With first at 0xFFFFFFFB and an event at frame 5, the difference is 10, not a huge
        // negative number.
        const int32_t ahead = static_cast<int32_t>(e.frame - first); // wraps with the frame clock
        // Stopping here relies on the script being sorted. In a 64-frame cycle starting at 1000,
        // an event at 1063 goes out at offset 63, and one at 1064 waits for the next cycle.
        if (ahead >= static_cast<int32_t>(frames)) break;
        const jack_nframes_t at = ahead < 0 ? 0 : static_cast<jack_nframes_t>(ahead);
        // A refused event is counted and passed over, not retried, so done() still comes true.
        if (jack_midi_event_write(buffer, at, e.bytes, e.size) != 0) s.refused_.fetch_add(1, std::memory_order_relaxed);
        ++next;
    }
    // Published after the last read of events_ in this cycle, which lets play() go on once done()
    // sees the end.
    s.next_.store(next, std::memory_order_release);
    return 0;
}
