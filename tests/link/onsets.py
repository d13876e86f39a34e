#!/usr/bin/env python3
"""Onsets in a WAV file recorded from JACK, in three checks, each printing its figures and
exiting 1 when the limit (milliseconds) is passed:
  onsets.py FILE LIMIT          channel 0 LinkHut's click, channel 1 garnove-jack's left port:
                                every onset of channel 1 against the nearest of channel 0
                                (count, median and worst printed), but for those of the measure
                                a tempo change of the session falls in and the next;
  onsets.py --start FILE LIMIT  the same two channels: channel 1 is silent until it starts, and
                                its first sound lies within the limit of channel 0's first click;
  onsets.py --grid FILE LIMIT   one channel: every onset lies on one grid of equal steps (the
                                least-squares line through them);
  onsets.py --tempo FILE LIMIT  the two channels across one tempo change of the session: the
                                moment of the change from the clicks' spacing, and the first
                                drum hit from which every hit lies within the limit of a click
                                again (the first measure at the new tempo), its time after the
                                change printed."""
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

def tempoChanges(clicks):
    """The session's tempo changes among the clicks: (frame of the change, new beat in frames),
    found where a step between clicks leaves the beat of the steps before it by more than 1 %."""
    steps = [b - a for a, b in zip(clicks, clicks[1:])]
    found, i = [], 3
    beat = statistics.median(steps[:3]) if len(steps) >= 3 else 0
    while i + 3 < len(steps):
        if abs(steps[i] - beat) <= beat * 0.01:
            i += 1
            continue
        after = statistics.median(steps[i + 1:i + 4])
        # The session's beat runs on without a jump through the change: the step across it is
        # the old beat's share before the change and the new beat's after, which gives the moment.
        share = min(max((1 - steps[i] / after) / (1 / beat - 1 / after), 0), steps[i])
        found.append((clicks[i] + share, after, beat))
        beat, i = after, i + 4
    return found


def nearestOffset(h, clicks):
    return ms(h - min(clicks, key=lambda c: abs(c - h)))


if mode == "--tempo":
    clicks, hits = onsets(0), onsets(1)
    changes = tempoChanges(clicks)
    if not changes:
        sys.exit(f"no tempo change among {len(clicks)} clicks")
    changedAt, after, before = changes[0]
    late = [h for h in hits if h > changedAt]
    first = next((i for i in range(len(late)) if all(abs(nearestOffset(h, clicks)) <= limitMs for h in late[i:])),
                 None)
    if first is None or len(late) - first < 4:
        sys.exit(f"garnove-jack's drum hits do not come back to LinkHut's clicks after the change "
                 f"({len(late)} hits after it)")
    print(f"a peer's tempo change from {60 * rate / before:.2f} to {60 * rate / after:.2f} bpm: the first "
          f"measure at the new tempo {ms(late[first] - changedAt):.0f} ms after it "
          f"(every drum hit from there within {limitMs:g} ms of LinkHut's clicks)")
    sys.exit(0)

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
# Across a tempo change the measure it falls in, and the next (its loops may still be rebuilt),
# are left out of the figures: four beats of the new tempo from the change.
changes = tempoChanges(clicks)
settling = [h for h in hits if any(t <= h < t + 4 * beat for t, beat, _ in changes)]
offsets = [nearestOffset(h, clicks) for h in hits if h not in settling]
if len(offsets) < 4:
    sys.exit(f"too few drum hits away from tempo changes: {len(offsets)}")
worst = max(offsets, key=abs)
if abs(worst) > limitMs:
    print("every offset (ms):", " ".join(f"{o:+.2f}" for o in offsets))
print(f"drum hits against LinkHut's clicks: {len(offsets)} onsets over {ms(len(samples) // channels) / 1000:.0f} s, "
      f"median {statistics.median(offsets):+.3f} ms, worst {worst:+.3f} ms (garnove-jack later when positive)")
seconds = len(samples) // channels / rate
if seconds >= 60:
    # The drift over the run: the offsets of its first and its last ten seconds.
    kept = [h for h in hits if h not in settling]
    early = [o for h, o in zip(kept, offsets) if h < 10 * rate]
    lateOnes = [o for h, o in zip(kept, offsets) if h >= (seconds - 10) * rate]
    if early and lateOnes:
        print(f"  drift over the run: median {statistics.median(early):+.3f} ms in its first 10 s, "
              f"{statistics.median(lateOnes):+.3f} ms in its last 10 s")
if changes:
    print(f"  across {len(changes)} tempo changes, {len(settling)} hits in the measure of each change and the next "
          f"left out, at worst {max((nearestOffset(h, clicks) for h in settling), key=abs, default=0):+.3f} ms")
sys.exit(0 if abs(worst) <= limitMs else 1)
