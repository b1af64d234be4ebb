"""Varied piano pieces with exact labels, deterministic from a seed.

A piece is a list of notes and sustain-pedal changes, in seconds. It is written to a Standard
MIDI file whose tick grid is 1/960 s (480 ticks per beat at 120 bpm), and every time in the
piece is rounded to that grid first, so the labels are exactly what the MIDI file plays.

Seeds: training uses seeds below HELD_OUT_SEED_START; seeds from HELD_OUT_SEED_START upward are
never used for training and serve validation and measurement. Training seeds from
FOCUS_SEED_START up give pieces made of what a piano the training never hears loses most notes
in (see generate_focus), from CLEAN_FOCUS_SEED_START up without soft doublings, and from
RECORDED_SEED_START up the pieces of the seeds below FOCUS_SEED_START again (seed minus
RECORDED_SEED_START), which render.py records differently, from RETUNED_SEED_START up those
pieces once more (seed minus RETUNED_SEED_START), which render.py plays with re-tuned partials,
and from RESAMPLED_SEED_START up once more (seed minus RESAMPLED_SEED_START, and from
RESAMPLED_FAR_SEED_START seed minus RESAMPLED_FAR_SEED_START), which render.py plays from samples
of other keys; from RESAMPLED_FOCUS_SEED_START up, within those, the clean focus pieces instead
(seed minus RESAMPLED_FOCUS_SEED_START plus CLEAN_FOCUS_SEED_START), so that chord, low and soft
notes are played from other keys' samples too; from BANDS_SEED_START up (below
RESAMPLED_FOCUS_SEED_START) the older pieces once more (seed minus BANDS_SEED_START), which
render.py plays in register bands, each from its own keys' samples and soundfont. The seeds below
FOCUS_SEED_START keep the pieces they always had.

    piece = generate(seed, duration=40.0)
    piece.write_midi("x.mid", program=0)
    piece.notes   # float64 (N, 4): onset_s, offset_s, midi_pitch, velocity; sorted by onset
"""

import mido
import numpy as np

HELD_OUT_SEED_START = 1_000_000
FOCUS_SEED_START = 500_000
CLEAN_FOCUS_SEED_START = 700_000
RECORDED_SEED_START = 800_000
RETUNED_SEED_START = 900_000
RESAMPLED_SEED_START = 950_000
RESAMPLED_FAR_SEED_START = 975_000
# Far above any older piece a far-resampled seed was ever rendered for (975,000 + k, k < 3,000).
BANDS_SEED_START = 985_000
RESAMPLED_FOCUS_SEED_START = 990_000
TICKS_PER_SECOND = 960
LOWEST_PITCH = 21   # A0, key 0
HIGHEST_PITCH = 108  # C8, key 87

# Scale steps in semitones (major, natural minor, harmonic minor, dorian, pentatonic, chromatic).
_SCALES = [
    [0, 2, 4, 5, 7, 9, 11], [0, 2, 3, 5, 7, 8, 10], [0, 2, 3, 5, 7, 8, 11],
    [0, 2, 3, 5, 7, 9, 10], [0, 2, 4, 7, 9], list(range(12)),
]
# Chord shapes as scale-degree offsets (triads, sevenths, open fifths, clusters).
_CHORDS = [[0, 2, 4], [0, 2, 4, 6], [0, 4], [0, 2, 4, 7], [0, 1, 2], [0, 3, 5], [0, 2, 4, 6, 8]]

# Dynamics from pp to ff as centre velocities.
_DYNAMICS = [20, 33, 49, 64, 80, 96, 112, 124]


class Piece:
    """Notes (onset_s, offset_s, pitch, velocity) and pedal changes (time_s, down)."""

    def __init__(self, notes, pedal, duration):
        self.notes = notes
        self.pedal = pedal
        self.duration = duration

    def onsets(self):
        """(onset_s, pitch) of every note."""
        return self.notes[:, 0], self.notes[:, 2].astype(int)

    def write_midi(self, path, program=0, transpose=0, speed=1.0):
        """Writes the piece; `transpose` semitones moves every key and `speed` plays it that
        many times faster (the tempo changes, the ticks stay), for renderings whose audio is
        resampled back to the piece's own keys and times."""
        mid = mido.MidiFile(ticks_per_beat=480)
        track = mido.MidiTrack()
        mid.tracks.append(track)
        track.append(mido.MetaMessage("set_tempo", tempo=int(round(500000 / speed)), time=0))
        track.append(mido.Message("program_change", program=int(program), channel=0, time=0))
        events = []  # (tick, order, message); offs before pedal before ons at one tick
        for onset, offset, pitch, velocity in self.notes:
            events.append((_tick(onset), 2, mido.Message(
                "note_on", note=int(pitch) + transpose, velocity=int(velocity), channel=0)))
            events.append((_tick(offset), 0, mido.Message(
                "note_off", note=int(pitch) + transpose, velocity=0, channel=0)))
        for time, down in self.pedal:
            events.append((_tick(time), 1, mido.Message(
                "control_change", control=64, value=127 if down else 0, channel=0)))
        events.append((_tick(self.duration), 3, mido.Message(
            "control_change", control=64, value=0, channel=0)))
        events.sort(key=lambda e: (e[0], e[1]))
        now = 0
        for tick, _, message in events:
            track.append(message.copy(time=tick - now))
            now = tick
        track.append(mido.MetaMessage("end_of_track", time=0))
        mid.save(path)


def _tick(seconds):
    return int(round(seconds * TICKS_PER_SECOND))


def _on_grid(seconds):
    return np.round(np.asarray(seconds) * TICKS_PER_SECOND) / TICKS_PER_SECOND


class _Writer:
    """Collects notes of one piece; keeps one pitch from overlapping itself."""

    def __init__(self, rng):
        self.rng = rng
        self.notes = []

    def add(self, onset, duration, pitch, velocity):
        pitch = int(pitch)
        if pitch < LOWEST_PITCH or pitch > HIGHEST_PITCH:
            return
        velocity = int(np.clip(round(velocity), 12, 127))
        self.notes.append([onset, onset + max(duration, 0.03), pitch, velocity])


def _register_centre(rng):
    # The whole keyboard, weighted to the middle.
    if rng.random() < 0.15:
        return int(rng.integers(LOWEST_PITCH + 6, HIGHEST_PITCH - 6))
    return int(np.clip(round(rng.normal(62, 11)), LOWEST_PITCH + 6, HIGHEST_PITCH - 6))


class _Harmony:
    def __init__(self, rng):
        self.root = int(rng.integers(0, 12))
        self.scale = _SCALES[int(rng.choice(len(_SCALES), p=[.3, .2, .1, .1, .15, .15]))]

    def pitch(self, degree, octave_base):
        """Pitch of scale degree (any integer) counted from the scale root nearest octave_base."""
        n = len(self.scale)
        octave, step = divmod(degree, n)
        base = octave_base - ((octave_base - self.root) % 12)
        return base + 12 * octave + self.scale[step]


def _velocity(rng, level, spread=8.0):
    return rng.normal(level, spread)


def _segment(writer, rng, start, length, tempo_bpm, level, style):
    """Writes one passage of a style into writer; returns nothing."""
    beat = 60.0 / tempo_bpm
    harmony = _Harmony(rng)
    centre = _register_centre(rng)
    end = start + length
    legato = rng.uniform(0.3, 1.1)  # fraction of the step a note lasts
    t = start

    def step_length(choices):
        return beat * float(rng.choice(choices))

    if style == "chords":
        while t < end:
            d = step_length([0.5, 1, 1, 2, 4])
            degree = int(rng.integers(-3, 8))
            shape = _CHORDS[int(rng.integers(len(_CHORDS)))]
            spread = rng.random() < 0.3  # rolled chord
            for i, s in enumerate(shape):
                p = harmony.pitch(degree + s, centre)
                off = i * rng.uniform(0.01, 0.04) if spread else rng.normal(0, 0.004)
                writer.add(t + abs(off), d * legato, p, _velocity(rng, level))
            if rng.random() < 0.5:  # bass under the chord
                bass = harmony.pitch(degree, centre - 12 * int(rng.integers(1, 3)))
                writer.add(t, d * legato, bass, _velocity(rng, level))
            t += d
    elif style in ("melody", "dense", "sparse"):
        choices = {"melody": [0.25, 0.5, 0.5, 1, 1.5, 2], "dense": [0.125, 0.25, 0.25, 1 / 3],
                   "sparse": [2, 3, 4, 6]}[style]
        degree = int(rng.integers(0, 7))
        voices = 1 if style != "dense" else int(rng.integers(1, 4))
        while t < end:
            d = step_length(choices)
            for v in range(voices):
                degree += int(rng.choice([-3, -2, -1, -1, 1, 1, 2, 3, 4, -4, 0]))
                degree = int(np.clip(degree, -14, 14))
                p = harmony.pitch(degree + 2 * v, centre)
                writer.add(t + v * rng.uniform(0, d / 3), d * legato, p, _velocity(rng, level, 12))
            t += d
    elif style in ("arpeggio", "alberti"):
        d = step_length([1 / 4, 1 / 3, 1 / 2]) if style == "arpeggio" else step_length([1 / 4, 1 / 2])
        low = centre - int(rng.integers(0, 13))
        while t < end:
            degree = int(rng.integers(-2, 7))
            shape = _CHORDS[int(rng.integers(2))]
            if style == "alberti":
                order = [0, 2, 1, 2]
                pattern = [harmony.pitch(degree + shape[i], low) for i in order]
            else:
                span = int(rng.integers(3, 9))
                up = [harmony.pitch(degree + shape[i % len(shape)] + 7 * (i // len(shape)), low)
                      for i in range(span)]
                pattern = up + (up[-2:0:-1] if rng.random() < 0.5 else [])
            for _ in range(int(rng.integers(1, 3))):
                for p in pattern:
                    if t >= end:
                        break
                    writer.add(t, d * (legato + 0.8), p, _velocity(rng, level - 6, 6))
                    t += d
    elif style == "scale":
        d = step_length([1 / 8, 1 / 4, 1 / 3, 1 / 2])
        degree = int(rng.integers(-7, 7))
        direction = int(rng.choice([-1, 1]))
        while t < end:
            p = harmony.pitch(degree, centre)
            if p <= LOWEST_PITCH + 2 or p >= HIGHEST_PITCH - 2:
                direction = -direction
            writer.add(t, d * legato, p, _velocity(rng, level, 6))
            if rng.random() < 0.1:
                direction = -direction
            degree += direction
            t += d
    elif style == "stride":
        bass = min(centre - 12, 50)
        while t < end:
            degree = int(rng.integers(0, 7))
            # beat 1 and 3: low bass note or octave; 2 and 4: chord in the middle
            for b in range(4):
                if t >= end:
                    break
                if b % 2 == 0:
                    p = harmony.pitch(degree, bass - 12)
                    writer.add(t, beat * 0.8, p, _velocity(rng, level + 6))
                    if rng.random() < 0.5:
                        writer.add(t, beat * 0.8, p + 12, _velocity(rng, level + 6))
                else:
                    for s in _CHORDS[int(rng.integers(2))]:
                        writer.add(t, beat * 0.6, harmony.pitch(degree + s, bass + 10),
                                   _velocity(rng, level))
                t += beat
    elif style == "repeated":
        d = step_length([1 / 8, 1 / 6, 1 / 4, 1 / 2])
        pitches = [harmony.pitch(int(rng.integers(-5, 8)), centre)
                   for _ in range(int(rng.integers(1, 4)))]
        while t < end:
            for p in pitches:
                writer.add(t, d * rng.uniform(0.3, 0.9), p, _velocity(rng, level, 10))
            t += d
    else:
        raise ValueError(style)


_STYLES = ["chords", "melody", "arpeggio", "scale", "alberti", "stride", "repeated", "dense",
           "sparse"]


def generate(seed, duration=40.0):
    """A piece of about duration seconds of music followed by a short silence for the tail."""
    if RESAMPLED_FOCUS_SEED_START <= seed < HELD_OUT_SEED_START:
        return generate(seed - RESAMPLED_FOCUS_SEED_START + CLEAN_FOCUS_SEED_START, duration)
    if BANDS_SEED_START <= seed < RESAMPLED_FOCUS_SEED_START:
        return generate(seed - BANDS_SEED_START, duration)
    if RESAMPLED_FAR_SEED_START <= seed < BANDS_SEED_START:
        return generate(seed - RESAMPLED_FAR_SEED_START, duration)
    if RESAMPLED_SEED_START <= seed < RESAMPLED_FAR_SEED_START:
        return generate(seed - RESAMPLED_SEED_START, duration)
    if RETUNED_SEED_START <= seed < RESAMPLED_SEED_START:
        return generate(seed - RETUNED_SEED_START, duration)
    if RECORDED_SEED_START <= seed < RETUNED_SEED_START:
        return generate(seed - RECORDED_SEED_START, duration)
    if FOCUS_SEED_START <= seed < HELD_OUT_SEED_START:
        return generate_focus(seed, duration, soft_doublings=seed < CLEAN_FOCUS_SEED_START)
    rng = np.random.default_rng(seed)
    writer = _Writer(rng)
    pedal = []
    t = float(rng.uniform(0.0, 1.5))  # music may start at once or after a pause
    music_end = duration - 1.5
    while t < music_end:
        length = min(float(rng.uniform(2.0, 8.0)), music_end - t)
        tempo = float(np.exp(rng.uniform(np.log(45), np.log(200))))
        level = float(rng.choice(_DYNAMICS)) + rng.normal(0, 4)
        layers = 1 if rng.random() < 0.45 else 2
        styles = list(rng.choice(_STYLES, size=layers, replace=False))
        for style in styles:
            _segment(writer, rng, t, length, tempo, level + rng.normal(0, 6), style)
        if rng.random() < 0.4:  # sustain pedal, changed every one or two beats-of-a-bar
            change = 60.0 / tempo * float(rng.choice([2, 4]))
            p = t
            while p < t + length:
                pedal.append((p + 0.03, True))
                pedal.append((min(p + change - 0.02, t + length), False))
                p += change
        t += length + (float(rng.uniform(0.1, 1.5)) if rng.random() < 0.25 else 0.0)

    return _finish_piece(writer, pedal, music_end, duration)


def _finish_piece(writer, pedal, music_end, duration):
    notes = np.array(writer.notes, dtype=np.float64).reshape(-1, 4)
    notes = notes[notes[:, 0] < music_end]
    notes[:, 1] = np.minimum(notes[:, 1], music_end + 0.5)
    notes[:, :2] = _on_grid(notes[:, :2])
    notes = notes[np.lexsort((notes[:, 2], notes[:, 0]))]
    notes = _separate_repeats(notes)
    pedal = [(float(_on_grid(time)), down) for time, down in pedal]
    return Piece(notes, pedal, duration)


# Velocity layers of one struck chord in the focus pieces: the top voice sung out, inner voices
# and doublings much softer, the bass in between. Soft inner notes under a loud top are the notes
# most often lost.
def _voiced_velocity(rng, level, role):
    offset = {"top": rng.uniform(0, 18), "bass": rng.uniform(-12, 10),
              "inner": rng.uniform(-40, 0)}[role]
    return rng.normal(level + offset, 6)


def _focus_chord(harmony, rng, degree, top_centre):
    """Pitches (low to high) and roles of one dense two-handed chord: a low bass (often an
    octave), and four to seven voices spread over one or two octaves above it."""
    bass_centre = int(rng.integers(LOWEST_PITCH + 3, 52))
    bass = harmony.pitch(degree, bass_centre)
    pitches = [(bass, "bass")]
    if rng.random() < 0.5:
        pitches.append((bass + 12, "inner"))
    voices = int(rng.integers(4, 8))
    shape = [0, 2, 4, 6, 7, 9, 11, 14][:voices]
    if rng.random() < 0.3:  # a close cluster inside the chord
        shape = sorted(set(shape[:voices - 1] + [shape[1] + 1]))
    upper = sorted({harmony.pitch(degree + s, top_centre - 7) for s in shape})
    for i, p in enumerate(upper):
        pitches.append((p, "top" if i == len(upper) - 1 else "inner"))
    return sorted(set(pitches))


# A chord tone this many semitones above another lies on one of its strong partials (octave,
# twelfth, two octaves).
_PARTIAL_INTERVALS = (12, 19, 24)


def _without_soft_doublings(pitches, velocities):
    """Velocities with every chord tone that lies on a strong partial of a lower tone raised to
    that tone's velocity: soft doublings teach that weak energy an octave or a twelfth above a
    key is a key, which is what a piano the training never hears then makes up."""
    velocities = list(velocities)
    for i, p in enumerate(pitches):
        for j, q in enumerate(pitches[:i]):
            if p - q in _PARTIAL_INTERVALS:
                velocities[i] = max(velocities[i], velocities[j])
    return velocities


def generate_focus(seed, duration=40.0, soft_doublings=True):
    """A piece aimed at the notes a piano the training never hears loses: dense chords of five
    to nine keys over both hands, low basses, velocities from ppp to fff within one chord and
    over the piece, and the sustain pedal held through two to four changes of harmony, so that
    new chords are struck into the ringing of the old ones. Melodies, arpeggios and repeated
    notes from the other styles come in between and over the chords. Without soft_doublings, no
    chord tone an octave, a twelfth or two octaves above another is softer than it."""
    rng = np.random.default_rng([seed, 0xF0C5])
    writer = _Writer(rng)
    pedal = []
    t = float(rng.uniform(0.0, 1.0))
    music_end = duration - 1.5
    while t < music_end:
        length = min(float(rng.uniform(3.0, 9.0)), music_end - t)
        tempo = float(np.exp(rng.uniform(np.log(50), np.log(180))))
        beat = 60.0 / tempo
        level = float(rng.uniform(18, 122))
        harmony = _Harmony(rng)
        top_centre = int(np.clip(round(rng.normal(70, 10)), 55, HIGHEST_PITCH - 8))
        step = beat * float(rng.choice([0.5, 1, 1, 2, 2, 4]))
        held = int(rng.integers(2, 5)) if rng.random() < 0.6 else 0  # chords per pedal
        legato = rng.uniform(0.4, 1.0)
        chord_times = []
        c = t
        while c < t + length:
            degree = int(rng.integers(-2, 7))
            accent = rng.normal(0, 10) if rng.random() < 0.3 else 0.0
            rolled = rng.random() < 0.2
            chord, offs, velocities = _focus_chord(harmony, rng, degree, top_centre), [], []
            for i, (p, role) in enumerate(chord):
                offs.append(i * rng.uniform(0.008, 0.03) if rolled else abs(rng.normal(0, 0.005)))
                velocities.append(_voiced_velocity(rng, level + accent, role))
            if not soft_doublings:
                velocities = _without_soft_doublings([p for p, _ in chord], velocities)
            for (p, _), off, velocity in zip(chord, offs, velocities):
                writer.add(c + off, step * legato, p, velocity)
            chord_times.append(c)
            c += step
        if held:
            for k in range(0, len(chord_times), held):
                down = chord_times[k] + 0.03
                up = chord_times[k + held] - 0.02 if k + held < len(chord_times) else t + length
                pedal += [(down, True), (max(up, down + 0.05), False)]
        if rng.random() < 0.6:  # another texture over or under the chords
            style = str(rng.choice(["melody", "arpeggio", "repeated", "dense", "scale"]))
            _segment(writer, rng, t, length, tempo, level + rng.normal(0, 15), style)
        t += length + (float(rng.uniform(0.1, 1.0)) if rng.random() < 0.2 else 0.0)
    return _finish_piece(writer, pedal, music_end, duration)


# The note finder keeps one note per key within 0.13 s and puts onsets on a 40 ms grid, so a key
# struck again sooner than this could not be found twice: the generator leaves such repeats out,
# otherwise measurements count notes no output can hold.
MIN_REPEAT_S = 0.17


def _separate_repeats(notes):
    """Drops a note that starts less than MIN_REPEAT_S after the last kept note of its pitch, and
    ends a note before the next note of its pitch starts, so every onset is heard."""
    keep = np.ones(len(notes), dtype=bool)
    last = {}
    for i, (onset, _, pitch, _) in enumerate(notes):
        j = last.get(pitch)
        if j is not None:
            if onset - notes[j, 0] < MIN_REPEAT_S:
                keep[i] = False
                continue
            notes[j, 1] = min(notes[j, 1], onset - 1.0 / TICKS_PER_SECOND * 10)
        last[pitch] = i
    return notes[keep]


if __name__ == "__main__":
    import argparse

    parser = argparse.ArgumentParser(description="Writes the piece of a seed as a MIDI file.")
    parser.add_argument("seed", type=int)
    parser.add_argument("out")
    parser.add_argument("--duration", type=float, default=40.0)
    parser.add_argument("--program", type=int, default=0)
    args = parser.parse_args()
    piece = generate(args.seed, args.duration)
    piece.write_midi(args.out, args.program)
    print(f"{len(piece.notes)} notes, {args.duration} s")
