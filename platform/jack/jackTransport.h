// JACK transport beside the Link session, for JACK programs that do not speak Link. Alone in
// the Link session, garnove-jack follows the transport's start and stop as a peer's (a start
// starts the sequencer at the step of the transport's position, as backquote would from there; a
// stop stops it as space does), and while no other client is timebase master it is the
// conditional one, publishing bar, beat, tick (1920 ticks a beat) and tempo from the session
// while the transport rolls (a stopped transport keeps the position it stopped at).
//
// Who calls what:
// - Main thread: attachTransport once a client is active (its timebase callback, if no other
//   master is there); serviceTransport once a pass (the transport's state, and the timebase
//   taken again every 2 s while another master is gone).
// - Process thread: the timebase callback, from the session's beat at the last cycle linkCycle
//   saw: real-time safe.
#pragma once

#include <jack/jack.h>

constexpr int ticksPerBeat = 1920;
constexpr int transportBeatsPerBar = 4; // the session's quantum, a bar of 4/4

void attachTransport(jack_client_t* client);  // main thread
void serviceTransport(jack_client_t* client); // main thread, once a pass
// Whether garnove-jack is timebase master now (its callback ran lately). Any thread.
bool transportMaster();
