// Tempo and drum channel. Placeholder: not built yet.
#include "audio/tempo.h"

void changeTempo(int) {} // not built yet
void buildKick(int) {}   // not built yet
