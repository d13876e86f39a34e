// The text prompt. Placeholder: not built yet; it confirms an empty text at once.
#include "screen/prompt.h"

int inputData(char* buffer, const char*, int) {
    buffer[0] = '\0';
    return 0; // not built yet: behaves as a cancelled prompt
}
