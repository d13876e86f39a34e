// Loop renders spread over a few threads: a tempo change renders its 41 loops side by side,
// so that a jump to a slow tempo (hundreds of MB to write) keeps the main thread a fraction of
// the time. Nothing here runs on the audio thread.
#pragma once

// Calls work(i, context) once for every i from 0 to count - 1, on this thread and on the render
// workers side by side, and returns when all have returned. `work` may run on any thread and
// must only write what belongs to its own i. Where there are no workers (the browser, a forked
// child, no thread to be had), this thread does them all, in order. Main thread.
void forEachInParallel(int count, void (*work)(int i, void* context), void* context);

// The same, left to the workers: returns at once (where there are none, once this thread has
// done them all). One batch at a time: the next one waits for this one. Main thread.
void startInParallel(int count, void (*work)(int i, void* context), void* context);
// Waits up to `milliseconds` (-1: for good) for the batch handed out last to be done. Whether it
// is. Main thread.
bool waitForParallel(int milliseconds);
// With `hold`, keeps the workers from taking the next batch handed out until called again
// without it, so that a test sees a batch from startInParallel still undone (the batch running
// now goes on). False, with nothing held, where there are no workers. Main thread.
bool holdRenderWorkers(bool hold);
