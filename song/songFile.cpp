// Song files. Placeholder: saving and loading are not built yet.
#include "song/songFile.h"

char currentFile[256] = {};

void saveSong() {} // not built yet
void loadSong() {} // not built yet
