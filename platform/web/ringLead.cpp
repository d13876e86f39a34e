// The ring's lead (platform/web/ringLead.h). Runs on the filling thread: no allocation, no lock.
#include "platform/web/ringLead.h"

#include <algorithm>

void followAudioThread(RingLead& lead, int32_t taken, int32_t left, int32_t underruns, double now) {
    if (taken > 0 && left > 0) {
        // Whole blocks over the burst, and one more.
        const uint32_t burst =
            (static_cast<uint32_t>(taken) + 2 * ringBlockFrames - 1) / ringBlockFrames * ringBlockFrames;
        lead.floor = std::max(lead.floor, std::min(burst, ringMaxTarget));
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
