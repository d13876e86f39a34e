// A JACK test's servers and clients meet in a /dev/shm of the test's own. jackd2 keeps one
// registry of running servers there for the whole machine, eight at most, so servers that other
// tests (or other users) run at the same moment could make this test's server refuse to start
// ("Too many servers already active"). A mount namespace with a fresh tmpfs on /dev/shm gives the
// test a registry of its own, which the servers and programs it starts inherit, and leaves
// nothing behind on the machine. Without the right to make one (not root), the test goes on
// with the machine's /dev/shm.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

inline void takePrivateShm() {
    if (geteuid() != 0) return;
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
        std::fprintf(stderr, "no /dev/shm of the test's own (%s): the machine's is shared\n", std::strerror(errno));
}
