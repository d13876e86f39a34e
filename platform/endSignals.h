// The run ended from outside: SIGHUP (the terminal closed), SIGTERM and SIGINT, and the X server
// going away. A signal only sets a flag, which the main loop and the modal loops look at on
// every cycle; the main loop then ends the run on the main thread. Xlib reports a lost server
// from inside the call that met it, on the main thread, and exits when its handler returns: the
// handler given here runs first.
#pragma once

// Installs the handlers of SIGHUP, SIGTERM and SIGINT. Main thread, before SDL_Init, so that
// SDL (which takes SIGINT and SIGTERM as a window close only where no handler is set) leaves
// them to the program. Only the first signal counts; more of them change nothing. The browser
// build has no signals.
void catchEndSignals();

// The signal that asked the run to end, 0 for none. Any thread, a signal handler included.
int endSignal();

// The signal's name, as "SIGHUP". Any thread.
const char* endSignalName(int signal);

// Ends the process as `signal` would have without a handler (after the program's own shutdown),
// so that whoever started it sees it ended by that signal. Main thread; does not return.
[[noreturn]] void endBySignal(int signal);

// Where SDL talks to an X server: `beforeExit` runs when the connection is lost, on the main
// thread, before the handler that was there (SDL's, then Xlib's own, which prints its message
// and exits with status 1). Nothing happens where no X library is loaded. Null, once the main
// loop has ended, runs nothing more: a quit the user chose stays a plain quit. Main thread,
// after the window is open.
void watchForLostDisplay(void (*beforeExit)());
