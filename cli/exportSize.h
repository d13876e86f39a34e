// What an export will write, said before it starts: its length, a WAV file's size, and whether
// the file system that takes it has room for that. Main thread.
#pragma once

#include <cstdint>
#include <string>

#include "cli/renderFormat.h"

// The bytes of a WAV file of `audioBytes` of audio, header and loop chunks included; 0 for the
// other formats, whose size the encoder decides. Any thread.
uint64_t exportFileBytes(RenderFormat format, uint64_t audioBytes);

// "1:04.000": minutes, seconds and milliseconds of `audioBytes` of audio. Any thread.
std::string audioLengthText(uint64_t audioBytes);
// "11289724 bytes (11.3 MB)". Any thread.
std::string byteSizeText(uint64_t bytes);

// False, with the room there is in `problem`, when the file system holding the folder `folder`
// has fewer than `bytes` free for this user. True when it has, or when it cannot tell (the
// checks of every write catch a full disk then). Main thread.
bool roomFor(const std::string& folder, uint64_t bytes, std::string& problem);

// The folder a file written at `path` lands in, links followed as the writer follows them; empty
// when `path` is a device, FIFO or the like, which holds no file. Main thread.
std::string landingFolder(const std::string& path);
