// The ring's lead (platform/web/ringLead.h). Runs on the filling thread: no allocation, no lock.
#include "platform/web/ringLead.h"

#include <algorithm>
#include <cmath>

void followAudioThread(RingLead& lead, int32_t taken, int32_t underruns, double now) GARNOVE_NONBLOCKING {
    const double elapsed = lead.lastRound > 0 ? now - lead.lastRound : 0;
    lead.lastRound = now;
    lead.ahead = std::max(0.0, lead.ahead + std::max(taken, 0) - elapsed * ringFramesPerMs);
    // A burst: what this round found taken, as far as it went beyond the real-time rate.
    const double burst = std::min(static_cast<double>(std::max(taken, 0)), lead.ahead);
    if (burst > 0) {
        // Whole blocks over the burst, and one more: the ring holds the burst when it comes, and
        // a quantum beside it.
        const auto frames =
            static_cast<uint32_t>(std::ceil(burst / ringBlockFrames)) * ringBlockFrames + ringBlockFrames;
        lead.floor = std::max(lead.floor, std::min(frames, ringMaxTarget));
        lead.target = std::max(lead.target, lead.floor);
    }
    if (underruns != lead.underrunsSeen) {
        lead.underrunsSeen = underruns;
        lead.target = std::min(lead.target + ringTargetStep, ringMaxTarget);
        lead.calmSince = now;
    } else if (lead.target > lead.floor && now - lead.calmSince > ringCalmMs) {
        lead.target = std::max(lead.target - ringBlockFrames, lead.floor);
        lead.calmSince = now;
    }
}
