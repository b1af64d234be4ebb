"""Multi-instrument arrangements with exact beat and downbeat times, deterministic from a seed.

An arrangement is a list of notes on General MIDI channels (channel 9 is the drum kit) and the
list of its beats, all in seconds. Its MIDI file uses a tick grid of 1/960 s (480 ticks per beat
at 120 bpm) whatever the music's tempo, and every time is rounded to that grid, so the beat times
are exactly where the file places its beats.

What varies with the seed: 3 or 4 beats per bar; a tempo of 57 to 205 bpm drifting slowly by a
few percent; a pickup of one to three beats before the first downbeat; silence before the music;
the texture (piano alone, piano with bass, pad, guitar or drums, bands without piano, drums
alone); drum grooves with fills and crashes; melodies with off-beat and tied notes; chord
changes once or twice a bar; human timing jitter around the beat grid (the beat times stay
exact); dynamics.

Other kinds of piece, each from its own block of seeds (KINDS, kind_of, first_seed): ensembles of
strings, brass, woodwinds, choir or guitars without piano or drums, whose long notes and slow
attacks leave the beat to the harmony changes; bars of two half-note beats counted in quarters,
and slow beats under running eighths; fast piano (140 to 200 bpm) over Alberti or stride basses;
sparse pieces with whole-bar rests; drums on the off-beats against bass and chords on 1 and 3;
expressive timing (ritardando, accelerando, rubato, a tempo change between sections); fast
ensembles (130 to 170 bpm) of strings, brass, choir or pads only, half of them in 3/4.

Seeds: training uses seeds below HELD_OUT_SEED_START; seeds from it upward are kept for
validation and measurement and are never trained on.

    a = generate(seed, duration=30.0)
    a.write_midi("x.mid")
    a.beats    # float64 (N, 2): time_s, number in the bar (1 = downbeat), ascending
    a.meter    # 3 or 4
"""

import mido
import numpy as np

HELD_OUT_SEED_START = 1_000_000
TICKS_PER_SECOND = 960
DRUMS = 9
MIN_BPM, MAX_BPM = 57.0, 205.0

_MAJOR = [0, 2, 4, 5, 7, 9, 11]
_MINOR = [0, 2, 3, 5, 7, 8, 10]
# Chord roots as scale degrees, weighted towards the usual progressions.
_DEGREES = [0, 3, 4, 5, 1, 2]
_DEGREE_WEIGHTS = [0.3, 0.2, 0.22, 0.14, 0.09, 0.05]
_PIANOS = [0, 1, 2, 3, 4, 5]
_BASSES = [32, 33, 34, 35, 36, 38]
_PADS = [48, 49, 50, 52, 89, 91, 19, 16]
_GUITARS = [24, 25, 26, 27, 28]
_LEADS = [73, 65, 40, 56, 11, 71, 68, 80, 22, 13]
_COMPS = [16, 17, 4, 5, 24, 26, 11, 46]
KICK, SNARE, SIDE, CLOSED_HAT, PEDAL_HAT, OPEN_HAT, RIDE, CRASH = 36, 38, 37, 42, 44, 46, 51, 49
TOMS = [41, 43, 45, 47, 48, 50]

# Textures and their weights: (name, piano, bass, pad, guitar, drums, lead).
_TEXTURES = [
    ("piano", 0.26),
    ("piano+bass", 0.08),
    ("piano+pad", 0.06),
    ("piano+band", 0.12),
    ("piano+drums", 0.08),
    ("band", 0.2),
    ("band-nodrums", 0.1),
    ("drums", 0.03),
    ("guitar", 0.07),
]


class Arrangement:
    """notes: (channel, program, onset_s, offset_s, pitch, velocity) rows; beats (time_s, number)."""

    def __init__(self, notes, programs, beats, meter, duration, info):
        self.notes = notes
        self.programs = programs  # channel -> GM program
        self.beats = beats
        self.meter = meter
        self.duration = duration
        self.info = info

    def downbeats(self):
        return self.beats[self.beats[:, 1] == 1, 0]

    def write_midi(self, path):
        mid = mido.MidiFile(ticks_per_beat=480)
        track = mido.MidiTrack()
        mid.tracks.append(track)
        track.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
        for channel, program in sorted(self.programs.items()):
            if channel != DRUMS:
                track.append(mido.Message("program_change", program=int(program),
                                          channel=int(channel), time=0))
        events = []  # (tick, order, message): offs before ons at one tick
        for channel, _, onset, offset, pitch, velocity in self.notes:
            events.append((_tick(onset), 1, mido.Message(
                "note_on", note=int(pitch), velocity=int(velocity), channel=int(channel))))
            events.append((max(_tick(offset), _tick(onset) + 1), 0, mido.Message(
                "note_off", note=int(pitch), velocity=0, channel=int(channel))))
        events.sort(key=lambda e: (e[0], e[1]))
        now = 0
        for tick, _, message in events:
            track.append(message.copy(time=tick - now))
            now = tick
        track.append(mido.MetaMessage("end_of_track", time=max(0, _tick(self.duration) - now)))
        mid.save(path)


def _tick(seconds):
    return int(round(seconds * TICKS_PER_SECOND))


def _on_grid(seconds):
    return np.round(np.asarray(seconds, dtype=np.float64) * TICKS_PER_SECOND) / TICKS_PER_SECOND


def _beat_grid(rng, duration, start, meter, pickup, lo=MIN_BPM, hi=MAX_BPM):
    """Beat times from start to past duration with a slowly drifting tempo; (times, bpm)."""
    bpm0 = float(np.exp(rng.uniform(np.log(lo), np.log(hi))))
    depth = rng.uniform(0.0, 0.045) if rng.random() < 0.7 else 0.0
    period = rng.uniform(8.0, 30.0)
    phase = rng.uniform(0, 2 * np.pi)
    trend = rng.uniform(-0.04, 0.04) if rng.random() < 0.3 else 0.0
    times = [start]
    while times[-1] < duration + 3.0:
        t = times[-1]
        bpm = bpm0 * (1 + depth * np.sin(2 * np.pi * t / period + phase) + trend * t / duration)
        bpm = min(max(bpm, MIN_BPM - 2), MAX_BPM + 8)
        times.append(t + 60.0 / bpm)
    return np.array(times), bpm0


class _Writer:
    """Collects notes relative to the beat grid: position p (in beats) maps to a time by linear
    interpolation between beats, plus human jitter."""

    def __init__(self, rng, beat_times, jitter):
        self.rng = rng
        self.beat_times = beat_times
        self.jitter = jitter
        self.notes = []

    def time(self, position):
        i = int(np.floor(position))
        i = min(max(i, 0), len(self.beat_times) - 2)
        frac = position - i
        return self.beat_times[i] + frac * (self.beat_times[i + 1] - self.beat_times[i])

    def add(self, channel, program, position, length, pitch, velocity, jitter=True):
        onset = self.time(position)
        offset = self.time(position + length)
        if jitter and self.jitter > 0:
            onset += self.rng.normal(0, self.jitter)
        pitch = int(pitch)
        while pitch > 100:
            pitch -= 12
        while pitch < 28 and channel != DRUMS:
            pitch += 12
        velocity = int(min(max(velocity + self.rng.normal(0, 5), 8), 127))
        self.notes.append((channel, program, max(onset, 0.0), max(offset, onset + 0.03),
                           pitch, velocity))


def _chord_pitches(key, scale, degree, octave_base, size=3):
    return [key + octave_base + scale[(degree + 2 * k) % 7] + 12 * ((degree + 2 * k) // 7)
            for k in range(size)]


def _second_chord(degree, following):
    """The chord of a bar's second half: a fifth (else a fourth) above the bar's own, never the
    next bar's chord, so that the harmony changes on the bar line too. Had the second half
    anticipated the next bar's chord, the harmony would change on beat 3 only, and the bar
    line would sit where the music says it does not."""
    fifth = (degree + 4) % 7
    return fifth if fifth != following else (degree + 3) % 7


def _rhythm(rng, meter, syncopation):
    """Onsets and lengths (in beats, within one bar) of a melodic bar."""
    cells = []
    for b in range(meter):
        r = rng.random()
        if r < 0.25:
            cells.append([(0.0, 1.0)])
        elif r < 0.45:
            cells.append([(0.0, 0.5), (0.5, 0.5)])
        elif r < 0.55:
            cells.append([(0.0, 0.75), (0.75, 0.25)])
        elif r < 0.55 + 0.25 * syncopation:
            cells.append([(0.5, 1.0)])  # off-beat note tied over the next beat
        elif r < 0.62 + 0.25 * syncopation:
            cells.append([(0.0, 0.25), (0.25, 0.25), (0.5, 0.5)])
        elif r < 0.7 + 0.25 * syncopation:
            cells.append([(0.0, 1 / 3), (1 / 3, 1 / 3), (2 / 3, 1 / 3)])
        elif r < 0.85 + 0.1 * syncopation:
            cells.append([(0.0, 2.0)] if b + 1 < meter else [(0.0, 1.0)])
        else:
            cells.append([])  # rest
    out = []
    for b, cell in enumerate(cells):
        out += [(b + s, length) for s, length in cell]
    # Long notes must not run into the next ones.
    out.sort()
    fixed = []
    for k, (s, length) in enumerate(out):
        nxt = out[k + 1][0] if k + 1 < len(out) else meter
        if k + 1 < len(out) and s == out[k + 1][0]:
            continue
        fixed.append((s, max(min(length, nxt - s), 0.2)))
    return fixed


# Kinds of piece, chosen by the seed: seeds k x KIND_BLOCK to (k + 1) x KIND_BLOCK - 1 (counted
# within each million, so training, held-out and bench seeds alike) make KINDS[k]; blocks past
# the list make the generator's own kind.
KINDS = ["generator", "ensemble", "cut-time", "fast-piano", "sparse", "offbeat-drums",
         "expressive", "fast-ensemble"]
KIND_BLOCK = 100_000


def kind_of(seed):
    block = (int(seed) % HELD_OUT_SEED_START) // KIND_BLOCK
    return KINDS[block] if block < len(KINDS) else KINDS[0]


def first_seed(kind, base=0):
    """The first seed at or above base (0, HELD_OUT_SEED_START, ...) that makes kind."""
    return base + KINDS.index(kind) * KIND_BLOCK


def _style(kind, rng):
    """What a kind of piece changes in the generator's choices (drawn from its own rng, so that
    the generator's kind draws exactly what it always drew)."""
    if kind == "ensemble":
        return {"body": "ensemble", "bpm": (MIN_BPM, 160.0)}
    if kind == "cut-time":
        if rng.random() < 0.6:
            # Two half-note beats a bar, counted in quarters: bass, chords and melody move on
            # beats 1 and 3, the quarter beats between are often silent.
            return {"meter": 4, "bpm": (110.0, MAX_BPM), "rhythm": _long_rhythm, "bass": 0,
                    "piano_left": str(rng.choice(["oompah", "broken"])),
                    "piano_right": str(rng.choice(["melody", "melody+chords"])),
                    "texture": str(rng.choice(["piano", "piano+bass", "piano+pad", "piano+band",
                                               "band", "band-nodrums"])),
                    "drums": _two_beat_drum_bar}
        # Slow beats under running eighths with hardly any accent: the eighths could as well be
        # the beat.
        return {"bpm": (MIN_BPM, 90.0), "accent": float(rng.uniform(0.0, 5.0)),
                "syncopation": float(rng.uniform(0.0, 0.3)),
                "piano_left": str(rng.choice(["alberti", "arpeggio"])),
                "texture": str(rng.choice(["piano", "piano+bass", "piano+pad", "band-nodrums"]))}
    if kind == "fast-piano":
        return {"texture": "piano", "bpm": (140.0, 200.0), "meter": 4 if rng.random() < 0.8 else 3,
                "piano_left": str(rng.choice(["alberti", "oompah"])),
                "piano_right": str(rng.choice(["melody", "melody+chords"]))}
    if kind == "sparse":
        style = {"rests": lambda bars: _rest_bars(rng, bars), "pickups": 0.5}
        if rng.random() < 0.4:
            style.update(body="ensemble", bpm=(MIN_BPM, 160.0))
        else:
            style.update(texture=str(rng.choice(["piano", "piano+bass", "band", "band-nodrums",
                                                 "guitar"])),
                         piano_left=str(rng.choice(["block", "bass-chord", "broken"])),
                         piano_right="melody")
        return style
    if kind == "offbeat-drums":
        fast = rng.random() < 0.6
        return {"meter": 4, "bpm": (160.0, MAX_BPM) if fast else (90.0, 160.0),
                "texture": str(rng.choice(["band", "piano+band", "piano+drums"])),
                "drums": _offbeat_drum_bar, "bass": 0, "skank": bool(rng.random() < 0.6)}
    if kind == "expressive":
        names = ["ritardando", "accelerando", "rubato", "section"]
        shapes = sorted(str(s) for s in rng.choice(names, size=int(rng.integers(1, 3)),
                                                   replace=False))
        style = {"tempo_shapes": shapes, "bpm": (62.0, 165.0), "pickups": 0.5,
                 "grid": lambda *a: _expressive_grid(*a, shapes=shapes)}
        if rng.random() < 0.35:
            style.update(body="ensemble")
        return style
    if kind == "fast-ensemble":
        # Sections whose notes swell in slowly, at tempos where two beats sound like one: the
        # pieces the networks most often hear at half the tempo. Half of them in 3/4.
        return {"body": "ensemble", "bpm": (130.0, 170.0), "ensembles": _SLOW_ATTACKS,
                "meter": 3 if rng.random() < 0.5 else 4}
    return {}


def _rest_bars(rng, bars):
    """One to three rests of one or two whole bars, never the first or the last bar."""
    rests = set()
    for _ in range(int(rng.integers(1, 4))):
        if bars < 4:
            break
        first = int(rng.integers(1, bars - 1))
        run = {first, first + 1} if rng.random() < 0.4 and first + 1 < bars - 1 else {first}
        if not (run | {first - 1, max(run) + 1}) & rests:
            rests |= run
    return rests


def _expressive_grid(rng, duration, start, meter, pickup, lo, hi, shapes):
    """Beat times with the tempo changes of shapes (ritardando, accelerando, rubato, a tempo
    change at a section's bar line); (times, starting bpm). Changes start on bar lines."""
    bpm0 = float(np.exp(rng.uniform(np.log(lo), np.log(hi))))
    count = int((duration + 3.0) * MAX_BPM / 60.0) + 16
    factor = np.ones(count)
    k = np.arange(count)

    def bar_line(lo_bar, hi_bar):
        return pickup + meter * int(rng.integers(lo_bar, hi_bar))

    for shape in shapes:
        if shape in ("ritardando", "accelerando"):
            begin = bar_line(1, 6)
            length = meter * int(rng.integers(1, 4))
            amount = rng.uniform(0.12, 0.35) * (-1 if shape == "ritardando" else 1)
            ramp = np.clip((k - begin) / length, 0.0, 1.0)
            if rng.random() < 0.5:  # back to the tempo after a bar or two
                back = begin + length + meter * int(rng.integers(1, 3))
                ramp = np.where(k >= back, 0.0, ramp)
            factor *= 1.0 + amount * ramp
        elif shape == "section":
            change = bar_line(3, 7)
            ratio = rng.uniform(0.72, 0.85) if rng.random() < 0.5 else rng.uniform(1.18, 1.4)
            factor *= np.where(k >= change, ratio, 1.0)
    depth = rng.uniform(0.015, 0.05) if "rubato" in shapes else rng.uniform(0.0, 0.01)
    wobble = np.zeros(count)
    for i in range(1, count):  # beat-to-beat pushes and holds, correlated over a few beats
        wobble[i] = 0.6 * wobble[i - 1] + rng.normal(0.0, depth * 0.8)
    bpm = np.clip(bpm0 * factor * (1.0 + wobble), MIN_BPM, MAX_BPM + 8)
    times = [start]
    i = 0
    while times[-1] < duration + 3.0:
        times.append(times[-1] + 60.0 / bpm[min(i, count - 1)])
        i += 1
    return np.array(times), bpm0


def _long_rhythm(rng, meter, syncopation):
    """Onsets and lengths (in beats) of a bar of a melody in half and whole notes, most on
    beats 1 and 3."""
    if meter == 4:
        cells = [[(0, 4)], [(0, 2), (2, 2)], [(0, 2), (2, 1), (3, 1)], [(0, 1), (1, 1), (2, 2)],
                 [(0, 3), (3, 1)], [(0, 1.5), (1.5, 0.5), (2, 2)], [(0, 2), (2, 2)]]
    else:
        cells = [[(0, 3)], [(0, 2), (2, 1)], [(0, 1), (1, 1), (2, 1)], [(0, 1.5), (1.5, 0.5), (2, 1)]]
    return [(float(s), float(length)) for s, length in cells[int(rng.integers(0, len(cells)))]]


_ENSEMBLES = {
    # Programs of the soprano, alto, tenor and bass voices.
    "strings": (48, 48, 49, 48),
    "quartet": (40, 40, 41, 42),
    "orchestra": (49, 48, 48, 43),
    "brass": (56, 60, 57, 58),
    "woodwinds": (73, 68, 71, 70),
    "choir": (52, 53, 52, 52),
    "synth strings": (50, 51, 50, 50),
    "guitars": (24, 25, 24, 32),
    "harp and strings": (68, 46, 48, 43),
    "mixed": (71, 60, 49, 42),
}
# Only the fast ensembles draw these (the other kinds keep drawing from _ENSEMBLES alone).
_MORE_ENSEMBLES = {
    "pads": (89, 91, 95, 49),
    "choir and strings": (52, 49, 53, 48),
}
_SLOW_ATTACKS = ["strings", "orchestra", "brass", "choir", "synth strings", "pads",
                 "choir and strings"]


def _ensemble(rng, frame, style):
    """Four voices of strings, brass, woodwinds, choir or guitars, no piano and no drums: long
    notes and slow attacks, so that the beat is carried by where the harmony changes."""
    meter, pickup, grid, bars, duration, rests = frame
    name = str(rng.choice(style.get("ensembles", list(_ENSEMBLES))))
    voices = {**_ENSEMBLES, **_MORE_ENSEMBLES}[name]
    programs = {ch: int(p) for ch, p in enumerate(voices)}
    plucked = name in ("guitars", "harp and strings")
    inner = "arpeggio" if plucked else str(rng.choice(["sustain", "pulse", "arpeggio"],
                                                      p=[0.6, 0.25, 0.15]))
    bass_style = str(rng.choice(["sustain", "halves", "walking"], p=[0.5, 0.3, 0.2]))
    if meter == 3 and bass_style == "halves":
        bass_style = "sustain"
    rhythm = _long_rhythm if rng.random() < 0.6 else _rhythm
    if np.median(np.diff(grid)) < 60.0 / 110:
        # At a fast tempo, long notes alone would as well be beats of half the tempo: some
        # voice moves in quarters.
        if inner == "sustain" and bass_style != "walking":
            if rng.random() < 0.5:
                inner = "pulse"
            else:
                bass_style = "walking"
            rhythm = _rhythm
    harmony = str(rng.choice(["bar", "half", "two-bars"], p=[0.6, 0.2, 0.2]))
    if meter == 3 and harmony == "half":
        harmony = "bar"
    w = _Writer(rng, grid, float(rng.uniform(0.0, 0.02)))
    key = int(rng.integers(0, 12))
    scale = _MAJOR if rng.random() < 0.6 else _MINOR
    phrase = 4 if rng.random() < 0.6 else 8
    progression = [0] + [int(rng.choice(_DEGREES, p=_DEGREE_WEIGHTS)) for _ in range(phrase - 2)]
    progression.append(4 if rng.random() < 0.7 else 3)
    loud = float(rng.uniform(45, 105))
    accent = float(rng.uniform(0, 12))
    melody_pitch = key + 72 + scale[int(rng.integers(0, 5))]

    def vel(pos, bar):
        swell = 12 * np.sin(np.pi * ((bar % phrase) + 0.5) / phrase)
        return loud + swell + (accent if pos % meter == 0 else 0.0)

    def chord_of(bar, half):
        if harmony == "two-bars":
            return progression[(bar // 2) % phrase]
        degree = progression[bar % phrase]
        return _second_chord(degree, progression[(bar + 1) % phrase]) if half else degree

    def spans(bar):
        """(start beat in the bar, length, degree) of each chord of the bar."""
        if harmony == "half":
            return [(0, 2, chord_of(bar, False)), (2, 2, chord_of(bar, True))]
        return [(0, meter, chord_of(bar, False))]

    for b in range(pickup):  # the soprano alone leads into the first bar
        pos = pickup - (pickup - b)
        w.add(0, programs[0], pos, 0.95, melody_pitch - 2 * (pickup - b), loud - 5)

    for bar in range(bars + 1):
        bar_start = pickup + bar * meter
        if bar in rests:
            continue
        if bar == bars:
            chord = _chord_pitches(key, scale, 0, 48, 3)
            length = (duration - grid[bar_start]) / max(grid[bar_start + 1] - grid[bar_start], 0.1)
            for ch, pitch in ((0, chord[0] + 24), (1, chord[2] + 12), (2, chord[1]),
                              (3, key + 36)):
                w.add(ch, programs[ch], bar_start, length * 0.9, pitch, vel(0, bar))
            continue
        for s, length, degree in spans(bar):
            if harmony == "two-bars" and bar % 2 == 1 and inner == "sustain":
                continue  # the chord of the previous bar still sounds
            pos = bar_start + s
            chord = _chord_pitches(key, scale, degree, 48, 3)
            held = length * (2 if harmony == "two-bars" and inner == "sustain" else 1)
            alto, tenor = chord[2] + 12, chord[1]
            if inner == "sustain":
                for ch, pitch in ((1, alto), (2, tenor)):
                    w.add(ch, programs[ch], pos, held - 0.05, pitch, vel(pos, bar) - 10)
            elif inner == "pulse":
                step = 0.5 if rng.random() < 0.3 else 1.0
                for k in range(int(length / step)):
                    at = pos + k * step
                    for ch, pitch in ((1, alto), (2, tenor)):
                        w.add(ch, programs[ch], at, step * 0.9, pitch,
                              vel(at, bar) - 14 - 6 * (k % 2))
            else:
                tones = [tenor, chord[2], alto, chord[2]]
                for k in range(int(length * 2)):
                    at = pos + 0.5 * k
                    w.add(1 + k % 2, programs[1 + k % 2], at, 0.9, tones[k % 4],
                          vel(at, bar) - 12 - 4 * (k % 2))
            root = key + 36 + scale[degree]
            if bass_style == "sustain":
                w.add(3, programs[3], pos, length - 0.05, root, vel(pos, bar))
            elif bass_style == "halves":
                for k in range(int(length // 2)):
                    w.add(3, programs[3], pos + 2 * k, 1.9, root + 7 * k, vel(pos, bar))
            else:
                for k in range(int(length)):
                    tone = root if k == 0 else root + [7, 4, 5, 2][k % 4]
                    w.add(3, programs[3], pos + k, 0.9, tone, vel(pos + k, bar) - 4)
        degree = chord_of(bar, False)
        for s, length in rhythm(rng, meter, 0.2):
            pos = bar_start + s
            if s % 1 == 0 and rng.random() < 0.6:
                chord = _chord_pitches(key, scale, chord_of(bar, s >= 2), 72, 3)
                melody_pitch = min(chord, key=lambda p: abs(p - melody_pitch))
            else:
                melody_pitch += int(rng.choice([-2, -1, 1, 2]))
            melody_pitch = min(max(melody_pitch, key + 64), key + 86)
            w.add(0, programs[0], pos, length * 0.97, melody_pitch, vel(pos, bar) - 2)
    info = {"texture": f"ensemble:{name}", "programs": {str(k): int(v) for k, v in programs.items()},
            "inner": inner, "bass": bass_style, "harmony": harmony}
    return _finished_notes(w, duration), programs, info


def generate(seed, duration=30.0):
    kind = kind_of(seed)
    style = _style(kind, np.random.default_rng([seed, 0x5717E]))
    rng = np.random.default_rng([seed, 0xBEA7])
    meter = 3 if rng.random() < 0.42 else 4
    meter = style.get("meter", meter)
    start = float(rng.uniform(0.0, 1.5)) if rng.random() < 0.8 else 0.0
    pickup = int(rng.integers(1, meter)) if rng.random() < style.get("pickups", 0.4) else 0
    grid, bpm = style.get("grid", _beat_grid)(rng, duration, start, meter, pickup,
                                              *style.get("bpm", (MIN_BPM, MAX_BPM)))
    music_end = duration - 1.5
    # Beat k of the grid has number (k - pickup) mod meter + 1: the grid starts `pickup` beats
    # before the first downbeat.
    n_beats = int(np.searchsorted(grid, music_end))
    bars = max((n_beats - pickup) // meter, 2)
    last_beat = pickup + bars * meter  # the final downbeat, where the closing chord sounds
    grid = grid[: last_beat + 3]
    numbers = (np.arange(last_beat + 1) - pickup) % meter + 1
    beats = np.stack([_on_grid(grid[: last_beat + 1]), numbers.astype(np.float64)], axis=1)
    duration = float(min(max(duration, grid[last_beat] + 1.2), grid[last_beat] + 2.5))
    rests = style["rests"](bars) if "rests" in style else set()
    frame = (meter, pickup, grid, bars, duration, rests)
    if style.get("body") == "ensemble":
        notes, programs, info = _ensemble(rng, frame, style)
    else:
        notes, programs, info = _band(rng, frame, style)
    info = {"seed": int(seed), "kind": kind, "meter": meter, "bpm": round(bpm, 2),
            "pickup": pickup, **info}
    if rests:
        info["rest_bars"] = sorted(rests)
    if "tempo_shapes" in style:
        info["tempo_shapes"] = style["tempo_shapes"]
    return Arrangement(notes, programs, beats, meter, duration, info)


def _band(rng, frame, style):
    """The generator's own pieces: piano, bands and drums (style overrides some choices)."""
    meter, pickup, grid, bars, duration, rests = frame
    names = [t for t, _ in _TEXTURES]
    weights = np.array([w for _, w in _TEXTURES])
    texture = str(rng.choice(names, p=weights / weights.sum()))
    texture = style.get("texture", texture)
    syncopation = float(rng.uniform(0, 1))
    syncopation = style.get("syncopation", syncopation)
    swing = rng.random() < 0.15 and meter == 4
    jitter = float(rng.uniform(0.0, 0.012))
    w = _Writer(rng, grid, jitter)

    key = int(rng.integers(0, 12))
    scale = _MAJOR if rng.random() < 0.65 else _MINOR
    # One chord per bar, sometimes two; the progression repeats every 4 or 8 bars.
    phrase = 4 if rng.random() < 0.6 else 8
    progression = [0] + [int(rng.choice(_DEGREES, p=_DEGREE_WEIGHTS)) for _ in range(phrase - 2)]
    progression.append(4 if rng.random() < 0.7 else 3)
    split = rng.random() < 0.25 and meter == 4
    loud = float(rng.uniform(45, 110))
    accent = float(rng.uniform(0, 18))
    accent = style.get("accent", accent)

    has_piano = texture.startswith("piano")
    has_drums = texture in ("piano+band", "piano+drums", "band", "drums")
    has_bass = texture in ("piano+bass", "piano+band", "band", "band-nodrums") or (
        texture == "drums" and rng.random() < 0.5)
    has_pad = texture in ("piano+pad", "band-nodrums") or (texture == "band" and rng.random() < 0.4)
    has_guitar = texture in ("guitar",) or (texture in ("band", "band-nodrums", "piano+band")
                                            and rng.random() < 0.5)
    has_lead = texture in ("band", "band-nodrums", "guitar") and rng.random() < 0.7 or (
        texture.startswith("piano+") and rng.random() < 0.3)
    programs = {}
    piano_prog = int(rng.choice(_PIANOS, p=[0.5, 0.15, 0.1, 0.05, 0.12, 0.08]))
    if has_piano:
        programs[0] = piano_prog
    if has_bass:
        programs[1] = int(rng.choice(_BASSES))
    if has_pad:
        programs[2] = int(rng.choice(_PADS))
    if has_guitar:
        programs[3] = int(rng.choice(_GUITARS))
    if has_lead:
        programs[4] = int(rng.choice(_LEADS))
    comp_prog = int(rng.choice(_COMPS))
    if texture in ("band", "band-nodrums") and not has_guitar:
        programs[5] = comp_prog
    if has_drums:
        programs[DRUMS] = 0

    piano_left = str(rng.choice(["block", "oompah", "alberti", "arpeggio", "bass-chord",
                                 "broken"]))
    piano_right = str(rng.choice(["melody", "chords", "melody+chords"]))
    piano_left = style.get("piano_left", piano_left)
    piano_right = style.get("piano_right", piano_right)
    groove = int(rng.integers(0, 6))
    rhythm = style.get("rhythm", _rhythm)
    drum_bar = style.get("drums", _drum_bar)
    melody_pitch = key + 60 + scale[int(rng.integers(0, 7))]

    def vel(pos):
        base = loud + (accent if pos % meter == 0 else 0.0) + (
            accent * 0.4 if meter == 4 and pos % meter == 2 else 0.0)
        return base

    def melody(channel, program, bar_start, degree, register):
        nonlocal melody_pitch
        for s, length in rhythm(rng, meter, syncopation):
            if swing and abs(s % 1 - 0.5) < 1e-6:
                s += 1 / 6
                length = max(length - 1 / 6, 0.15)
            step = int(rng.choice([-2, -1, -1, 0, 1, 1, 2, 3, -3]))
            if s % 1 == 0 and rng.random() < 0.5:  # chord tone on the beat
                chord = _chord_pitches(key, scale, degree, register)
                melody_pitch = min(chord, key=lambda p: abs(p - melody_pitch))
            else:
                deg = int(np.argmin([abs((key + register + sc) % 12 - melody_pitch % 12)
                                     for sc in scale]))
                melody_pitch = melody_pitch + (scale[(deg + step) % 7] - scale[deg] if step else 0)
            melody_pitch = min(max(melody_pitch, key + register - 5), key + register + 19)
            w.add(channel, program, bar_start + s, length * rng.uniform(0.6, 1.0), melody_pitch,
                  vel(bar_start + s) - 5)

    for bar in range(-1, bars + 1):
        bar_start = pickup + bar * meter
        final = bar == bars
        degree = progression[bar % phrase] if bar >= 0 else 4
        second = _second_chord(degree, progression[(bar + 1) % phrase]) if split else degree
        fill = (bar % phrase == phrase - 1) and rng.random() < 0.6
        if bar in rests:
            continue
        if bar < 0:
            # The pickup: a melody (or a drum lead-in) only, on its last `pickup` beats.
            if pickup == 0:
                continue
            lead_channel = 4 if has_lead else (0 if has_piano else (3 if has_guitar else None))
            lead_prog = programs.get(lead_channel, 0) if lead_channel is not None else 0
            for b in range(pickup):
                pos = bar_start + meter - pickup + b
                if lead_channel is not None:
                    w.add(lead_channel, lead_prog, pos, 0.9, melody_pitch + b,
                          vel(pos) - 8)
                elif has_drums:
                    w.add(DRUMS, 0, pos, 0.2, SNARE, vel(pos) - 10)
            continue
        if final:
            chord = _chord_pitches(key, scale, 0, 48, 3)
            length = (duration - grid[bar_start]) / max(grid[bar_start + 1] - grid[bar_start], 0.1)
            for ch in (0, 2, 3, 5):
                if ch in programs:
                    for p in chord + [chord[0] + 12]:
                        w.add(ch, programs[ch], bar_start, length * 0.9, p, vel(0))
            if 1 in programs:
                w.add(1, programs[1], bar_start, length * 0.8, key + 36, vel(0))
            if has_drums:
                w.add(DRUMS, 0, bar_start, 0.5, CRASH, vel(0) + 5)
                w.add(DRUMS, 0, bar_start, 0.5, KICK, vel(0) + 5)
            if not programs or set(programs) == {DRUMS}:
                pass
            continue
        chord_lo = _chord_pitches(key, scale, degree, 48, 3)
        chord_lo2 = _chord_pitches(key, scale, second, 48, 3)
        root = key + 36 + scale[degree]
        root2 = key + 36 + scale[second]

        def chord_at(beat):
            return chord_lo2 if split and beat >= 2 else chord_lo

        def root_at(beat):
            return root2 if split and beat >= 2 else root

        if has_piano:
            p = programs[0]
            for b in range(meter):
                pos = bar_start + b
                c = chord_at(b)
                r = root_at(b)
                if piano_left == "block":
                    if b == 0 or (meter == 4 and b == 2) or rng.random() < 0.15:
                        for q in c:
                            w.add(0, p, pos, 1.8 if b == 0 else 0.9, q - 12, vel(pos) - 10)
                elif piano_left == "oompah":
                    if b == 0 or (meter == 4 and b == 2):
                        w.add(0, p, pos, 0.9, r - 12 if r >= 40 else r, vel(pos))
                    else:
                        for q in c:
                            w.add(0, p, pos, 0.5, q, vel(pos) - 15)
                elif piano_left == "alberti":
                    seq = [c[0], c[2], c[1], c[2]]
                    for k in range(2):
                        w.add(0, p, pos + 0.5 * k, 0.5, seq[(2 * b + k) % 4] - 12,
                              vel(pos) - 12 - 5 * k)
                elif piano_left == "arpeggio":
                    seq = [r, c[0] + 7 - 12 * (c[0] + 7 > 64), c[1], c[2], c[1], c[0] + 7]
                    for k in range(2):
                        w.add(0, p, pos + 0.5 * k, 0.9, seq[(2 * b + k) % len(seq)],
                              vel(pos) - 12 - 4 * k)
                elif piano_left == "bass-chord":
                    if b == 0:
                        w.add(0, p, pos, meter * 0.9, r, vel(pos))
                        for q in c:
                            w.add(0, p, pos, meter * 0.9, q, vel(pos) - 15)
                else:  # broken: root, then chord tones on the off-beats
                    w.add(0, p, pos, 0.45, r if b == 0 else c[b % 3], vel(pos) - 8)
                    if rng.random() < 0.5 + 0.4 * syncopation:
                        w.add(0, p, pos + 0.5, 0.45, c[(b + 1) % 3], vel(pos) - 18)
            if piano_right in ("melody", "melody+chords"):
                melody(0, p, bar_start, degree, 72)
            if piano_right in ("chords", "melody+chords"):
                hits = [0] if piano_right == "melody+chords" else list(range(meter))
                for b in hits:
                    if piano_right == "chords" and syncopation > 0.6 and b % 2 == 1:
                        off = 0.5
                    else:
                        off = 0.0
                    for q in chord_at(b):
                        w.add(0, p, bar_start + b + off, 0.8, q + 12, vel(bar_start + b) - 12)
        if has_bass:
            p = programs[1]
            bass = style.get("bass", groove % 3)
            for b in range(meter):
                pos = bar_start + b
                r = root_at(b)
                if bass == 0 and b not in (0, 2):
                    continue
                if bass == 1 and b != 0 and rng.random() < 0.4:
                    r = r + 7
                w.add(1, p, pos, 0.9 if bass != 2 else 0.45, r, vel(pos) + 5)
                if bass == 2 and rng.random() < 0.4 + 0.4 * syncopation:
                    w.add(1, p, pos + 0.5, 0.4, r + 12 * (rng.random() < 0.3), vel(pos) - 5)
        if has_pad:
            p = programs[2]
            for q in chord_lo:
                w.add(2, p, bar_start, (2 if split else meter) - 0.05, q + 12, vel(bar_start) - 25,
                      jitter=False)
            if split:
                for q in chord_lo2:
                    w.add(2, p, bar_start + 2, 1.95, q + 12, vel(bar_start) - 25, jitter=False)
        for ch in (3, 5):
            if ch not in programs:
                continue
            p = programs[ch]
            strum = groove % 2 == 0
            for b in range(meter):
                pos = bar_start + b
                hits = [0.0, 0.5] if strum else ([0.5] if b > 0 else [0.0])
                if syncopation > 0.7 and b == meter - 1 or style.get("skank"):
                    hits = [0.5]
                for h in hits:
                    for k, q in enumerate(chord_at(b)):
                        w.add(ch, p, pos + h + 0.01 * k, 0.45, q + 12, vel(pos) - 10 - 8 * (h > 0))
        if 4 in programs:
            melody(4, programs[4], bar_start, degree, 72)
        if has_drums:
            drum_bar(w, rng, bar_start, meter, groove, syncopation, vel, fill, bar % phrase == 0)

    info = {"texture": texture, "programs": {str(k): int(v) for k, v in programs.items()},
            "swing": bool(swing), "syncopation": round(syncopation, 3),
            "half_bar_chords": bool(split)}
    return _finished_notes(w, duration), programs, info


def _finished_notes(w, duration):
    """The writer's notes on the tick grid, inside the piece, in order of onset."""
    notes = np.array(w.notes, dtype=np.float64).reshape(-1, 6)
    if len(notes):
        notes[:, 2] = _on_grid(notes[:, 2])
        notes[:, 3] = _on_grid(notes[:, 3])
        notes = notes[(notes[:, 2] < duration - 0.05)]
        notes[:, 3] = np.minimum(notes[:, 3], duration)
        notes = notes[np.argsort(notes[:, 2], kind="stable")]
    return notes


def _drum_bar(w, rng, start, meter, groove, syncopation, vel, fill, phrase_start):
    hat = [CLOSED_HAT, CLOSED_HAT, RIDE, PEDAL_HAT, CLOSED_HAT, RIDE][groove]
    for b in range(meter):
        pos = start + b
        v = vel(pos)
        if meter == 4:
            kick = b in (0, 2) if groove != 4 else b == 0
            snare = b in (1, 3)
        else:
            kick = b == 0
            snare = b in (1, 2) and groove % 2 == 1 or (groove % 2 == 0 and b == 2 and
                                                         rng.random() < 0.5)
        if fill and b == meter - 1:
            for k in range(4):
                w.add(DRUMS, 0, pos + 0.25 * k, 0.1, int(rng.choice(TOMS + [SNARE])), v - 5)
            continue
        if kick:
            w.add(DRUMS, 0, pos, 0.2, KICK, v + 5)
        if snare:
            w.add(DRUMS, 0, pos, 0.2, SNARE if groove != 3 else SIDE, v)
        if rng.random() < 0.35 * syncopation:  # syncopated kick on the "and"
            w.add(DRUMS, 0, pos + 0.5, 0.2, KICK, v - 8)
        subdivisions = 2 if groove in (0, 2, 3, 5) else (4 if groove == 1 else 1)
        for k in range(subdivisions):
            h = hat if not (groove == 0 and k == 1 and rng.random() < 0.1) else OPEN_HAT
            w.add(DRUMS, 0, pos + k / subdivisions, 0.1, h, v - 15 - 10 * (k > 0))
    if phrase_start and rng.random() < 0.6:
        w.add(DRUMS, 0, start, 0.5, CRASH, vel(start))


def _two_beat_drum_bar(w, rng, start, meter, groove, syncopation, vel, fill, phrase_start):
    """A bar of two half-note beats: kick on beat 1, snare on beat 3, hats on the quarters."""
    hat = [CLOSED_HAT, RIDE, PEDAL_HAT][groove % 3]
    for b in range(meter):
        pos = start + b
        v = vel(pos)
        if fill and b == meter - 1:
            for k in range(2):
                w.add(DRUMS, 0, pos + 0.5 * k, 0.1, int(rng.choice(TOMS + [SNARE])), v - 5)
            continue
        if b == 0:
            w.add(DRUMS, 0, pos, 0.2, KICK, v + 5)
        if b == 2:
            w.add(DRUMS, 0, pos, 0.2, SNARE, v + 3)
        w.add(DRUMS, 0, pos, 0.1, hat, v - 12 - 8 * (b % 2))
    if phrase_start and rng.random() < 0.5:
        w.add(DRUMS, 0, start, 0.5, CRASH, vel(start))


def _offbeat_drum_bar(w, rng, start, meter, groove, syncopation, vel, fill, phrase_start):
    """Hi-hats on the off-beats, the snare on 2 and 4 (or, in the one-drop groove, kick and
    snare together on 3 only), loud against the beats 1 and 3 the bass and chords sit on."""
    one_drop = groove % 3 == 1
    open_hats = groove % 3 == 2
    for b in range(meter):
        pos = start + b
        v = vel(pos)
        if fill and b == meter - 1:
            for k in range(4):
                w.add(DRUMS, 0, pos + 0.25 * k, 0.1, int(rng.choice(TOMS + [SNARE])), v - 5)
            continue
        if one_drop:
            if b == 2:
                w.add(DRUMS, 0, pos, 0.2, KICK, v)
                w.add(DRUMS, 0, pos, 0.2, SIDE if groove > 2 else SNARE, v + 8)
        else:
            if b in (0, 2):
                w.add(DRUMS, 0, pos, 0.2, KICK, v - 8)
            if b in (1, 3):
                w.add(DRUMS, 0, pos, 0.2, SNARE, v + 12)
        w.add(DRUMS, 0, pos + 0.5, 0.15, OPEN_HAT if open_hats else CLOSED_HAT, v + 2)
        if rng.random() < 0.3 * syncopation:
            w.add(DRUMS, 0, pos + 0.75, 0.1, CLOSED_HAT, v - 15)
    if phrase_start and rng.random() < 0.4:
        w.add(DRUMS, 0, start, 0.5, CRASH, vel(start) - 5)
