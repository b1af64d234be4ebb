"""Beat and downbeat figures of activations against a clip's exact beats.

Beats are taken from the activations by a peak picker that stands in for the program's bar
tracker when that is not at hand: a frame is a beat when its beat + downbeat activation is the
largest within +-PEAK_RADIUS frames (half the shortest beat period the tracker knows) and at
least THRESHOLD (the activation below which the tracker leaves leading and trailing frames
undecoded); it is a downbeat when its downbeat activation exceeds its beat activation.

F-measures are those of mir_eval with a 70 ms window, over all beats of the clip.
"""

import warnings

import mir_eval
import numpy as np

FRAME_S = 0.01
PEAK_RADIUS = 14
THRESHOLD = 0.05
WINDOW_S = 0.07


def pick_beats(activations, threshold=THRESHOLD):
    """(N, 2) time_s and 1 for downbeats, 2 for other beats, from (T, 2) beat / downbeat
    activations."""
    a = np.asarray(activations, dtype=np.float64)
    total = a[:, 0] + a[:, 1]
    frames = len(total)
    padded = np.concatenate([np.full(PEAK_RADIUS, -1.0), total, np.full(PEAK_RADIUS, -1.0)])
    windows = np.lib.stride_tricks.sliding_window_view(padded, 2 * PEAK_RADIUS + 1)
    peak = (total >= windows.max(axis=1)) & (total >= threshold)
    idx = np.flatnonzero(peak)
    # Plateaus: keep the first frame of equal neighbours.
    if len(idx):
        idx = idx[np.concatenate([[True], np.diff(idx) > PEAK_RADIUS])]
    numbers = np.where(a[idx, 1] > a[idx, 0], 1, 2)
    return np.stack([idx * FRAME_S, numbers], axis=1) if frames else np.zeros((0, 2))


def f_measures(reference, estimated):
    """(beat F, downbeat F) of estimated against reference beats, both (N, 2) with number 1 for
    downbeats."""
    warnings.filterwarnings("ignore", message=".*beats are empty", module="mir_eval")
    ref = np.asarray(reference, dtype=np.float64).reshape(-1, 2)
    est = np.asarray(estimated, dtype=np.float64).reshape(-1, 2)
    beat_f = mir_eval.beat.f_measure(ref[:, 0], est[:, 0], f_measure_threshold=WINDOW_S)
    down_f = mir_eval.beat.f_measure(ref[ref[:, 1] == 1, 0], est[est[:, 1] == 1, 0],
                                     f_measure_threshold=WINDOW_S)
    return float(beat_f), float(down_f)
