#!/usr/bin/env python3
"""Onsets in a WAV file recorded from JACK, in three checks, each printing its figures and
exiting 1 when the limit (milliseconds) is passed:
  onsets.py FILE LIMIT          channel 0 LinkHut's click, channel 1 garnove-jack's left port:
                                every onset of channel 1 against the nearest of channel 0
                                (count, median and worst printed);
  onsets.py --start FILE LIMIT  the same two channels: channel 1 is silent until it starts, and
                                its first sound lies within the limit of channel 0's first click;
  onsets.py --grid FILE LIMIT   one channel: every onset lies on one grid of equal steps (the
                                least-squares line through them)."""
import statistics
import struct
import sys
import wave

mode = sys.argv[1] if sys.argv[1].startswith("--") else ""
path, limitMs = sys.argv[-2], float(sys.argv[-1])
with wave.open(path) as w:
    rate, channels, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
    data = w.readframes(w.getnframes())
if channels != (1 if mode == "--grid" else 2) or width not in (2, 4):
    sys.exit(f"unexpected recording: {channels} channels of {width} bytes")
fmt = "<%d%s" % (len(data) // width, "h" if width == 2 else "i")
full = float(1 << (8 * width - 1))
samples = struct.unpack(fmt, data)


def onsets(channel, threshold=0.01, quietMs=40):
    """Frames where the channel rises above the threshold after quietMs below it."""
    found, quiet, quietFrames = [], quietMs * rate // 1000, 0
    for i in range(channel, len(samples), channels):
        loud = abs(samples[i]) / full > threshold
        if loud and quietFrames >= quiet:
            found.append(i // channels)
        quietFrames = 0 if loud else quietFrames + 1
    return found


def ms(frames):
    return frames * 1000.0 / rate


if mode == "--start":
    clicks = onsets(0)
    sounding = [i // 2 for i in range(1, len(samples), 2) if samples[i] != 0]
    if not clicks or not sounding:
        sys.exit(f"nothing to compare: {len(clicks)} clicks, garnove-jack {'sounds' if sounding else 'silent'}")
    offset = ms(sounding[0] - clicks[0])
    print(f"garnove-jack's first sound {offset:+.3f} ms from LinkHut's first click")
    sys.exit(0 if abs(offset) <= limitMs else 1)

if mode == "--grid":
    hits = onsets(0)
    if len(hits) < 6:
        sys.exit(f"too few onsets: {len(hits)}")
    step = statistics.median(b - a for a, b in zip(hits, hits[1:]))
    index = [round((h - hits[0]) / step) for h in hits]
    n, mi, mh = len(hits), statistics.mean(index), statistics.mean(hits)
    slope = sum((i - mi) * (h - mh) for i, h in zip(index, hits)) / sum((i - mi) ** 2 for i in index)
    residuals = [ms(h - (mh + slope * (i - mi))) for i, h in zip(index, hits)]
    worst = max(residuals, key=abs)
    if abs(worst) > limitMs:
        print("every residual (ms):", " ".join(f"{r:+.2f}" for r in residuals))
    print(f"{n} drum hits on one grid of {ms(slope):.3f} ms: worst {worst:+.3f} ms off it")
    sys.exit(0 if abs(worst) <= limitMs else 1)

clicks, hits = onsets(0), onsets(1)
if len(clicks) < 4 or len(hits) < 4:
    sys.exit(f"too few onsets: {len(clicks)} clicks, {len(hits)} drum hits")
offsets = []
for h in hits:
    nearest = min(clicks, key=lambda c: abs(c - h))
    offsets.append(ms(h - nearest))
worst = max(offsets, key=abs)
if abs(worst) > limitMs:
    print("every offset (ms):", " ".join(f"{o:+.2f}" for o in offsets))
print(f"drum hits against LinkHut's clicks: {len(offsets)} onsets, median {statistics.median(offsets):+.3f} ms, "
      f"worst {worst:+.3f} ms (garnove-jack later when positive)")
sys.exit(0 if abs(worst) <= limitMs else 1)
