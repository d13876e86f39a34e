#!/usr/bin/env python3
"""The onsets of two channels of a WAV file recorded from JACK (channel 0 LinkHut's click,
channel 1 garnove-jack's left port): every onset of channel 1 against the nearest of channel 0,
in milliseconds. Prints the count, the median and the worst; exits 1 when there are too few
onsets or the worst is above the limit given."""
import statistics
import struct
import sys
import wave

path, limitMs = sys.argv[1], float(sys.argv[2])
with wave.open(path) as w:
    rate, channels, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
    data = w.readframes(w.getnframes())
if channels != 2 or width not in (2, 4):
    sys.exit(f"unexpected recording: {channels} channels of {width} bytes")
fmt = "<%d%s" % (len(data) // width, "h" if width == 2 else "i")
full = float(1 << (8 * width - 1))
samples = struct.unpack(fmt, data)


def onsets(channel, threshold=0.01, quietMs=40):
    """Frames where the channel rises above the threshold after quietMs below it."""
    found, quiet, quietFrames = [], quietMs * rate // 1000, 0
    for i in range(channel, len(samples), 2):
        loud = abs(samples[i]) / full > threshold
        if loud and quietFrames >= quiet:
            found.append(i // 2)
        quietFrames = 0 if loud else quietFrames + 1
    return found


clicks, hits = onsets(0), onsets(1)
if len(clicks) < 4 or len(hits) < 4:
    sys.exit(f"too few onsets: {len(clicks)} clicks, {len(hits)} drum hits")
offsets = []
for h in hits:
    nearest = min(clicks, key=lambda c: abs(c - h))
    offsets.append((h - nearest) * 1000.0 / rate)
worst = max(offsets, key=abs)
if abs(worst) > limitMs:
    print("every offset (ms):", " ".join(f"{o:+.2f}" for o in offsets))
print("offsets", [round(o, 2) for o in offsets], "hits", hits[:20], "clicks", clicks[:20])
print(f"drum hits against LinkHut's clicks: {len(offsets)} onsets, median {statistics.median(offsets):+.3f} ms, "
      f"worst {worst:+.3f} ms (garnove-jack later when positive)")
sys.exit(0 if abs(worst) <= limitMs else 1)
