// The sample loading command. Placeholder: not built yet.
#include "song/sampleCommand.h"

void loadSample(int) {} // not built yet
