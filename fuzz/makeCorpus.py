#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpus into fuzz/corpus/: song files of every kind for
songFileFuzz, small WAV files of the common variants for wavFuzz (these through sox), and for
songTextFuzz the text that `garnove-song dump` gives of each of those songs and of the demo
(with the tool and the demo of a build: makeCorpus.py [BUILD], build/ by default).
Run again only to change the seeds; the files are committed."""
import os
import random
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SONGS = os.path.join(HERE, "corpus", "songFile")
WAVS = os.path.join(HERE, "corpus", "wav")
TEXTS = os.path.join(HERE, "corpus", "songText")

TRACK_BYTES = 1048
SONG_BYTES = 45260
TEMPO_AT = 400
TRACKS_AT = 404
NAMES_AT = 44420


def fresh_song(tempo=120):
    song = bytearray(SONG_BYTES)
    struct.pack_into("<i", song, TEMPO_AT, tempo)
    for t in range(42):
        # sample, volume, drumFlag; length at 20
        struct.pack_into("<iii", song, TRACKS_AT + TRACK_BYTES * t, 0, 128, 0)
        struct.pack_into("<i", song, TRACKS_AT + TRACK_BYTES * t + 20, 4)
    return song


def put_track(song, t, sample=None, volume=None, on=None, offset=None, length=None):
    at = TRACKS_AT + TRACK_BYTES * t
    if sample is not None:
        struct.pack_into("<i", song, at, sample)
    if volume is not None:
        struct.pack_into("<i", song, at + 4, volume)
    if on is not None:
        song[at + 12] = on
    if offset is not None:
        struct.pack_into("<I", song, at + 16, offset)
    if length is not None:
        struct.pack_into("<i", song, at + 20, length)


def put_name(song, at, text):
    raw = text.encode()[:20]
    song[at:at + len(raw)] = raw


def script(rng, ops):
    """Bytes past the file: the measure seed, step and lead, the first draw's cursor, then
    commands of 11 bytes: track, column, step (4), command, argument (4)."""
    out = bytearray(struct.pack("<III", 5, 1020, 4000)) + bytes([3, 40])
    for op in ops:
        out += bytes([rng.randrange(41), rng.randrange(70)]) + struct.pack("<I", rng.randrange(1100))
        out += bytes([op]) + struct.pack("<I", rng.randrange(1 << 32))
    return out


def songs():
    os.makedirs(SONGS, exist_ok=True)
    rng = random.Random(65015)
    seeds = {}
    seeds["fresh.lll"] = fresh_song()

    kit = fresh_song(999)
    put_name(kit, 0, "kick.wav")
    put_name(kit, 20, "text.wav")
    put_name(kit, 40, "missing.wav")
    for t in range(41):
        put_track(kit, t, sample=t % 4, on=t % 2, offset=rng.randrange(1 << 20) & ~3,
                  length=[1, 2, 4, 8, 16, 32][t % 6])
        at = TRACKS_AT + TRACK_BYTES * t + 24
        for step in range(1024):
            kit[at + step] = rng.randrange(2)
    for t in range(42):
        put_name(kit, NAMES_AT + 20 * t, "track %d" % t)
    seeds["kit999.lll"] = kit
    seeds["short404.lll"] = kit[:404]

    # Values the record's rules do not allow, and names without their NUL.
    strange = fresh_song(0x7FFFFFFF)
    bad = [(-1, -5, 0xFF, 0xFFFFFFFF, 0), (9, 300, 1, 0xFFFFFFFE, -1), (3, 255, 2, 3, 3),
           (2, 0, 1, 7, 33), (1, 129, 1, 1 << 31, 1 << 30), (0, 128, 1, 0, 32)]
    for t in range(42):
        put_track(strange, t, *bad[t % len(bad)])
    for at in list(range(0, 80, 20)) + [NAMES_AT + 20 * t for t in range(42)]:
        strange[at:at + 20] = b"x" * 20
    seeds["strange.lll"] = strange + script(rng, range(12))

    slow = fresh_song(15)
    for t in range(41):
        put_track(slow, t, length=32, on=1)
        at = TRACKS_AT + TRACK_BYTES * t + 24
        slow[at:at + 1024] = b"\x01" * 1024
    seeds["tempo15.lll"] = slow + script(rng, [0, 0, 2, 0, 3, 0, 4, 0, 5, 11])
    seeds["empty.lll"] = b""

    for name, data in seeds.items():
        with open(os.path.join(SONGS, name), "wb") as f:
            f.write(data)


def wavs():
    os.makedirs(WAVS, exist_ok=True)
    tone = ["synth", "0.02", "sine", "440"]
    variants = {
        "pcm16-stereo-44100.wav": ["-r", "44100", "-c", "2", "-b", "16", "-e", "signed-integer"],
        "pcm8-mono-22050.wav": ["-r", "22050", "-c", "1", "-b", "8", "-e", "unsigned-integer"],
        "pcm16-mono-8000.wav": ["-r", "8000", "-c", "1", "-b", "16", "-e", "signed-integer"],
        "pcm24-stereo-48000.wav": ["-r", "48000", "-c", "2", "-b", "24", "-e", "signed-integer"],
        "float32-stereo-44100.wav": ["-r", "44100", "-c", "2", "-b", "32", "-e", "floating-point"],
        "pcm16-6ch-44100.wav": ["-r", "44100", "-c", "6", "-b", "16", "-e", "signed-integer"],
        "ima-adpcm-mono-22050.wav": ["-r", "22050", "-c", "1", "-e", "ima-adpcm"],
        "ms-adpcm-stereo-44100.wav": ["-r", "44100", "-c", "2", "-e", "ms-adpcm"],
        "ulaw-mono-8000.wav": ["-r", "8000", "-c", "1", "-e", "u-law"],
        "rifx-pcm16-stereo.wav": ["-B", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed-integer"],
    }
    for name, options in variants.items():
        subprocess.run(["sox", "-n", *options, os.path.join(WAVS, name), *tone], check=True)
    # A data chunk that claims more than the file holds, and a file cut inside its header.
    with open(os.path.join(WAVS, "pcm16-stereo-44100.wav"), "rb") as f:
        whole = bytearray(f.read())
    data_at = whole.index(b"data")
    long_claim = bytearray(whole)
    struct.pack_into("<I", long_claim, data_at + 4, 0x7FFFFFF0)
    with open(os.path.join(WAVS, "data-past-the-end.wav"), "wb") as f:
        f.write(long_claim)
    with open(os.path.join(WAVS, "cut-in-header.wav"), "wb") as f:
        f.write(whole[:30])


def song_texts(build):
    os.makedirs(TEXTS, exist_ok=True)
    tool = os.path.join(build, "garnove-song")
    fixtures = [os.path.join(SONGS, name) for name in sorted(os.listdir(SONGS))]
    fixtures.append(os.path.join(build, "run", "demo.lll"))
    for song in fixtures:
        name = os.path.splitext(os.path.basename(song))[0] + ".json"
        # A song of another length is dumped all the same, with a warning on standard error.
        subprocess.run([tool, "dump", song, os.path.join(TEXTS, name)], check=True, stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    songs()
    wavs()
    song_texts(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build"))
    sys.exit(0)
