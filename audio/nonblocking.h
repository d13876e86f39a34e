// The mark of a function that the audio thread calls: it never allocates, locks, waits or does
// I/O.
#pragma once

// Marks a function that must never allocate, lock, wait or do I/O. Under clang it is the
// nonblocking attribute, which RealtimeSanitizer (-fsanitize=realtime) checks at run time and
// -Wfunction-effects checks against every call at compile time; other compilers see nothing.
#if defined(__clang__) && defined(__has_cpp_attribute)
#if __has_cpp_attribute(clang::nonblocking)
#define GARNOVE_NONBLOCKING [[clang::nonblocking]]
#endif
#endif
#ifndef GARNOVE_NONBLOCKING
#define GARNOVE_NONBLOCKING
#endif
