#!/usr/bin/env python3
"""Checks that a test's own server, and no other process, answers at its sockets.

Usage: socketOwner.py PID NAME...  (a NAME starting with '@' is an abstract socket)
Every NAME that takes a connection must be served by process PID, as the kernel reports the
peer of a fresh connection, and at least one must take it. Prints one line for each that
another process serves (or for none answering) and exits 1; exits 0 when all is well.
Importable: peer(name) and problems(pid, names).
"""
import socket
import struct
import sys


def peer(name):
    """The process serving Unix socket `name`, or None when nothing answers there."""
    address = "\0" + name[1:] if name.startswith("@") else name
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.setblocking(False)  # a listener whose queue is full (a stopped server) is not waited on
        try:
            s.connect(address)
        except BlockingIOError:
            return 0  # someone listens there but takes no connection: not the test's server
        except OSError:
            return None
        pid, _, _ = struct.unpack("3i", s.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i")))
        return pid


def problems(pid, names):
    found = []
    answered = False
    for name in names:
        served_by = peer(name)
        if served_by is None:
            continue
        answered = True
        if served_by != pid:  # 0 for a process in another PID namespace
            found.append("%s is served by process %d, not by %d" % (name, served_by, pid))
    if not answered:
        found.append("nothing answers at %s" % names[0])
    return found


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    lines = problems(int(sys.argv[1]), sys.argv[2:])
    for line in lines:
        print(line, file=sys.stderr)
    sys.exit(1 if lines else 0)
