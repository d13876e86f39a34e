// The two ways the real-time test watches the callback. In the RealtimeSanitizer build
// (GARNOVE_RTSAN=1) the callback carries the nonblocking mark: the sanitizer ends the process
// with a report at the first allocation, lock, wait or I/O that the callback reaches, so the
// device is opened as the program opens it. In any other build allocationCounter.cpp counts the
// heap calls made on a thread while `insideCallback` is set there, and the device is opened
// with a wrapper that sets it around every call of the callback.
#pragma once

#include <atomic>
#include <cstdint>

#include <SDL.h>

#if !GARNOVE_RTSAN
// Heap calls (malloc, calloc, realloc, free, the aligned allocators and every operator new and
// delete) made by threads while their insideCallback was set. Any thread.
extern std::atomic<uint64_t> callbackHeapCalls;
extern thread_local bool insideCallback;
#endif

// Opens the device in the program's format with `audioCallback`, wrapped as described above
// when there is no sanitizer. Main thread.
bool openWatchedDevice(void (*audioCallback)(void*, uint8_t*, int));
// Opens the device for the program's callback: with openAudio under the sanitizer, else
// watched as above. Main thread.
bool openProgramDevice();
