// garnove-jack's MIDI ports: `midi_in`, read in the process callback and played at each event's
// frame, with the commands it hands to the main thread and the clock it follows; and
// `midi_clock_out`, the clock of the engine's own play.
//
// Cycle by cycle:
// - Main thread, connectJack: registerMidiPorts on the new client (again after a reconnect).
// - Process thread (JACK's, real time): playMidiCycle reads the cycle's events in their order,
//   through one reader whose state lasts from cycle to cycle (running status, a SysEx split over
//   events). A mute or a volume is stored at its event's frame: the engine is run up to that
//   frame first. In a cycle the engine does not run (the main thread holds the audio lock),
//   they are held back, and applied at their frames as the engine catches up. Nothing acts
//   before the instrument is up. A clock tick goes to the clock follower (audio/midiClockIn.h),
//   whose tempo goes to the main thread once a beat. Any other command goes onto a ring of
//   midiRingSize actions for the main thread, which is woken through a semaphore (sem_post: an
//   atomic add and a wake, no wait). A full ring drops the newest action and counts it
//   (midiStats.dropped); nothing ever waits for room.
// - Waker thread (ours, not real time): turns each wake into a byte on an eventfd, which the
//   main loop polls beside the X connection.
// - Main thread: takeMidiCommand hands out the waiting actions in their order; the instrument
//   runs each as the key it stands for would run (platform/jack/midiCommands.h).
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <cstdint>

#include "audio/midiIn.h"

constexpr const char* midiInPortName = "midi_in";
constexpr const char* midiClockPortName = "midi_clock_out";
constexpr uint32_t midiRingSize = 1024; // actions waiting for the main thread

// Registers midi_in and midi_clock_out on `client`; false when JACK refuses (the instrument then plays without
// MIDI). Starts the waker the first time. Main thread, before the client is activated.
bool registerMidiPorts(jack_client_t* client);
// Ends the waker, and what midi_in brings acts no more. Main thread, at the end, after the
// client is closed (a later registerMidiPorts starts again).
void stopMidi();

// Lets what midi_in brings act, once the instrument is up; until then it is read and does
// nothing. Main thread.
void startMidiActions();

// Runs render(from, count) over the cycle's `frames` frames in pieces, applying each mute or
// volume of midi_in between the piece before its frame and the piece from it; with render null
// (the cycle's frames do not match the engine's) they all apply first. The mutes and volumes
// held back from cycles the engine did not run apply before all of them. Process thread, with
// the audio lock taken: real-time safe.
using MidiRender = void (*)(uint32_t from, uint32_t count);
void playMidiCycle(jack_nframes_t frames, MidiRender render);
// A cycle the engine does not run, the audio lock not taken, whose first frame is `cycleFrame`:
// the commands go to the main thread as ever, the mutes and volumes are held back, with their
// server frames, for the engine to apply as it catches up. Process thread: real-time safe.
void holdBackMidiCycle(jack_nframes_t frames, jack_nframes_t cycleFrame);
// The engine catching up on frames [from, from + frames) of the server's (cycles it missed):
// runs render(from', count) over them in pieces with each held-back mute and volume applied at
// its frame; with render null, applies those that fall in them at once. Process thread, with
// the audio lock taken: real-time safe.
void playHeldBackMidi(jack_nframes_t from, jack_nframes_t frames, MidiRender render);

// MIDI clock out for the cycle, before the engine runs it: 24 clocks a beat, each on the frame
// the engine plays its tick on (audio/midiClock.h); Stop when the engine stops moving; when it
// starts (performance mode entered, or the sequencer started at a step), a Song Position Pointer
// for the step and Start (step 0) or Continue (any other), on the cycle's first frame, before
// the clock. A jump of the position while the engine plays on (transportJumps) is a Stop and
// such a start. `cycle`: plays, the engine runs this cycle at the port's frames; missed, the
// engine misses it (the main thread holds the audio lock) and catches up on it in the next cycle
// that runs, `behind` frames after the engine's position (the cycles it missed before): the
// clocks go on on the frames the engine will have played, and nothing starts or stops; still,
// no clock (the engine stands still, or plays at another server rate). Process thread:
// real-time safe.
enum class ClockCycle : uint8_t { plays, missed, still };
void playMidiClock(jack_nframes_t frames, ClockCycle cycle, uint32_t behind = 0);

// The next action for the main thread, in the order they came; false when none waits. Main
// thread.
bool takeMidiCommand(MidiAction& action);
// Readable while a wake is pending; clearMidiWake reads it empty. Main thread.
int midiWakeFd();
void clearMidiWake();

// Any thread, relaxed.
struct MidiStats {
    std::atomic<uint64_t> messages{0}; // whole messages read from midi_in
    std::atomic<uint64_t> dropped{0};  // actions dropped on a full ring or a full hold-back
};
extern MidiStats midiStats;
