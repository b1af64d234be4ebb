"""Kinds of notes that transcription misses most, for recall per kind.

A note belongs to one register (below C3, C3 to C6, above C6), one velocity band (below 50,
50 to 90, above 90) and, when at least two other notes start within CHORD_S of it, to the chord
notes. Pure numpy, so the benches can use it without the training's packages.
"""

import numpy as np

C3, C6 = 48, 84
CHORD_S = 0.05  # struck together: within the onset tolerance of the measurements

KINDS = ["below C3", "C3 to C6", "above C6", "velocity < 50", "velocity 50-90",
         "velocity > 90", "in chords of 3+"]


def masks(notes):
    """{kind: bool (N,)} of a notes array (onset_s, offset_s, midi_pitch, velocity)."""
    notes = np.asarray(notes, dtype=np.float64).reshape(-1, 4)
    onsets, pitch, velocity = notes[:, 0], notes[:, 2], notes[:, 3]
    order = np.sort(onsets)
    together = (np.searchsorted(order, onsets + CHORD_S, side="right")
                - np.searchsorted(order, onsets - CHORD_S, side="left") - 1)
    return dict(zip(KINDS, [
        pitch < C3, (pitch >= C3) & (pitch <= C6), pitch > C6,
        velocity < 50, (velocity >= 50) & (velocity <= 90), velocity > 90,
        together >= 2]))


class Recalls:
    """Found and total notes per kind, summed over tracks."""

    def __init__(self):
        self.found = dict.fromkeys(KINDS, 0)
        self.total = dict.fromkeys(KINDS, 0)

    def add(self, notes, matched):
        """notes: the reference notes of a track; matched: indices of those that were found."""
        hit = np.zeros(len(notes), dtype=bool)
        hit[np.asarray(matched, dtype=np.int64)] = True
        for kind, mask in masks(notes).items():
            self.found[kind] += int(np.sum(hit & mask))
            self.total[kind] += int(np.sum(mask))

    def recall(self, kind):
        """Recall of a kind, or None when no note was of that kind."""
        return self.found[kind] / self.total[kind] if self.total[kind] else None

    def summary(self):
        """One line: every kind with its recall."""
        return ", ".join(f"{kind} {'-' if self.recall(kind) is None else f'{self.recall(kind):.3f}'}"
                         for kind in KINDS)
