// The entry of garnove-song, the song tool; everything it does lives in the library.
#include "app/songTool.h"

int main(int argc, char* argv[]) { return songToolMain(argc, argv); }
