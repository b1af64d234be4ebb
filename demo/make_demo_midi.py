#!/usr/bin/python3
"""Writes demo.mid: sixteen bars of a simple piano piece in C major, 4/4 at 100 BPM
(melody over block chords), the input of the README's demo transcription."""
import mido

TPB = 480
mid = mido.MidiFile(ticks_per_beat=TPB)
track = mido.MidiTrack()
mid.tracks.append(track)
track.append(mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo(100)))
track.append(mido.MetaMessage('time_signature', numerator=4, denominator=4))
track.append(mido.Message('program_change', program=0))

chords = [[48, 52, 55], [53, 57, 60], [55, 59, 62], [48, 52, 55]] * 4
melody = [60, 62, 64, 65, 67, 65, 64, 62, 60, 64, 67, 72, 71, 67, 65, 64]
events = []  # (tick, kind, note, velocity)
for bar, chord in enumerate(chords):
    start = bar * 4 * TPB
    for n in chord:
        events.append((start, 1, n, 60))
        events.append((start + 4 * TPB - 10, 0, n, 0))
    for beat in range(4):
        n = melody[(bar * 4 + beat) % len(melody)]
        t = start + beat * TPB
        events.append((t, 1, n + 12, 80))
        events.append((t + TPB - 20, 0, n + 12, 0))
events.sort(key=lambda e: (e[0], e[1]))
now = 0
for tick, kind, note, vel in events:
    msg = 'note_on' if kind else 'note_off'
    track.append(mido.Message(msg, note=note, velocity=vel, time=tick - now))
    now = tick
mid.save('demo.mid')
