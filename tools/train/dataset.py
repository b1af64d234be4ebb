"""The dataset cache: rendered pieces turned into main spectrograms and onset labels.

A cache folder (never inside the repository's tracked files) holds, per seed S:
    S.spectrogram.npy  float32 (352, T): the main spectrogram as a note-finding job computes it
                       (written by ivorycanvas-features on the whole rendered track)
    S.notes.npy        float64 (N, 4): onset_s, offset_s, midi_pitch, velocity from the MIDI
and manifest.json listing the seeds and how they were made.

Windows are cut as the note finder cuts them: 352 bins by 720 frames starting at frame s, zero
where s + column lies outside the spectrogram. The program's windows start at -84 and then every
552 frames; training draws the first window, the program's last window and windows at random
offsets in between. Label cell (key k, column j) of a window starting at s is 1 when an onset of
key k falls on a frame s + 84 + 4j .. s + 87 + 4j; an onset at t seconds lies on frame
round(t / 0.01).
"""

import json
import os
import subprocess
import tempfile
from multiprocessing import Pool

import numpy as np

import midigen
import misskinds
import render

BINS = 352
BINS_PER_SEMITONE = 4
WINDOW = 720
KEYS = 88
STEPS = 138
CONTEXT = 84      # frames before the first output column
HOP = 552         # frames between the program's windows
FRAME_S = 0.01    # main spectrogram frame step
LOWEST_PITCH = 21


def window_starts(frames):
    """Start frames of the note finder's windows over a spectrogram of frames columns."""
    starts = [-CONTEXT]
    while starts[-1] + HOP < frames:
        starts.append(starts[-1] + HOP)
    return starts


def onset_frames(notes):
    """(frame, key) int arrays of the onsets of a notes array."""
    frames = np.floor(notes[:, 0] / FRAME_S + 0.5).astype(np.int64)
    keys = notes[:, 2].astype(np.int64) - LOWEST_PITCH
    return frames, keys


def cut_window(spectrogram, start):
    """(352, 720) float32 window of spectrogram starting at frame start, zero outside it."""
    out = np.zeros((BINS, WINDOW), dtype=np.float32)
    frames = spectrogram.shape[1]
    lo, hi = max(start, 0), min(start + WINDOW, frames)
    if hi > lo:
        out[:, lo - start:hi - start] = spectrogram[:, lo:hi]
    return out


def window_labels(frames, keys, start):
    """(88, 138) float32 onset labels of the window starting at frame start."""
    out = np.zeros((KEYS, STEPS), dtype=np.float32)
    rel = frames - start - CONTEXT
    inside = (rel >= 0) & (rel < 4 * STEPS)
    out[keys[inside], rel[inside] // 4] = 1.0
    return out


# Keys above a struck key where its partials lie (octave, twelfth, two octaves): most false notes
# through a piano training never hears are there.
PARTIAL_INTERVALS = (12, 19, 24)


def _step_beside(struck):
    """(B, 88, 138) the cells one step before or after a struck cell of the same key."""
    beside = np.zeros_like(struck)
    beside[:, :, 1:] |= struck[:, :, :-1]
    beside[:, :, :-1] |= struck[:, :, 1:]
    return beside


def partial_cell_weights(labels, weight):
    """(B, 88, 138) loss weights: weight on the cells that lie a partial interval above an onset
    of the same or a neighbouring step and have no onset of their own key within a step, 1
    elsewhere."""
    struck = labels > 0
    spread = struck | _step_beside(struck)
    above = np.zeros_like(struck)
    for interval in PARTIAL_INTERVALS:
        above[:, interval:, :] |= spread[:, :-interval, :]
    return np.where(above & ~spread, np.float32(weight), np.float32(1.0))


def neighbour_cell_weights(labels, weight):
    """(B, 88, 138) loss weights: weight on the cells one step before or after an onset of the
    same key that have no onset of their own, 1 elsewhere. The note finder keeps one note per key
    within 0.13 s and matches onsets within 50 ms, so a score there beside the onset's own cell
    costs nothing; weighing it fully teaches the network to split an onset it cannot place
    within a step between the two cells, where neither may reach the note score."""
    struck = labels > 0
    return np.where(_step_beside(struck) & ~struck, np.float32(weight), np.float32(1.0))


class Track:
    def __init__(self, folder, seed, mmap=False):
        self.seed = seed
        self.spectrogram = np.load(os.path.join(folder, f"{seed}.spectrogram.npy"),
                                   mmap_mode="r" if mmap else None)
        self.notes = np.load(os.path.join(folder, f"{seed}.notes.npy"))
        self.frames, self.keys = onset_frames(self.notes)
        kinds = misskinds.masks(self.notes)
        self.missed = kinds["below C3"] | kinds["velocity < 50"] | kinds["in chords of 3+"]

    def random_start(self, rng):
        """A window start: the first window, the program's last window, or anywhere between."""
        frames = self.spectrogram.shape[1]
        r = rng.random()
        if r < 0.15:
            return -CONTEXT
        if r < 0.3:
            return window_starts(frames)[-1]
        return int(rng.integers(-CONTEXT, max(frames - CONTEXT - 4, -CONTEXT + 1)))


def load_tracks(folder, seeds, mmap=False):
    return [Track(folder, s, mmap) for s in seeds]


def read_manifest(folder):
    with open(os.path.join(folder, "manifest.json")) as f:
        return json.load(f)


def random_row_gains(rng):
    """Gains of a random smooth equaliser over the 352 rows (low to high pitch): a tilt of up to
    12 dB from the lowest to the highest key and one broad bump or dip of up to 8 dB. The network
    normalises each window, so the overall level does not matter."""
    x = np.linspace(0.0, 1.0, BINS)
    tilt = rng.uniform(-12.0, 12.0)
    centre, width, bump = rng.uniform(0.0, 1.0), rng.uniform(0.08, 0.35), rng.uniform(-8.0, 8.0)
    db = tilt * (x - 0.5) + bump * np.exp(-0.5 * ((x - centre) / width) ** 2)
    return (10.0 ** (db / 20.0)).astype(np.float32)


def add_partials(window, rng, two_octaves=False, scale=1.0):
    """The window as a piano with stronger upper partials would sound: copies raised by an
    octave and by an octave and a fifth (the second and third partials), and with `two_octaves`
    by two octaves (the fourth), added at random gains. Pianos differ most in these; the network
    learns that a strong partial above a struck key is not a key of its own. `scale` multiplies
    the highest gains, for pianos whose partials outsing their fundamentals."""
    out = window.copy()
    reach = ((12, 0.6), (19, 0.4)) + (((24, 0.35),) if two_octaves else ())
    for semitones, top in reach:
        shift = semitones * BINS_PER_SEMITONE
        out[shift:] += rng.uniform(0.0, top * scale) * window[:-shift]
    return out


ROWS_PER_OCTAVE = 12 * BINS_PER_SEMITONE
A0_ROW = 2        # the row of A0 (27.5 Hz); key k is centred on row 4k + 2
STRETCHED_PARTIALS = np.arange(2, 9)
STRETCHED_TOPS = np.array([0.6, 0.4, 0.35, 0.3, 0.25, 0.2, 0.15], dtype=np.float32)


def partial_rows(rows, n, b):
    """Fractional rows where partial n of a tone at `rows` lies on a string of inharmonicity b:
    frequency n f0 sqrt(1 + b n^2), on the spectrogram's 48 rows an octave."""
    return rows + ROWS_PER_OCTAVE * (np.log2(n) + 0.5 * np.log2(1.0 + b * n * n))


def key_ages(frames, keys, start, lead=3):
    """(88, 720) frames since the latest onset of each key at each column of the window starting
    at start (inf before a key's first onset). Onsets count from `lead` frames early, as the
    spectrogram rises a little before the labelled frame."""
    ages = np.full((KEYS, WINDOW), np.inf, dtype=np.float32)
    columns = start + np.arange(WINDOW)
    for key in np.unique(keys):
        struck = np.sort(frames[keys == key]) - lead
        i = np.searchsorted(struck, columns, side="right") - 1
        held = i >= 0
        ages[key, held] = columns[held] - struck[i[held]]
    return ages


def stretch_partials(window, b_rows, gains, decay_db_s=None, ages=None):
    """The window with a copy of every row added at its stretched partials: for partial n
    (STRETCHED_PARTIALS) the copy of row r, times gains[n - 2][r], lands on row
    partial_rows(r, n, b_rows[r]) shared linearly between the two rows around it, so that a
    string's upper partials fall between the harmonic positions. With `ages` (key_ages) the copy
    of partial n also dies away after the key's onset by decay_db_s[n - 2] dB a second more
    than the row itself. Copies above the highest row are dropped."""
    out = window.copy()
    rows = np.arange(BINS)
    row_keys = np.clip(np.rint((rows - A0_ROW) / BINS_PER_SEMITONE).astype(np.int64), 0, KEYS - 1)
    for i, n in enumerate(STRETCHED_PARTIALS):
        target = partial_rows(rows.astype(np.float64), n, b_rows)
        inside = target < BINS - 1
        if not inside.any():
            continue
        source = window[inside] * gains[i][inside, None]
        if ages is not None and decay_db_s[i] > 0:
            ages_rows = ages[row_keys[inside]]
            source = source * (10.0 ** (-decay_db_s[i] * FRAME_S / 20.0 * ages_rows))
        low = np.floor(target[inside]).astype(np.int64)
        weight = (target[inside] - low).astype(np.float32)[:, None]
        # target rises with the row, so rows sharing a lower neighbour are next to each other
        rows_to, first = np.unique(low, return_index=True)
        out[rows_to] += np.add.reduceat(source * (1.0 - weight), first, axis=0)
        out[rows_to + 1] += np.add.reduceat(source * weight, first, axis=0)
    return out


def random_inharmonicity(rng):
    """Inharmonicity B of each of the 352 rows for a random piano: B at C4 from 1.5e-4 (a long
    grand) to 1.5e-3 (a small upright), rising by 2 to 2.8 times an octave towards the treble,
    falling slowly below C4 to a break between E2 and C3 and rising again in the wound bass
    strings."""
    key = (np.arange(BINS) - A0_ROW) / BINS_PER_SEMITONE
    c4, bass_break = 39.0, rng.uniform(19.0, 27.0)
    log_b = np.log10(rng.uniform(1.5e-4, 1.5e-3)) + np.where(
        key >= c4, rng.uniform(0.3, 0.45) * (key - c4) / 12,
        rng.uniform(-0.2, 0.0) * (c4 - key) / 12)
    log_b_break = log_b[int(np.rint(bass_break * BINS_PER_SEMITONE)) + A0_ROW]
    log_b = np.where(key < bass_break,
                     log_b_break + rng.uniform(0.1, 0.35) * (bass_break - key) / 12, log_b)
    return np.clip(10.0 ** log_b, 2e-5, 5e-2)


def add_stretched_partials(window, ages, rng):
    """The window as a piano with stretched, decaying upper partials would sound (partials 2
    to 8 through stretch_partials): per window a random inharmonicity over the keyboard, gains
    up to STRETCHED_TOPS tilted by up to 6 dB from the low to the high keys, and decay rates
    growing with the partial number (1 to 8 dB a second more for each partial above the
    fundamental). The soundfonts' samples are of two pianos only; other pianos put their
    partials elsewhere and let them ring for other times, and the network learns that a partial
    between or on the harmonic positions above a key is not a key of its own."""
    x = np.linspace(-0.5, 0.5, BINS)
    tilt = 10.0 ** (rng.uniform(-6.0, 6.0) * x / 20.0)
    gains = (rng.uniform(0.0, 1.0, len(STRETCHED_PARTIALS)) * STRETCHED_TOPS)[:, None] * tilt
    decay = rng.uniform(1.0, 8.0) * (STRETCHED_PARTIALS - 1)
    return stretch_partials(window, random_inharmonicity(rng), gains.astype(np.float32), decay,
                            ages)


def random_low_cut_gains(rng):
    """Gains of a second-order low cut over the 352 rows: the cut at a key from A1 to C4, 12 dB
    an octave below it, at most 30 dB down. Small pianos, far or cheap microphones and rooms
    without bass give the low keys weak fundamentals, which a network that learnt them from the
    fundamental then misses."""
    cut_row = rng.uniform(12, 39) * BINS_PER_SEMITONE
    ratio = 2.0 ** ((np.arange(BINS) - cut_row) / (12 * BINS_PER_SEMITONE))  # f / f_cut
    gain = ratio ** 2 / np.sqrt(1 + ratio ** 4)
    return np.maximum(gain, 10 ** (-30 / 20)).astype(np.float32)


def random_bass_cut_gains(rng, highest=39):
    """Gains of a steep cut below a key from C1 (33 Hz) to key `highest` counted from A0 (39 is
    C4, 262 Hz), 12 to 24 dB an octave, down to a floor 40 to 60 dB below. The lowest strings
    radiate their fundamentals weakly, and the small speakers, phones and laptop microphones that
    many recordings pass through take away everything below 100 to 250 Hz: a low key is then
    heard from its upper partials alone, whose spacing still tells it from the key an octave or a
    twelfth up."""
    cut_row = rng.uniform(3, highest) * BINS_PER_SEMITONE
    order = rng.uniform(2, 4)
    floor = 10 ** (-rng.uniform(40, 60) / 20)
    ratio = 2.0 ** ((np.arange(BINS) - cut_row) / (12 * BINS_PER_SEMITONE))
    gain = ratio ** order / np.sqrt(1 + ratio ** (2 * order))
    return np.maximum(gain, floor).astype(np.float32)


def random_column_gains(rng):
    """Gains of a level that changes within a window (720 columns): a turn every 0.8 to 3 s to a
    random level within 18 dB, joined by raised-cosine steps, so that soft passages next to loud
    ones are heard at more balances than the pieces have."""
    turn = rng.uniform(80, 300)
    points = rng.uniform(-9.0, 9.0, int(WINDOW / turn) + 2)
    position = np.arange(WINDOW) / turn
    i = position.astype(np.int64)
    w = 0.5 - 0.5 * np.cos(np.pi * (position - i))
    db = points[i] * (1 - w) + points[i + 1] * w
    return (10.0 ** (db / 20.0)).astype(np.float32)


def batch(tracks, rng, size, equalise=0.0, partials=0.0, level_changes=0.0,
          two_octave_partials=False, low_cut=0.0, partials_scale=1.0, stretched_partials=0.0,
          with_missed=False, bass_cut=0.0, bass_cut_highest=39):
    """(windows (size, 352, 720), labels (size, 88, 138)) float32 arrays drawn at random. With
    probability `equalise` a window is heard through a random equaliser (the amplitudes are
    linear in the audio, so this is what the spectrogram of equalised audio would be), with
    probability `partials` through `add_partials`, so that training hears more piano timbres
    than its soundfonts have, and with probability `level_changes` with its level moving
    (`random_column_gains`), with probability `low_cut` through `random_low_cut_gains`, with
    probability `stretched_partials` through `add_stretched_partials`, and with probability
    `bass_cut` through `random_bass_cut_gains` (its corner up to key `bass_cut_highest`). With
    with_missed a third array (size, 88, 138) marks the onsets of the kinds most often missed
    (below C3, velocity below 50, in chords of 3+)."""
    windows = np.empty((size, BINS, WINDOW), dtype=np.float32)
    labels = np.empty((size, KEYS, STEPS), dtype=np.float32)
    missed = np.zeros((size, KEYS, STEPS), dtype=np.float32)
    for i in range(size):
        track = tracks[int(rng.integers(len(tracks)))]
        start = track.random_start(rng)
        windows[i] = cut_window(track.spectrogram, start)
        if equalise > 0 and rng.random() < equalise:
            windows[i] *= random_row_gains(rng)[:, None]
        if partials > 0 and rng.random() < partials:
            windows[i] = add_partials(windows[i], rng, two_octave_partials, partials_scale)
        if stretched_partials > 0 and rng.random() < stretched_partials:
            ages = key_ages(track.frames, track.keys, start)
            windows[i] = add_stretched_partials(windows[i], ages, rng)
        if level_changes > 0 and rng.random() < level_changes:
            windows[i] *= random_column_gains(rng)[None, :]
        if low_cut > 0 and rng.random() < low_cut:
            windows[i] *= random_low_cut_gains(rng)[:, None]
        if bass_cut > 0 and rng.random() < bass_cut:
            windows[i] *= random_bass_cut_gains(rng, bass_cut_highest)[:, None]
        labels[i] = window_labels(track.frames, track.keys, start)
        if with_missed:
            hard = track.missed
            missed[i] = window_labels(track.frames[hard], track.keys[hard], start)
    return (windows, labels, missed) if with_missed else (windows, labels)


# --- building the cache -----------------------------------------------------------------------

def _make_one(job):
    seed, folder, duration, features_tool = job
    spectrogram_path = os.path.join(folder, f"{seed}.spectrogram.npy")
    notes_path = os.path.join(folder, f"{seed}.notes.npy")
    if os.path.exists(spectrogram_path) and os.path.exists(notes_path):
        return seed, None
    with tempfile.TemporaryDirectory(prefix="ivc-track-") as tmp:
        wav = os.path.join(tmp, "track.wav")
        piece, settings = render.render(seed, wav, duration)
        prefix = os.path.join(tmp, "track")
        subprocess.run([features_tool, "--threads", "1", wav, prefix], check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        spectrogram = np.load(prefix + ".spectrogram.npy")
        if spectrogram.shape[0] != BINS:
            raise RuntimeError(f"seed {seed}: spectrogram has {spectrogram.shape[0]} bins")
        np.save(spectrogram_path + ".tmp.npy", spectrogram)
        os.replace(spectrogram_path + ".tmp.npy", spectrogram_path)
        np.save(notes_path + ".tmp.npy", piece.notes)
        os.replace(notes_path + ".tmp.npy", notes_path)
    return seed, settings


def build(folder, train_seeds, held_out_seeds, duration, features_tool, processes):
    """Renders and analyses every seed not yet in folder; writes manifest.json."""
    bad = [s for s in train_seeds if s >= midigen.HELD_OUT_SEED_START]
    bad += [s for s in held_out_seeds if s < midigen.HELD_OUT_SEED_START]
    if bad:
        raise ValueError(f"seeds on the wrong side of {midigen.HELD_OUT_SEED_START}: {bad[:5]}")
    os.makedirs(folder, exist_ok=True)
    jobs = [(s, folder, duration, features_tool) for s in list(train_seeds) + list(held_out_seeds)]
    with Pool(processes) as pool:
        for done, _ in enumerate(pool.imap_unordered(_make_one, jobs, chunksize=1), 1):
            if done % 50 == 0 or done == len(jobs):
                print(f"{done}/{len(jobs)} tracks", flush=True)
    manifest = {
        "train_seeds": list(map(int, train_seeds)),
        "held_out_seeds": list(map(int, held_out_seeds)),
        "duration_s": duration,
        "soundfonts": render.SOUNDFONTS,
        "programs": render.PROGRAMS,
    }
    with open(os.path.join(folder, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1)
    return manifest
