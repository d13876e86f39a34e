// A small Link peer of the Link lane's own: joins the session on the machine (the lane's network
// namespace), waits until it has found another peer, sets the session's tempo to the one given
// and stays a moment so that the others take it up, then leaves. Prints the session's tempo as
// it left it; exits 1 when it found no peer within ten seconds.
// Usage: linkPeer BPM
#include <ableton/Link.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: linkPeer BPM\n");
        return 2;
    }
    const double bpm = std::atof(argv[1]);
    ableton::Link link(bpm);
    link.enable(true);
    using namespace std::chrono_literals;
    for (int i = 0; i < 100 && link.numPeers() == 0; ++i) std::this_thread::sleep_for(100ms);
    if (link.numPeers() == 0) {
        std::fprintf(stderr, "linkPeer: no other peer found\n");
        return 1;
    }
    std::this_thread::sleep_for(500ms); // joined and measured
    auto state = link.captureAppSessionState();
    state.setTempo(bpm, link.clock().micros());
    link.commitAppSessionState(state);
    std::this_thread::sleep_for(1000ms);
    std::printf("linkPeer: the session's tempo is %.3f bpm\n", link.captureAppSessionState().tempo());
    link.enable(false);
    return 0;
}
