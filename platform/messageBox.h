// A modal message box with one OK button, standing in for the desktop's own.
#pragma once

// Shows `title` and `text` and waits until the user confirms. Main thread.
void showMessageBox(const char* title, const char* text);
