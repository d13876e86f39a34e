// A MIDI client of the JACK lane's own: a MIDI output port, connected to garnove's midi_in, that
// plays a script of events at chosen server frames, each at its frame within the cycle it falls
// in; a MIDI input port, connected from garnove's midi_clock_out, whose events it records with
// their server frames; and a stamp of every cycle with its first frame and JACK's clock, so that
// the audio recorder's cycles (stamped on the same clock) can be placed on the server's frames.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct ScriptedMidi {
    uint64_t frame;             // frames after the script's start
    std::vector<uint8_t> bytes; // one JACK MIDI event: a whole message, a piece of one, or several
};

// A message the source's input received, at its server frame.
struct ReceivedMidi {
    jack_nframes_t frame;
    uint8_t size;
    uint8_t bytes[3];
};

// A cycle of the source: its first frame on the server's frame clock, and that frame's time.
struct SourceStamp {
    jack_nframes_t frame;
    jack_time_t usecs;
};

class JackMidiSource {
public:
    ~JackMidiSource() { close(); }
    bool open(const std::string& server);
    // Waits for `port` (e.g. "garnove:midi_in") and connects the source to it.
    bool connectTo(const std::string& port, double seconds = 15);
    void close();

    // Plays `script` (sorted by frame) from a cycle start about `leadMs` from now; returns the
    // server frame the script's frame 0 falls on. The previous script must have ended.
    jack_nframes_t play(const std::vector<ScriptedMidi>& script, int leadMs = 200);
    // Whether every event of the script has been written.
    bool done() const { return next_.load(std::memory_order_acquire) >= events_.size(); }
    // Events JACK refused (a full port buffer).
    uint64_t refused() const { return refused_.load(std::memory_order_relaxed); }
    std::vector<SourceStamp> stamps() const;
    // Connects `port` (e.g. "garnove:midi_clock_out") to the source's input.
    bool connectFrom(const std::string& port, double seconds = 15);
    // What the input received so far, in order.
    std::vector<ReceivedMidi> received() const;

private:
    static int process(jack_nframes_t frames, void* self);

    struct Event {
        jack_nframes_t frame; // on the server's frame clock
        uint8_t size;
        uint8_t bytes[32];
    };
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    jack_port_t* input_ = nullptr;
    std::vector<ReceivedMidi> received_;
    std::atomic<size_t> receivedCount_{0};
    std::vector<Event> events_; // written while the process callback reads none (armed_ false)
    std::atomic<bool> armed_{false};
    std::atomic<size_t> next_{0};
    std::atomic<uint64_t> refused_{0};
    std::vector<SourceStamp> stamps_;
    std::atomic<size_t> stampCount_{0};
};
