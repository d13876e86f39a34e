// Opening a file read by name (a song, a sample, the drum sample) without ever waiting on it:
// only a regular file is opened; a FIFO, device, socket or folder counts as one that cannot be.
#pragma once

// Opens `path` for reading and returns its descriptor, in blocking mode, or -1 with errno set:
// EISDIR for a folder, EINVAL for anything else that is no regular file. Neither the open nor
// the check waits on a writer. Main thread.
int openRegularFile(const char* path);
