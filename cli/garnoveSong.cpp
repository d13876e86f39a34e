// The entry of garnove-song, the song tool; everything it does lives in the library.
#include "cli/songTool.h"

int main(int argc, char* argv[]) { return songToolMain(argc, argv); }
