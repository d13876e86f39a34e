// The modal one-line text prompt on screen row 25.
#pragma once

constexpr int promptRow = 25;

// Runs the prompt until Return (result 1) or Escape (result 0). `buffer` is emptied first and
// holds what was typed in both cases; typing stops at `maxChars` characters, so the caller's
// buffer needs maxChars + 1 bytes. Main thread.
int inputData(char* buffer, const char* promptText, int maxChars = 255);
