// Signal handlers that only set a flag, and the hook before Xlib's exit on a lost server.
#include "platform/endSignals.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

#ifndef __EMSCRIPTEN__
#include <dlfcn.h>
#include <pthread.h>
#endif

namespace {

// Written by the signal handler, read by the main loop and the modal loops. A lock-free atomic
// is safe to touch from a handler; relaxed order, as it carries no other data.
std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Only the first signal counts: a closing terminal may send SIGHUP twice (the terminal, then
// the shell to its jobs), and the second must not cut the recovery short.
extern "C" void onEndSignal(int signal) {
    int none = 0;
    caught.compare_exchange_strong(none, signal, std::memory_order_relaxed);
}

#ifndef __EMSCRIPTEN__
constexpr int endSignals[] = {SIGHUP, SIGTERM, SIGINT};

// Xlib's handler type, with the display left opaque: the program includes no X header.
using IoErrorHandler = int (*)(void* display);
IoErrorHandler previousHandler = nullptr; // main thread
void (*runBeforeExit)() = nullptr;        // main thread
pthread_t mainThread;

extern "C" int onLostDisplay(void* display) {
    // Xlib calls this from the thread whose call met the lost connection: only the main thread
    // may touch the song.
    if (runBeforeExit != nullptr && pthread_equal(pthread_self(), mainThread)) {
        void (*once)() = runBeforeExit;
        runBeforeExit = nullptr;
        once();
    }
    if (previousHandler != nullptr) return previousHandler(display);
    std::exit(1); // what Xlib does when a handler returns
}
#endif

} // namespace

void catchEndSignals() {
#ifndef __EMSCRIPTEN__
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART; // a read or a wait the signal meets goes on
    for (int signal : endSignals) sigaction(signal, &action, nullptr);
#endif
}

int endSignal() { return caught.load(std::memory_order_relaxed); }

const char* endSignalName(int signal) {
    switch (signal) {
    case SIGHUP: return "SIGHUP";
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    default: return "a signal";
    }
}

void endBySignal(int signal) {
#ifndef __EMSCRIPTEN__
    std::signal(signal, SIG_DFL);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    std::raise(signal);
#endif
    std::_Exit(128 + signal); // only where the signal could not end it
}

void watchForLostDisplay(void (*beforeExit)()) {
#ifndef __EMSCRIPTEN__
    if (beforeExit == nullptr) {
        runBeforeExit = nullptr; // the handler stays, and only hands on
        return;
    }
    // The X library SDL loaded (linked by the classic SDL 1.2, opened by SDL 2), never one of
    // our own: RTLD_NOLOAD finds it only when it is there.
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (x11 == nullptr) return;
    auto setHandler = reinterpret_cast<IoErrorHandler (*)(IoErrorHandler)>(dlsym(x11, "XSetIOErrorHandler"));
    if (setHandler != nullptr) {
        mainThread = pthread_self();
        runBeforeExit = beforeExit;
        previousHandler = setHandler(onLostDisplay);
    }
    dlclose(x11); // SDL keeps it loaded
#else
    (void)beforeExit;
#endif
}
