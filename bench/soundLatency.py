#!/usr/bin/env python3
"""Time from a key press to the first sound at a sound server, for the real program.

Each route (SDL's pulse driver, SDL's ALSA driver through ALSA's pulse plugin) gets a private
PulseAudio server with a null sink at 44100 Hz, the program under its own Xvfb, and a recorder
on the sink's monitor that timestamps what arrives. Keys go in through xdotool: space starts
the sequencer on a step that sounds, and in performance mode a mute key turns a sounding track
on. The time counts from just before xdotool starts to the first sounding frame at the monitor,
so it includes starting xdotool (a few ms) and the recorder's own 5 ms. Prints figures; never
fails the build (a route that cannot be measured says so).

usage: soundLatency.py BUILD_DIR [PRESSES]
"""
import math
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import socketOwner  # noqa: E402 (the check that a server is this run's own)

RATE = 44100
NOBODY = 65534


class Monitor:
    """Reads the monitor stream and keeps, per arrival, its time and whether it held sound."""

    def __init__(self, argv, env):
        self.proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.lock = threading.Lock()
        self.sounds = []  # (time of the first sounding frame) per stretch of sound
        self.last_sound = 0.0
        self.frames = 0
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        pending = b""
        while True:
            chunk = self.proc.stdout.read1(65536)
            now = time.monotonic()
            if not chunk:
                return
            data = pending + chunk
            usable = len(data) - len(data) % 4
            pending = data[usable:]
            frames = usable // 4
            first = next((i for i in range(0, usable, 4) if data[i:i + 4] != b"\0\0\0\0"), None)
            with self.lock:
                self.frames += frames
                if first is not None:
                    # The chunk arrived when its last frame was recorded.
                    at = now - (frames - first // 4) / RATE
                    self.sounds.append(at)
                    self.last_sound = now

    def wait_flowing(self, seconds=0.5, timeout=10.0):
        """Waits until the recorder has had `seconds` of stream: a stream that connects to an
        idle server may take a second or two to start."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                if self.frames >= seconds * RATE:
                    return True
            time.sleep(0.01)
        return False

    def first_sound_after(self, start, timeout=5.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                later = [t for t in self.sounds if t >= start]
            if later:
                return later[0]
            time.sleep(0.002)
        return None

    def wait_silence(self, seconds=0.4, timeout=5.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                quiet = time.monotonic() - self.last_sound
            if quiet >= seconds:
                return True
            time.sleep(0.01)
        return False

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def wav(path, frames_of_pcm):
    data = frames_of_pcm
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", 16, 1, 2, RATE, RATE * 4, 4, 16) + b"data" + struct.pack("<I", len(data))
    with open(path, "wb") as f:
        f.write(header + data)


def tone():
    # 441 Hz: a whole number of cycles in every 1378-byte offset step and in every slice.
    samples = []
    for i in range(2 * RATE):
        v = int(round(9000 * math.sin(2 * math.pi * 441 * i / RATE)))
        samples += [v, v]
    return struct.pack("<%dh" % len(samples), *samples)


def measure(build, route, presses):
    folder = tempfile.mkdtemp(prefix="garnove-latency-")
    runtime = os.path.join(folder, "pulse")
    os.mkdir(runtime, 0o700)
    conf = os.path.join(folder, ".config", "pulse")
    os.makedirs(conf)
    as_user = []
    if os.geteuid() == 0:  # PulseAudio runs as an ordinary user, as on a desktop
        as_user = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups", "--"]
        for path in (folder, runtime, os.path.join(folder, ".config"), conf):
            os.chown(path, NOBODY, NOBODY)
    with open(os.path.join(conf, "daemon.conf"), "w") as f:
        f.write("default-sample-rate = %d\nalternate-sample-rate = %d\n" % (RATE, RATE))
    with open(os.path.join(folder, "client.conf"), "w") as f:
        f.write("autospawn = no\n")
    with open(os.path.join(folder, ".asoundrc"), "w") as f:
        f.write("pcm.!default { type pulse }\nctl.!default { type pulse }\n")
    with open(os.path.join(folder, "server.pa"), "w") as f:
        f.write("load-module module-null-sink sink_name=out rate=%d format=s16le channels=2\n"
                "load-module module-native-protocol-unix socket=%s/native auth-anonymous=1\n"
                "set-default-sink out\n" % (RATE, runtime))
    shutil.copy(os.path.join(build, "run", "fixedsys.ttf"), folder)
    # A copy of the program, which the ordinary user can reach wherever the build lies.
    shutil.copy(os.path.join(build, "garnove"), folder)
    wav(os.path.join(folder, "drum_sample.wav"), b"\0" * 4096)
    wav(os.path.join(folder, "tone.wav"), tone())
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": folder, "XDG_RUNTIME_DIR": runtime,
           "PULSE_RUNTIME_PATH": runtime, "PULSE_SERVER": "unix:%s/native" % runtime,
           "PULSE_CLIENTCONFIG": os.path.join(folder, "client.conf")}
    procs = []
    result = None
    try:
        read_fd, write_fd = os.pipe()
        xvfb_log = os.path.join(folder, "xvfb.log")
        with open(xvfb_log, "w") as log:
            xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x16", "-nolisten",
                                     "tcp"], pass_fds=[write_fd], stdout=log, stderr=log)
        procs.append(xvfb)
        os.close(write_fd)
        number = b""
        while not number.endswith(b"\n"):  # Xvfb writes its display number once it listens
            piece = os.read(read_fd, 16)  # and an end of file when it ends first
            if not piece:
                break
            number += piece
        os.close(read_fd)
        if not number.endswith(b"\n"):
            print("  %s: this run's Xvfb did not start: %s" % (route, open(xvfb_log).read().strip()))
            return None
        number = number.decode().strip()
        # Xlib reaches the display by its abstract socket, then by its file: both must be this Xvfb's.
        foreign = socketOwner.problems(xvfb.pid, ["@/tmp/.X11-unix/X" + number, "/tmp/.X11-unix/X" + number])
        if foreign:
            print("  %s: display :%s is not this run's Xvfb alone: %s" % (route, number, "; ".join(foreign)))
            return None
        display = ":" + number
        server = subprocess.Popen(as_user + ["pulseaudio", "--daemonize=no", "-n", "--file=" + os.path.join(folder, "server.pa"),
                                             "--exit-idle-time=-1", "--realtime=no", "--high-priority=no",
                                             "--use-pid-file=no", "--log-target=stderr"],
                                  env=env, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(server)
        socket_path = os.path.join(runtime, "native")
        for _ in range(500):
            if os.path.exists(socket_path) or server.poll() is not None:
                break
            time.sleep(0.01)
        foreign = socketOwner.problems(server.pid, [socket_path])
        if foreign:
            print("  %s: no sound server of this run's own: %s" % (route, "; ".join(foreign)))
            return None
        time.sleep(0.2)  # let the idle sink settle before anything records or plays
        monitor = Monitor(as_user + ["parec", "--raw", "--format=s16le", "--channels=2", "--rate=%d" % RATE,
                                     "--latency-msec=5", "-d", "out.monitor"], env)
        program_env = dict(env, DISPLAY=display, SDL_AUDIODRIVER=route)
        errors = open(os.path.join(folder, "errors.txt"), "w+")
        program = subprocess.Popen(as_user + [os.path.join(folder, "garnove")], env=program_env, cwd=folder,
                                   stdout=errors, stderr=errors)
        procs.insert(0, program)
        x_env = dict(env, DISPLAY=display)

        def xdotool(*args):
            return subprocess.run(["xdotool"] + list(args), env=x_env, capture_output=True, text=True).stdout

        window = ""
        for _ in range(1000):
            window = xdotool("search", "--onlyvisible", "--name", "^G A R N O V E$").split("\n")[0].strip()
            if window or program.poll() is not None:
                break
            time.sleep(0.02)
        if not window:
            errors.seek(0)
            print("  %s: the program did not start (status %s): %s" % (route, program.poll(), errors.read().strip()))
            return None
        xdotool("windowfocus", window)

        def keys(*names):
            xdotool("key", "--clearmodifiers", "--delay", "25", *names)

        # The tone in slot 1, the loops rendered from it, the drum channel off, and track 1's
        # step 0 set (cursor to the On column, three right to step 0, raise).
        keys("F1", "t", "o", "n", "e", "Return")
        keys("equal", "minus", "k", "Home", "Right", "Right", "Right", "g")
        time.sleep(0.5)
        if not monitor.wait_flowing():
            print("  %s: the monitor records nothing" % route)
            return None
        monitor.wait_silence()

        jitter = random.Random(16)

        def presses_of(key, stop_key):
            times = []
            for _ in range(presses):
                start = time.monotonic()
                keys(key)
                heard = monitor.first_sound_after(start)
                if heard is None:
                    return None
                times.append((heard - start) * 1000)
                time.sleep(0.3)
                keys(stop_key)
                monitor.wait_silence()
                time.sleep(jitter.uniform(0.05, 0.25))  # presses fall at different device-buffer phases
            return times

        space = presses_of("space", "space")
        keys("m")  # performance mode, track 1 off
        monitor.wait_silence()
        mute = presses_of("1", "1")
        sink_inputs = subprocess.run(as_user + ["pactl", "list", "sink-inputs"], env=env, capture_output=True,
                                     text=True).stdout
        latency = [line.strip() for line in sink_inputs.splitlines() if "Latency" in line]
        keys("Escape")
        program.wait(timeout=10)
        monitor.stop()
        result = (space, mute, latency)
    finally:
        for p in procs:
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    p.kill()
        shutil.rmtree(folder, ignore_errors=True)
    return result


def summary(times):
    if not times:
        return "no sound heard"
    return "median %5.1f ms, min %5.1f, max %5.1f (%s)" % (statistics.median(times), min(times), max(times),
                                                          " ".join("%.0f" % t for t in times))


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    presses = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    missing = [tool for tool in ("pulseaudio", "parec", "pactl", "Xvfb", "xdotool") if not shutil.which(tool)]
    if missing:
        print("sound latency skipped: no %s here (./scripts/deps.sh --test installs them)" % ", ".join(missing))
        return
    print("Key press to first sound at a PulseAudio server's monitor (null sink, 44100 Hz), %d cores:"
          % os.cpu_count())
    for route, name in (("pulse", "SDL's pulse driver"), ("alsa", "SDL's ALSA driver, ALSA's pulse plugin")):
        result = measure(build, route, presses)
        if not result:
            print("  %s: not measured" % name)
            continue
        space, mute, latency = result
        print("  %s" % name)
        print("    space (sequencer starts):     %s" % summary(space))
        print("    key 1 (track on, performance): %s" % summary(mute))
        for line in latency:
            print("    server: %s" % line)


if __name__ == "__main__":
    main()
