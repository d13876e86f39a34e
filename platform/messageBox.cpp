// Message box. Placeholder: not built yet; returns at once.
#include "platform/messageBox.h"

void showMessageBox(const char*, const char*) {} // not built yet
