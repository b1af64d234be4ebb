"""Beat training data: the arrangements' beat grids, determinism and the per-frame targets."""

import multiprocessing
import os
import sys
import tempfile
import unittest

import mido
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "train"))
import beats_arrange  # noqa: E402
import beats_data  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "analysis"))
import beat_features_reference  # noqa: E402

import beats_train  # noqa: E402  (puts tools/nn on the path itself)


def _save_normalisation(args):
    path, k = args
    for _ in range(20):
        beats_train.save_normalisation(path, np.full(4, k), np.ones(4))
    return k


class ArrangementTest(unittest.TestCase):
    def test_beat_grids_are_in_the_trackers_range_and_numbered_by_bar(self):
        meters, pickups, drums = set(), 0, 0
        for seed in range(60):
            a = beats_arrange.generate(seed, 30.0)
            times, numbers = a.beats[:, 0], a.beats[:, 1].astype(int)
            periods = np.diff(times) / 0.01
            self.assertTrue(np.all(periods >= 28) and np.all(periods <= 109), (seed, periods))
            # Numbers count 1 .. meter and wrap; the last beat is the closing downbeat.
            self.assertTrue(np.all(numbers[1:] == numbers[:-1] % a.meter + 1), seed)
            self.assertEqual(numbers[-1], 1)
            self.assertLessEqual(times[-1] + 1.0, a.duration + 1e-9)
            # The grid is where the MIDI file puts it: whole ticks.
            np.testing.assert_allclose(times * 960, np.round(times * 960), atol=1e-6)
            # Some note starts on the first annotated beat: the music begins with the grid.
            self.assertTrue(np.any(np.abs(a.notes[:, 2] - times[0]) < 0.05), seed)
            meters.add(a.meter)
            pickups += numbers[0] != 1
            drums += beats_arrange.DRUMS in a.programs
        self.assertEqual(meters, {3, 4})
        self.assertGreater(pickups, 5)
        self.assertTrue(10 < drums < 50, drums)

    def test_a_seed_gives_the_same_midi_file(self):
        with tempfile.TemporaryDirectory() as tmp:
            paths = [os.path.join(tmp, f"{k}.mid") for k in range(3)]
            beats_arrange.generate(17).write_midi(paths[0])
            beats_arrange.generate(17).write_midi(paths[1])
            beats_arrange.generate(18).write_midi(paths[2])
            data = []
            for path in paths:
                with open(path, "rb") as f:
                    data.append(f.read())
        self.assertEqual(data[0], data[1])
        self.assertNotEqual(data[0], data[2])

    def test_training_and_held_out_seeds_stay_apart(self):
        with self.assertRaises(SystemExit):
            beats_data.build("/nonexistent", [beats_arrange.HELD_OUT_SEED_START], [], 6, "x", 1)
        with self.assertRaises(SystemExit):
            beats_data.build("/nonexistent", [1], [5], 6, "x", 1)

    def test_slow_and_fast_seeds_are_those_whose_arrangement_starts_so(self):
        slow = beats_data.seeds_slower_than(range(40), 30.0, 80.0)
        fast = beats_data.seeds_faster_than(range(40), 30.0, 130.0)
        self.assertTrue(0 < len(slow) < 40 and 0 < len(fast) < 40)
        for seed in range(40):
            bpm = beats_arrange.generate(seed, 30.0).info["bpm"]
            self.assertEqual(seed in slow, bpm < 80.0, (seed, bpm))
            self.assertEqual(seed in fast, bpm >= 130.0, (seed, bpm))

    def test_seeds_where_selects_by_arrangement_info(self):
        infos = {s: beats_arrange.generate(s, 30.0).info for s in range(60)}
        half = beats_data.seeds_where(range(60), 30.0, ["half_bar_chords=true"])
        self.assertTrue(0 < len(half) < 30)
        self.assertEqual(half, [s for s in range(60) if infos[s]["half_bar_chords"]])
        self.assertTrue(all(infos[s]["meter"] == 4 for s in half))  # chords change on beat 3
        both = beats_data.seeds_where(range(60), 30.0, ["texture=piano", "meter=3"])
        self.assertEqual(both, [s for s in range(60)
                                if infos[s]["texture"] == "piano" and infos[s]["meter"] == 3])
        for bad in (["tempo=90"], ["meter"]):
            with self.assertRaises(SystemExit):
                beats_data.seeds_where(range(3), 30.0, bad)

    def test_half_bar_chords_change_on_the_bar_line_as_well_as_on_beat_3(self):
        checked = 0
        for seed in beats_data.seeds_where(range(300), 30.0, ["half_bar_chords=true"]):
            a = beats_arrange.generate(seed, 30.0)
            pad = a.notes[a.notes[:, 0] == 2]  # whole and half-bar chords, not jittered
            if not len(pad):
                continue
            checked += 1
            chords = {}
            for onset, pitch in pad[:, [2, 4]]:
                chords.setdefault(round(onset, 3), set()).add(int(pitch))
            bar_lines = [round(t, 3) for t, n in a.beats if n == 1]
            halves = [round(t, 3) for t, n in a.beats
                      if n == 3 and t > bar_lines[0]]  # not a pickup's beat 3
            for start, half, following in zip(bar_lines, halves, bar_lines[1:-1]):
                self.assertNotEqual(chords[start], chords[half], (seed, start))
                self.assertNotEqual(chords[half], chords[following], (seed, following))
        self.assertGreater(checked, 3)

    def test_targets_cover_the_frame_before_and_the_beat_region_after_each_beat(self):
        beats = np.array([[0.0, 1], [0.504, 2], [1.006, 1]])  # periods of 50 and 51 frames
        y = beats_data.targets(beats, 120)
        np.testing.assert_allclose(y.sum(axis=1), 1.0)
        np.testing.assert_allclose(y[0], [0, 0, 1])
        np.testing.assert_allclose(y[1], [0.5, 0, 0.5])
        np.testing.assert_allclose(y[49:55, 1], [0.5, 1.0, 0.5, 0.5, 0.5, 0])  # frame 50
        np.testing.assert_allclose(y[100:106, 2], [0.5, 1.0, 0.5, 0.5, 0.5, 0])  # 1.006 s
        self.assertEqual(int((y[:, 0] == 1).sum()), 120 - 14)

    def test_slow_beats_keep_their_targets_up_for_a_sixteenth_of_the_period(self):
        y = beats_data.targets(np.array([[1.0, 1], [2.0, 2], [3.0, 3]]), 400)  # 60 bpm
        np.testing.assert_allclose(y[199:209, 1], [0.5, 1] + [0.5] * 6 + [0, 0])
        self.assertEqual(int(np.argmax(y[150:250, 1])) + 150, 200)


def _midi_onsets(a):
    """(channel, time_s, pitch) of every note the arrangement's MIDI file starts."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "a.mid")
        a.write_midi(path)
        mid = mido.MidiFile(path)
    ticks, out = 0, []
    for message in mid.tracks[0]:
        ticks += message.time
        if message.type == "note_on" and message.velocity > 0:
            out.append((message.channel, ticks / beats_arrange.TICKS_PER_SECOND, message.note))
    return np.array(out).reshape(-1, 3)


def _near(times, targets, tolerance=0.035):
    """For each target, whether some time lies within tolerance of it."""
    times = np.sort(times)
    i = np.clip(np.searchsorted(times, targets), 1, len(times) - 1)
    return np.minimum(np.abs(times[i] - targets), np.abs(times[i - 1] - targets)) <= tolerance


def _beat_positions(a, times):
    """Positions in beats (beat k of the grid at k) of times inside the grid."""
    return np.interp(times, a.beats[:, 0], np.arange(len(a.beats)))


def _hats_off_the_beat(test, a, onsets, bars):
    hats = onsets[(onsets[:, 0] == beats_arrange.DRUMS) & (onsets[:, 2] == 42) |
                  (onsets[:, 0] == beats_arrange.DRUMS) & (onsets[:, 2] == 46)]
    fraction = _beat_positions(a, hats[:, 1]) % 1
    test.assertGreater(np.mean(np.abs(fraction - 0.5) < 0.1), 0.6)
    test.assertFalse(np.any((fraction < 0.1) | (fraction > 0.9)), a.info["seed"])


def _ensemble_has_neither_piano_nor_drums(test, a, onsets, bars):
    test.assertNotIn(beats_arrange.DRUMS, a.programs)
    test.assertTrue(all(p >= 16 for p in a.programs.values()), a.programs)


def _fast_piano(test, a, onsets, bars):
    test.assertEqual(set(a.programs), {0})
    test.assertTrue(140 <= a.info["bpm"] <= 200)


def _rests_are_silent(test, a, onsets, bars):
    starts = a.downbeats()
    for bar in a.info.get("rest_bars", []):
        # Jitter may start the next bar's notes a little early.
        inside = (onsets[:, 1] > starts[bar] + 0.03) & (onsets[:, 1] < starts[bar + 1] - 0.08)
        test.assertFalse(inside.any(), (a.info["seed"], bar))
    return len(a.info.get("rest_bars", []))


def _tempo_changes(test, a, onsets, bars):
    periods = np.diff(a.beats[:, 0])
    changed = periods.max() / periods.min()
    if set(a.info["tempo_shapes"]) & {"ritardando", "accelerando", "section"}:
        test.assertGreater(changed, 1.1, a.info)
    return 1


def _fast_ensemble(test, a, onsets, bars):
    _ensemble_has_neither_piano_nor_drums(test, a, onsets, bars)
    test.assertTrue(130 <= a.info["bpm"] <= 170, a.info)
    # Some voice moves on the beats, not only the slow harmony: beat-long notes mark the tempo.
    beats = a.beats[: -1, 0]
    test.assertGreater(_near(onsets[:, 1], beats).mean(), 0.7, a.info)
    return a.meter == 3


def _cut_time(test, a, onsets, bars):
    if a.info["bpm"] >= 110:  # two half-note beats, not slow beats under running eighths
        test.assertEqual(a.meter, 4)
        return 1


class KindsTest(unittest.TestCase):
    def test_each_kinds_beats_and_bars_match_the_notes_of_its_midi_file(self):
        # kind: (what else holds for every piece, the least number of pieces it must apply to)
        kinds = {
            "ensemble": (_ensemble_has_neither_piano_nor_drums, 0),
            "cut-time": (_cut_time, 3),
            "fast-piano": (_fast_piano, 0),
            "sparse": (_rests_are_silent, 6),
            "offbeat-drums": (_hats_off_the_beat, 0),
            "expressive": (_tempo_changes, 12),
            "fast-ensemble": (_fast_ensemble, 3),
        }
        self.assertEqual(set(kinds) | {"generator"}, set(beats_arrange.KINDS))
        for kind, (check, least) in kinds.items():
            applied = 0
            for seed in range(beats_arrange.first_seed(kind), beats_arrange.first_seed(kind) + 12):
                a = beats_arrange.generate(seed, 30.0)
                self.assertEqual(a.info["kind"], kind)
                times, numbers = a.beats[:, 0], a.beats[:, 1].astype(int)
                periods = np.diff(times) / 0.01
                self.assertTrue(np.all(periods >= 28) and np.all(periods <= 109), (seed, periods))
                self.assertTrue(np.all(numbers[1:] == numbers[:-1] % a.meter + 1), seed)
                self.assertEqual(numbers[-1], 1)
                onsets = _midi_onsets(a)
                bars = [b for b in range(len(a.downbeats()) - 1)
                        if b not in a.info.get("rest_bars", [])]
                # Every bar that sounds starts with a note on its downbeat, and the music
                # starts on the first annotated beat.
                on_bar_lines = _near(onsets[:, 1], a.downbeats()[bars])
                self.assertGreater(on_bar_lines.mean(), 0.9, (seed, a.info))
                self.assertTrue(_near(onsets[:, 1], times[:1]).all(), seed)
                # Most notes start on a beat or half-way between two.
                position = _beat_positions(a, onsets[:, 1])
                on_grid = np.abs(position * 2 - np.round(position * 2)) * np.interp(
                    onsets[:, 1], times[1:], np.diff(times)) / 2 < 0.035
                self.assertGreater(on_grid.mean(), 0.7, (seed, a.info))
                applied += bool(check(self, a, onsets, bars))
            self.assertGreaterEqual(applied, least, kind)

    def test_the_generators_own_seeds_make_its_own_kind(self):
        for seed in (0, 23999, beats_arrange.HELD_OUT_SEED_START, 2_000_009, 900_000):
            self.assertEqual(beats_arrange.kind_of(seed), "generator", seed)
        self.assertEqual(beats_arrange.kind_of(beats_arrange.first_seed("ensemble", 2_000_000)),
                         "ensemble")


class RunFolderTest(unittest.TestCase):
    def test_networks_started_together_all_write_the_normalisation(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "normalisation.npz")
            with multiprocessing.Pool(8) as pool:
                done = pool.map(_save_normalisation, [(path, k) for k in range(8)])
            self.assertEqual(done, list(range(8)))
            self.assertEqual(sorted(os.listdir(folder)), ["normalisation.npz"])
            self.assertEqual(np.load(path)["mean"].shape, (4,))


class EqualiserTest(unittest.TestCase):
    """The training equaliser gives the features the program computes for equalised audio."""

    @classmethod
    def setUpClass(cls):
        rng = np.random.default_rng(7)
        t = np.arange(44100) / 44100.0
        tones = sum(np.sin(2 * np.pi * f * t) * (t * 3 % 1 < 0.5) for f in (110, 440, 1760))
        cls.signal = 3000 * tones + 300 * rng.standard_normal(t.size)
        cls.features = beat_features_reference.features(np.round(cls.signal).astype(np.int64))

    def test_unity_gains_change_nothing(self):
        out = beats_data.equalise(self.features, np.ones(157))
        np.testing.assert_allclose(out, self.features, atol=1e-5)

    def test_a_level_change_matches_the_features_of_louder_audio(self):
        for gain in (0.25, 3.0):
            louder = beat_features_reference.features(
                np.round(gain * self.signal).astype(np.int64))
            out = beats_data.equalise(self.features, np.full(157, gain))
            # Rounding the scaled samples to integers is the only difference.
            np.testing.assert_allclose(out[2:], louder[2:], atol=2e-3)

    def test_each_pass_is_equalised_with_its_own_bands(self):
        gains = np.ones(157)
        gains[21:66] = 4.0  # the 2048-sample pass only
        out = beats_data.equalise(self.features, gains)
        changed = np.abs(out - self.features).max(axis=0) > 1e-4
        self.assertFalse(changed[:42].any() or changed[132:].any())
        self.assertTrue(changed[42:87].all())  # its 45 bands; its differences where they move
        self.assertTrue(changed[87:132].any())

    def test_random_equalisers_are_smooth_and_bounded(self):
        rng = np.random.default_rng(3)
        for _ in range(50):
            db = 20 * np.log10(beats_data.random_gains(rng))
            self.assertEqual(db.shape, (157,))
            self.assertTrue(np.all(np.abs(db) <= 12 + 4.5 + 6 + 1e-9))
            self.assertLess(np.abs(np.diff(db[66:])).max(), 1.5)  # 91 bands, no jumps


if __name__ == "__main__":
    unittest.main()
