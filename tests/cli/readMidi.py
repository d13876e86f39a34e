#!/usr/bin/python3
# Reads a MIDI file with mido and prints what the song tool's tests check, as one JSON object:
# the file type, pulses a beat, tempo and time signature events, and per track its name and its
# notes as [start, end, channel, note, velocity] in pulses.
import json
import sys

import mido

midi = mido.MidiFile(sys.argv[1])
report = {"type": midi.type, "ticksPerBeat": midi.ticks_per_beat, "tracks": []}
for track in midi.tracks:
    now = 0
    name = None
    tempos, meters, notes = [], [], []
    sounding = {}
    for message in track:
        now += message.time
        if message.type == "track_name":
            name = message.name
        elif message.type == "set_tempo":
            tempos.append([now, message.tempo])
        elif message.type == "time_signature":
            meters.append([now, message.numerator, message.denominator])
        elif message.type == "note_on" and message.velocity > 0:
            if (message.channel, message.note) in sounding:
                raise SystemExit("a note starts again before it ends")
            sounding[(message.channel, message.note)] = (now, message.velocity)
        elif message.type in ("note_off", "note_on"):
            start, velocity = sounding.pop((message.channel, message.note))
            notes.append([start, now, message.channel, message.note, velocity])
        elif message.type == "end_of_track":
            end = now
    if sounding:
        raise SystemExit("a note never ends")
    report["tracks"].append({"name": name, "tempos": tempos, "meters": meters, "notes": notes, "end": end})
print(json.dumps(report))
