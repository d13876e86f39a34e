// Transport commands. Placeholder: not built yet.
#include "audio/transport.h"

void rewindTransport() {}                          // not built yet
void haltTransport() {}                            // not built yet
void startAtStep(uint32_t) {}                      // not built yet
void startStopSequencer() {}                       // not built yet
void playFromCursorOrHalt(int, uint32_t) {}        // not built yet
void toggleMode() {}                               // not built yet
void loadPatternColumn(int, uint32_t) {}           // not built yet
void snapshotPatternColumn(int, uint32_t) {}       // not built yet
