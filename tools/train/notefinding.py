"""Notes from network scores the way the program's note finder makes them, and their onset F1.

Windows start at -84 and then every 552 frames; output column j of a window starting at s is
frame s + 86 + 4j (columns before frame 0 are skipped, from the last frame on they end the
window); a window whose spectrogram peaks below 10 is silent and gives nothing. Every score of
at least 0.02 is a candidate; of two candidates of one key at most
0.13 s apart the lower-scoring one goes (in the note finder's order); the candidates scoring at
least 0.5 are the notes.
"""

import bisect

import mir_eval
import numpy as np
import torch

import dataset

CANDIDATE_SCORE = 0.02
# A window whose spectrogram peaks below this (in 16-bit sample units) gives no candidates: the
# network would lift its dither or noise floor into notes.
SILENT_WINDOW_PEAK = 10.0
NOTE_SCORE = 0.5
DUPLICATE_S = 0.13
ONSET_TOLERANCE_S = 0.05


def scores(model, spectrogram, batch=8):
    """[(start frame, (88, 138) float32 scores)] of every note-finder window of a spectrogram
    that is not silent."""
    starts = [s for s in dataset.window_starts(spectrogram.shape[1])
              if dataset.cut_window(spectrogram, s).max() >= SILENT_WINDOW_PEAK]
    out = []
    model.eval()
    with torch.no_grad():
        for i in range(0, len(starts), batch):
            chunk = starts[i:i + batch]
            windows = np.stack([dataset.cut_window(spectrogram, s) for s in chunk])
            windows = torch.from_numpy(windows).unsqueeze(1).contiguous(
                memory_format=torch.channels_last)
            result = model(windows).numpy()
            out += list(zip(chunk, result))
    return out


def candidates(window_scores, frames):
    """{key: [(time_s, score)] in time order} of the candidates of a track of frames columns."""
    by_key = {}
    for start, values in window_scores:
        for j in range(values.shape[1]):
            frame = start + 86 + 4 * j
            if frame < 0:
                continue
            if frame >= frames:
                break
            for key in np.nonzero(values[:, j].astype(np.float64) >= CANDIDATE_SCORE)[0]:
                by_key.setdefault(int(key), []).append((frame * dataset.FRAME_S,
                                                        float(values[key, j])))
    for key in by_key:
        by_key[key].sort()
    return by_key


def remove_near_duplicates(group):
    """The note finder's removal on one key's candidates [(time_s, score)] in time order."""
    times = [t for t, _ in group]
    values = [s for _, s in group]
    i = 0
    while i < len(times):
        # first other candidate, from the group's start, within the duplicate distance
        j = bisect.bisect_left(times, times[i] - DUPLICATE_S - 1e-9)
        if j == i:
            j = i + 1
        if j < len(times) and j != i and abs(times[i] - times[j]) <= DUPLICATE_S + 1e-9:
            if values[i] >= values[j]:
                del times[j], values[j]
                i += 0 if j < i else 1
            else:
                del times[i], values[i]
            continue
        i += 1
    return list(zip(times, values))


def notes_from_scores(window_scores, frames):
    """(onset_s, midi_pitch) arrays of the notes the note finder would keep."""
    onsets, pitches = [], []
    for key, group in candidates(window_scores, frames).items():
        for time, score in remove_near_duplicates(group):
            if score >= NOTE_SCORE:
                onsets.append(time)
                pitches.append(key + dataset.LOWEST_PITCH)
    order = np.argsort(onsets, kind="stable")
    return np.asarray(onsets)[order], np.asarray(pitches, dtype=np.int64)[order]


def match_count(ref_onsets, ref_pitches, est_onsets, est_pitches):
    """Notes matched by onset (within 50 ms) and pitch, offsets ignored."""
    return len(matched_reference(ref_onsets, ref_pitches, est_onsets, est_pitches))


def matched_reference(ref_onsets, ref_pitches, est_onsets, est_pitches):
    """Indices of the reference notes matched one-to-one by onset (within 50 ms) and pitch."""
    if len(ref_onsets) == 0 or len(est_onsets) == 0:
        return []
    ref = np.stack([ref_onsets, ref_onsets + 0.1], axis=1)
    est = np.stack([est_onsets, est_onsets + 0.1], axis=1)
    matches = mir_eval.transcription.match_notes(
        ref, mir_eval.util.midi_to_hz(np.asarray(ref_pitches, dtype=float)),
        est, mir_eval.util.midi_to_hz(np.asarray(est_pitches, dtype=float)),
        onset_tolerance=ONSET_TOLERANCE_S, offset_ratio=None)
    return [r for r, _ in matches]


def prf(matched, reference, estimated):
    precision = matched / estimated if estimated else 0.0
    recall = matched / reference if reference else 0.0
    f1 = 2 * precision * recall / (precision + recall) if precision + recall else 0.0
    return precision, recall, f1


def evaluate(model, tracks, recalls=None, counts=None):
    """Overall (precision, recall, f1) and per-track f1 of the model on tracks; the found notes
    per kind are added to recalls (a misskinds.Recalls) when given, and each track's (matched,
    reference, estimated) counts to the list counts."""
    totals = [0, 0, 0]
    per_track = []
    for track in tracks:
        spectrogram = np.asarray(track.spectrogram)
        est_onsets, est_pitches = notes_from_scores(scores(model, spectrogram),
                                                    spectrogram.shape[1])
        ref_onsets, ref_pitches = track.notes[:, 0], track.notes[:, 2].astype(np.int64)
        found = matched_reference(ref_onsets, ref_pitches, est_onsets, est_pitches)
        if recalls is not None:
            recalls.add(track.notes, found)
        track_counts = (len(found), len(ref_onsets), len(est_onsets))
        if counts is not None:
            counts.append(track_counts)
        totals = [a + b for a, b in zip(totals, track_counts)]
        per_track.append((track.seed, prf(*track_counts)[2]))
    return prf(*totals), per_track
