"""Windows, labels, seeds and note picking of the training tools."""

import os
import sys
import tempfile
import unittest

import numpy as np

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tools", "train"))

import dataset  # noqa: E402
import midigen  # noqa: E402
import misskinds  # noqa: E402
import notefinding  # noqa: E402
import render  # noqa: E402


class FakeTrack:
    spectrogram = np.random.default_rng(0).uniform(1, 2, (352, 900)).astype(np.float32)
    frames, keys = np.array([100, 400]), np.array([40, 41])

    def random_start(self, rng):
        return 0


class WindowTest(unittest.TestCase):
    def test_window_starts_tile_the_spectrogram(self):
        for frames, starts in [(1, [-84]), (468, [-84]), (469, [-84, 468]),
                               (1020, [-84, 468]), (1021, [-84, 468, 1020])]:
            self.assertEqual(dataset.window_starts(frames), starts, frames)

    def test_window_is_zero_outside_the_spectrogram(self):
        spectrogram = np.arange(352 * 100, dtype=np.float32).reshape(352, 100) + 1
        first = dataset.cut_window(spectrogram, -84)
        self.assertTrue(np.all(first[:, :84] == 0))
        np.testing.assert_array_equal(first[:, 84:184], spectrogram)
        self.assertTrue(np.all(first[:, 184:] == 0))
        late = dataset.cut_window(spectrogram, 99)
        np.testing.assert_array_equal(late[:, 0], spectrogram[:, 99])
        self.assertTrue(np.all(late[:, 1:] == 0))
        self.assertTrue(np.all(dataset.cut_window(spectrogram, 100) == 0))

    def test_labels_cover_four_frames_per_column(self):
        # window at -84: column j covers frames 4j .. 4j + 3
        cases = [  # (onset seconds, key, expected column or None)
            (0.0, 0, 0), (0.034, 5, 0), (0.036, 5, 1), (0.04, 87, 1), (5.51, 40, 137),
            (5.52, 40, None), (-0.01, 3, None),
        ]
        for onset, key, column in cases:
            notes = np.array([[onset, onset + 0.5, key + 21, 64]])
            frames, keys = dataset.onset_frames(notes)
            labels = dataset.window_labels(frames, keys, -84)
            if column is None:
                self.assertEqual(labels.sum(), 0, (onset, key))
            else:
                self.assertEqual(labels[key, column], 1, (onset, key))
                self.assertEqual(labels.sum(), 1, (onset, key))

    def test_labels_follow_the_window_start(self):
        notes = np.array([[10.0, 10.5, 60, 64]])
        frames, keys = dataset.onset_frames(notes)
        self.assertEqual(dataset.window_labels(frames, keys, 1000 - 84)[39, 0], 1)
        self.assertEqual(dataset.window_labels(frames, keys, 1000 - 84 - 8)[39, 2], 1)
        self.assertEqual(dataset.window_labels(frames, keys, 1000 - 84 + 1).sum(), 0)

    def test_equalised_windows_scale_each_row_smoothly_and_keep_their_labels(self):
        plain, plain_labels = dataset.batch([FakeTrack()], np.random.default_rng(1), 2)
        heard, labels = dataset.batch([FakeTrack()], np.random.default_rng(1), 2, equalise=1.0)
        np.testing.assert_array_equal(labels, plain_labels)
        for i in range(2):
            ratio = heard[i] / plain[i]
            np.testing.assert_allclose(ratio, ratio[:, :1].repeat(720, axis=1), rtol=1e-5)
            db = 20 * np.log10(ratio[:, 0])
            self.assertFalse(np.allclose(db, 0.0))
            self.assertLessEqual(np.abs(db).max(), 6 + 8 + 1e-3)
            self.assertLess(np.abs(np.diff(db)).max(), 0.5)


    def test_added_partials_lie_an_octave_and_a_twelfth_above_a_key(self):
        window = np.zeros((352, 720), dtype=np.float32)
        window[100, 50:60] = 1.0  # one key's bin
        out = dataset.add_partials(window, np.random.default_rng(3))
        np.testing.assert_array_equal(out[100], window[100])
        rows = sorted(set(np.nonzero(out)[0]) - {100})
        self.assertEqual(rows, [148, 176])
        self.assertTrue(np.all(out[148, 50:60] > 0) and np.all(out[148, :50] == 0))
        self.assertLess(out[148, 55], 0.6 + 1e-6)
        self.assertLess(out[176, 55], 0.4 + 1e-6)
        wider = dataset.add_partials(window, np.random.default_rng(3), two_octaves=True)
        self.assertEqual(sorted(set(np.nonzero(wider)[0]) - {100}), [148, 176, 196])
        self.assertTrue(0 < wider[196, 55] < 0.35 + 1e-6 and np.all(wider[196, :50] == 0))
        gains = np.array([[[dataset.add_partials(window, np.random.default_rng(seed), True,
                                                 scale)[row, 55] for row in (148, 176, 196)]
                           for seed in range(200)] for scale in (1.0, 2.0)])
        np.testing.assert_allclose(gains.max(axis=1), [[0.6, 0.4, 0.35], [1.2, 0.8, 0.7]],
                                   rtol=0.05)
        _, labels = dataset.batch([FakeTrack()], np.random.default_rng(1), 2, partials=1.0)
        np.testing.assert_array_equal(labels, dataset.batch([FakeTrack()],
                                                            np.random.default_rng(1), 2)[1])

    def test_partial_cells_are_the_onset_free_cells_on_a_struck_keys_partials(self):
        labels = np.zeros((1, 88, 138), dtype=np.float32)
        labels[0, 30, 10] = labels[0, 42, 10] = 1  # a key and its octave struck together
        labels[0, 80, 137] = 1  # partials above the keyboard or the window are dropped
        weights = dataset.partial_cell_weights(labels, 4.0)
        heavy = sorted(map(tuple, np.argwhere(weights[0] == 4.0).tolist()))
        keys = [49, 54, 61, 66]  # 30 + 19, 30 + 24, 42 + 19, 42 + 24; 42 is struck itself
        self.assertEqual(heavy, [(k, s) for k in keys for s in (9, 10, 11)])
        self.assertTrue(np.all(np.isin(weights, [1.0, 4.0])))

    def test_neighbour_cells_are_the_onset_free_cells_one_step_beside_an_onset(self):
        labels = np.zeros((1, 88, 138), dtype=np.float32)
        labels[0, 40, 10] = labels[0, 40, 11] = 1  # two onsets a step apart weigh each other fully
        labels[0, 50, 0] = labels[0, 60, 137] = 1  # the window's edges
        weights = dataset.neighbour_cell_weights(labels, 0.25)
        light = sorted(map(tuple, np.argwhere(weights[0] == 0.25).tolist()))
        self.assertEqual(light, [(40, 9), (40, 12), (50, 1), (60, 136)])
        self.assertTrue(np.all(np.isin(weights, [1.0, 0.25])))

    def test_missed_onsets_are_the_low_soft_and_chord_notes(self):
        notes = np.array([[1.0, 1.5, 40, 80],  # below C3
                          [2.0, 2.5, 60, 100],  # none of the kinds
                          [3.0, 3.5, 62, 30],  # soft
                          [4.0, 4.5, 60, 100], [4.02, 4.5, 64, 100], [4.04, 4.5, 67, 100]])
        with tempfile.TemporaryDirectory() as folder:
            np.save(os.path.join(folder, "7.spectrogram.npy"),
                    np.ones((352, 600), dtype=np.float32))
            np.save(os.path.join(folder, "7.notes.npy"), notes)
            track = dataset.Track(folder, 7)
        track.random_start = lambda rng: -84
        _, labels, missed = dataset.batch([track], np.random.default_rng(0), 1, with_missed=True)
        np.testing.assert_array_equal(labels, dataset.batch([track], np.random.default_rng(0),
                                                            1)[1])
        hard = {(k + 21, j) for _, k, j in np.argwhere(missed)}
        self.assertEqual(hard, {(40, 25), (62, 75), (60, 100), (64, 100), (67, 101)})
        self.assertTrue(np.all(labels[missed > 0] == 1))

    def test_stretched_partials_land_where_the_string_puts_them(self):
        def row_of(hz):  # A0 (27.5 Hz) on row 2, 48 rows an octave
            return 2 + 48 * np.log2(hz / 27.5)

        cases = [  # (key, inharmonicity B, partial n); None where it lies above C8's top row
            (48, 0.0, 2), (24, 4e-4, 3), (39, 1e-3, 4), (63, 1e-2, 2), (0, 1e-3, 8),
            (30, 2e-3, 7), (75, 1e-2, 5),
        ]
        for key, b, n in cases:
            row = 4 * key + 2
            window = np.zeros((352, 720), dtype=np.float32)
            window[row, 50:60] = 1.0
            gains = np.zeros((7, 352), dtype=np.float32)
            gains[n - 2] = 0.5
            out = dataset.stretch_partials(window, np.full(352, b), gains)
            np.testing.assert_array_equal(out[row], window[row])
            copy = out - window
            hz = n * 27.5 * 2 ** (key / 12) * np.sqrt(1 + b * n * n)
            if row_of(hz) > 351:
                self.assertEqual(np.abs(copy).max(), 0.0, (key, b, n))
                continue
            rows = np.nonzero(copy[:, 55])[0]
            self.assertTrue(set(rows) <= {int(row_of(hz)), int(row_of(hz)) + 1}, (key, b, n))
            self.assertAlmostEqual(copy[:, 55].sum(), 0.5, places=5)
            centre = (rows * copy[rows, 55]).sum() / copy[rows, 55].sum()
            self.assertAlmostEqual(centre, row_of(hz), places=3, msg=(key, b, n))
            self.assertTrue(np.all(copy[:, :50] == 0) and np.all(copy[:, 60:] == 0))

    def test_stretched_partials_die_away_after_each_onset_of_their_key(self):
        key, row, start = 40, 162, 1000
        window = np.zeros((352, 720), dtype=np.float32)
        window[row, :] = 1.0
        # struck at frames 1053 and 1453: the copies start 3 frames before, at columns 50, 450
        ages = dataset.key_ages(np.array([1053, 1453, 1200]), np.array([key, key, key + 1]), start)
        decay = np.array([3.0, 6.0, 9.0, 12.0, 15.0, 18.0, 21.0])
        for n, rows in ((2, slice(210, 212)), (4, slice(258, 260))):
            one = np.zeros((7, 352), dtype=np.float32)
            one[n - 2] = 1.0
            copy = (dataset.stretch_partials(window, np.full(352, 1e-4), one, decay, ages)
                    - window)[rows].sum(axis=0)
            self.assertTrue(np.all(copy[:50] == 0), n)  # before the key's first onset
            self.assertAlmostEqual(copy[50], 1.0, places=5)
            db_per_s = 20 * np.log10(copy[50] / copy[150])
            self.assertAlmostEqual(db_per_s, decay[n - 2], places=3, msg=n)
            self.assertAlmostEqual(copy[450], 1.0, places=5)  # struck again
        heard, labels = dataset.batch([FakeTrack()], np.random.default_rng(1), 3,
                                      stretched_partials=1.0)
        plain, plain_labels = dataset.batch([FakeTrack()], np.random.default_rng(1), 3)
        np.testing.assert_array_equal(labels, plain_labels)
        self.assertTrue(np.all(np.isfinite(heard)) and np.all(heard >= plain))
        self.assertFalse(np.array_equal(heard, plain))
        for seed in range(20):
            b = dataset.random_inharmonicity(np.random.default_rng(seed))
            self.assertTrue(1e-4 <= b[4 * 39 + 2] <= 1.5e-3 and b[-1] > 10 * b[4 * 39 + 2])

    def test_level_changes_scale_each_column_smoothly_within_18_db(self):
        plain, plain_labels = dataset.batch([FakeTrack()], np.random.default_rng(1), 3)
        heard, labels = dataset.batch([FakeTrack()], np.random.default_rng(1), 3,
                                      level_changes=1.0)
        np.testing.assert_array_equal(labels, plain_labels)
        for i in range(3):
            ratio = heard[i] / plain[i]
            np.testing.assert_allclose(ratio, ratio[:1].repeat(352, axis=0), rtol=1e-5)
            db = 20 * np.log10(ratio[0])
            self.assertLessEqual(np.abs(db).max(), 9 + 1e-3)
            self.assertGreater(db.max() - db.min(), 1.0)
            self.assertLess(np.abs(np.diff(db)).max(), 18 * np.pi / 2 / 80 + 1e-3)

    def test_low_cut_lowers_only_the_low_rows_by_at_most_30_db(self):
        plain, plain_labels = dataset.batch([FakeTrack()], np.random.default_rng(1), 3)
        heard, labels = dataset.batch([FakeTrack()], np.random.default_rng(1), 3, low_cut=1.0)
        np.testing.assert_array_equal(labels, plain_labels)
        for i in range(3):
            ratio = heard[i] / plain[i]
            np.testing.assert_allclose(ratio, ratio[:, :1].repeat(720, axis=1), rtol=1e-5)
            db = 20 * np.log10(ratio[:, 0])
            self.assertTrue(np.all(np.diff(db) >= -1e-4))  # never lower higher up
            self.assertGreaterEqual(db.min(), -30 - 1e-3)
            self.assertLess(db[0], -12)                  # A0 is at least an octave below the cut
            self.assertGreater(db[40 * 4], -3.1)         # C#4 and up are above it
            self.assertGreater(db[-1], -0.01)

    def test_bass_cut_takes_the_lowest_fundamentals_down_steeply_and_leaves_the_middle(self):
        plain, plain_labels = dataset.batch([FakeTrack()], np.random.default_rng(1), 2)
        heard, labels = dataset.batch([FakeTrack()], np.random.default_rng(1), 2, bass_cut=1.0)
        np.testing.assert_array_equal(labels, plain_labels)
        ratio = heard[0] / plain[0]
        np.testing.assert_allclose(ratio, ratio[:, :1].repeat(720, axis=1), rtol=1e-5)
        a0 = []
        for seed in range(40):
            db = 20 * np.log10(dataset.random_bass_cut_gains(np.random.default_rng(seed)))
            self.assertTrue(np.all(np.diff(db) >= -1e-4))
            self.assertGreaterEqual(db.min(), -60 - 1e-3)
            self.assertGreater(db[51 * 4], -0.5)  # C5 and up keep their level
            a0.append(db[0])
            lower = 20 * np.log10(dataset.random_bass_cut_gains(np.random.default_rng(seed), 27))
            self.assertGreater(lower[39 * 4], -0.5)  # a corner up to C3 leaves C4 alone
        self.assertLess(max(a0), -3)    # A0's fundamental always loses
        self.assertLess(min(a0), -40)   # and is sometimes all but gone


class GeneratorTest(unittest.TestCase):
    def test_same_seed_same_piece_and_labels_match_the_midi(self):
        import mido
        # one seed of each kind: older pieces, focus pieces, clean focus pieces, recorded again
        for seed in (7, midigen.FOCUS_SEED_START + 1, midigen.CLEAN_FOCUS_SEED_START + 1,
                     midigen.RECORDED_SEED_START + 7):
            a, b = midigen.generate(seed, 20.0), midigen.generate(seed, 20.0)
            np.testing.assert_array_equal(a.notes, b.notes)
            self.assertFalse(np.array_equal(a.notes, midigen.generate(seed + 1, 20.0).notes))
            self.assertTrue(np.all((a.notes[:, 2] >= 21) & (a.notes[:, 2] <= 108)), seed)
            with tempfile.TemporaryDirectory() as tmp:
                path = os.path.join(tmp, "a.mid")
                a.write_midi(path)
                now, onsets = 0.0, []
                for message in mido.MidiFile(path):
                    now += message.time
                    if message.type == "note_on" and message.velocity > 0:
                        onsets.append((round(now * 960), message.note, message.velocity))
            expected = sorted((round(t * 960), int(p), int(v)) for t, p, v in a.notes[:, [0, 2, 3]])
            self.assertEqual(sorted(onsets), expected, seed)

    def test_a_key_is_never_struck_again_sooner_than_the_note_finder_can_tell(self):
        focus = range(midigen.FOCUS_SEED_START, midigen.FOCUS_SEED_START + 8)
        for seed in list(range(20)) + list(focus):  # fast repeats and dense styles come up here
            notes = midigen.generate(seed, 20.0).notes
            for pitch in np.unique(notes[:, 2]):
                same = notes[notes[:, 2] == pitch]
                self.assertTrue(np.all(np.diff(same[:, 0]) >= midigen.MIN_REPEAT_S - 1e-9), seed)
                self.assertTrue(np.all(same[:-1, 1] < same[1:, 0]), seed)

    def test_focus_pieces_are_made_of_what_is_missed_and_other_seeds_stay_as_they_were(self):
        import hashlib
        # caches, held-out tracks and bench clips rendered before the focus pieces came in must
        # still match their labels
        for seed, digest in ((7, "6ea1b7190e3dbeaa48b1f9edabdeac537687afce"),
                             (1000003, "fbf1b1978b5c596ab922c17876c9effeeaf98268"),
                             (midigen.FOCUS_SEED_START,
                              "7117dc1ce4916188a1f05561b0224cd17e6f07f9")):
            notes = midigen.generate(seed, 20.0).notes
            self.assertEqual(hashlib.sha1(notes.tobytes()).hexdigest(), digest, seed)
        pieces = [midigen.generate(midigen.FOCUS_SEED_START + i, 30.0) for i in range(6)]
        np.testing.assert_array_equal(pieces[0].notes,
                                      midigen.generate(midigen.FOCUS_SEED_START, 30.0).notes)
        notes = np.concatenate([p.notes for p in pieces])
        kinds = misskinds.masks(notes)
        self.assertGreater(kinds["in chords of 3+"].mean(), 0.6)
        self.assertGreater(kinds["below C3"].mean(), 0.15)
        self.assertGreater(kinds["velocity < 50"].mean(), 0.15)
        self.assertGreater(kinds["velocity > 90"].mean(), 0.1)
        # the pedal is held while new chords are struck: some pedal-down spans hold onsets of
        # three or more distinct chord times
        held = 0
        for piece in pieces:
            chord_times = np.unique(np.round(piece.notes[misskinds.masks(piece.notes)[
                "in chords of 3+"], 0], 1))
            downs = [t for t, d in piece.pedal if d]
            ups = [t for t, d in piece.pedal if not d]
            held += sum(np.sum((chord_times > a) & (chord_times < b)) >= 3
                        for a, b in zip(downs, ups))
        self.assertGreater(held, 5)

    def test_clean_focus_pieces_have_no_doubling_softer_than_the_tone_below_it(self):
        cases = [  # (chord pitches low to high, velocities, expected velocities)
            ([36, 48, 60, 64], [70, 30, 40, 90], [70, 70, 70, 90]),   # octaves above the bass
            ([48, 67, 72], [80, 20, 50], [80, 80, 80]),                 # twelfth, two octaves
            ([48, 55, 59, 61], [80, 20, 30, 40], [80, 20, 30, 40]),     # fifth, third: kept soft
            ([48, 60], [40, 90], [40, 90]),                             # louder already
        ]
        for pitches, velocities, expected in cases:
            self.assertEqual(midigen._without_soft_doublings(pitches, velocities), expected,
                             pitches)
        # the same notes as the focus piece of the seed, some of them louder, none softer
        seed = midigen.CLEAN_FOCUS_SEED_START + 2
        clean = midigen.generate(seed, 30.0).notes
        soft = midigen.generate_focus(seed, 30.0, soft_doublings=True).notes
        np.testing.assert_array_equal(clean[:, :3], soft[:, :3])
        self.assertTrue(np.all(clean[:, 3] >= soft[:, 3]))
        self.assertGreater(np.mean(clean[:, 3] > soft[:, 3]), 0.05)

    def test_recorded_and_retuned_seeds_give_the_older_pieces_again(self):
        for start in (midigen.RECORDED_SEED_START, midigen.RETUNED_SEED_START,
                      midigen.RESAMPLED_SEED_START, midigen.RESAMPLED_FAR_SEED_START):
            for seed in (0, 7, 123):
                np.testing.assert_array_equal(midigen.generate(start + seed, 20.0).notes,
                                              midigen.generate(seed, 20.0).notes)

    def test_seed_lists_mix_ranges_and_single_seeds(self):
        from common import parse_seeds
        for text, seeds in [("3", [3]), ("0:3", [0, 1, 2]), ("0:2,500000:500002,7,", [
                0, 1, 500000, 500001, 7]), ("5:5", []), ("", [])]:
            self.assertEqual(parse_seeds(text), seeds, text)

    def test_blend_mixes_the_values_and_keeps_the_step_counts_of_the_first(self):
        import torch
        import train
        first = {"w": torch.zeros(2, 3), "n": torch.tensor(5)}
        second = {"w": torch.full((2, 3), 4.0), "n": torch.tensor(9)}
        mixed = train.blend_states(first, second, 0.25)
        np.testing.assert_allclose(mixed["w"].numpy(), np.ones((2, 3)))
        self.assertEqual(int(mixed["n"]), 5)
        self.assertEqual(float(first["w"].sum()), 0.0)

    def test_held_out_seeds_are_refused_for_training(self):
        with tempfile.TemporaryDirectory() as tmp:
            with self.assertRaises(ValueError):
                dataset.build(tmp, [midigen.HELD_OUT_SEED_START], [], 10.0, "/bin/false", 1)
            with self.assertRaises(ValueError):
                dataset.build(tmp, [], [5], 10.0, "/bin/false", 1)


class RecordingTest(unittest.TestCase):
    def test_only_seeds_from_the_focus_pieces_up_are_recorded_in_rooms_and_by_microphones(self):
        for seed in (0, midigen.FOCUS_SEED_START - 1, midigen.RETUNED_SEED_START,
                     midigen.HELD_OUT_SEED_START, 2_000_000):
            self.assertEqual(render.recording_settings(seed),
                             {"room": None, "colouring": None, "level_changes": None}, seed)
        for start in (midigen.FOCUS_SEED_START, midigen.CLEAN_FOCUS_SEED_START,
                      midigen.RECORDED_SEED_START):
            chosen = [render.recording_settings(start + i) for i in range(40)]
            self.assertEqual(chosen[3], render.recording_settings(start + 3))
            for key in ("room", "colouring", "level_changes"):
                share = np.mean([c[key] is not None for c in chosen])
                self.assertTrue(0.2 < share < 0.95, (start, key, share))

    def test_room_keeps_the_direct_sound_and_level_and_rings_for_its_reverberation_time(self):
        rate = render.SAMPLE_RATE
        click = np.zeros((3 * rate, 2))
        click[rate // 10] = 1.0
        tails = []
        for rt60 in (0.4, 2.0):
            settings = {"rt60_s": rt60, "predelay_s": 0.01, "wet": 0.4}
            out = render.room(click, settings, np.random.default_rng(0))
            self.assertEqual(int(np.argmax(np.abs(out[:, 0]))), rate // 10)
            self.assertAlmostEqual(np.mean(out ** 2) / np.mean(click ** 2), 1.0, delta=0.1)
            tails.append(np.sum(out[rate // 10 + rate // 2:] ** 2))
        self.assertGreater(tails[1], 10 * tails[0])
        silent = np.zeros((rate, 2))
        np.testing.assert_array_equal(render.room(silent, settings, np.random.default_rng(0)),
                                      silent)

    def test_colouring_gains(self):
        base = {"low_cut_hz": 100.0, "bump_hz": 2000.0, "bump_db": 6.0, "bump_octaves": 0.5,
                "roll_off_hz": 8000.0, "comb_ms": 0.0, "comb_gain": 0.0}
        cases = [  # (changes, frequency Hz, expected gain dB, tolerance dB)
            ({}, 25.0, -24.1, 0.3),           # two octaves under the low cut: 12 dB an octave
            ({}, 2000.0, 6.0, 0.3),           # on the bump
            ({"bump_db": -6.0}, 2000.0, -6.0, 0.3),
            ({}, 500.0, 0.0, 0.3),            # between the low cut and the bump
            ({}, 32000.0, -24.1, 0.3),        # two octaves over the roll-off
            # a reflection 1 ms later at half the level: notch at 500 Hz, peak at 1 kHz
            ({"comb_ms": 1.0, "comb_gain": 0.5, "bump_db": 0.0}, 500.0, -9.5, 0.3),
            ({"comb_ms": 1.0, "comb_gain": 0.5, "bump_db": 0.0}, 1000.0, 0.0, 0.3),
        ]
        for changes, frequency, db, tolerance in cases:
            gain = render.colouring_gains(dict(base, **changes), [frequency])[0]
            self.assertAlmostEqual(20 * np.log10(abs(gain)), db, delta=tolerance,
                                   msg=(changes, frequency))

    def test_level_curve_wanders_smoothly_within_its_depth(self):
        samples = 20 * render.SAMPLE_RATE
        curve = render.level_curve(samples, {"depth_db": 12.0, "turn_s": 2.0},
                                   np.random.default_rng(5))
        db = 20 * np.log10(curve)
        self.assertEqual(curve.shape, (samples,))
        self.assertLessEqual(np.abs(db).max(), 6.0 + 1e-9)
        self.assertGreater(db.max() - db.min(), 4.0)
        self.assertLess(np.abs(np.diff(db)).max(), 12.0 * np.pi / 2 / (2 * render.SAMPLE_RATE))


class RetuneTest(unittest.TestCase):
    def test_only_the_retuned_seeds_are_retuned(self):
        for seed in (0, midigen.RETUNED_SEED_START - 1, midigen.HELD_OUT_SEED_START):
            self.assertIsNone(render.retune_settings(seed), seed)
        chosen = [render.retune_settings(midigen.RETUNED_SEED_START + i) for i in range(40)]
        b_c4 = np.array([c["b_keys"][39] for c in chosen])
        self.assertTrue((b_c4 < 0).any() and (b_c4 > 5e-4).any())
        for c in chosen:  # stiffer strings towards the treble, as pianos have them
            self.assertGreater(abs(c["b_keys"][80]), abs(c["b_keys"][39]))

    def test_sounding_spans_follow_the_pedal_and_end_at_the_next_strike(self):
        notes = np.array([[0.0, 0.5, 60, 80], [1.0, 1.2, 62, 80], [1.5, 1.7, 62, 80],
                          [3.0, 3.2, 64, 80]])
        piece = midigen.Piece(notes, [(0.9, True), (2.5, False)], 4.0)
        np.testing.assert_allclose(render.sounding_spans(piece, release_s=0.3),
                                   [[0.0, 0.8, 60], [1.0, 1.5, 62], [1.5, 2.8, 62],
                                    [3.0, 3.5, 64]])

    def test_partials_move_to_the_stiffer_string_and_shared_ones_stay(self):
        rate = render.SAMPLE_RATE
        t = np.arange(2 * rate) / rate

        def tone(f0, partials):
            return sum(np.sin(2 * np.pi * n * f0 * t) / n for n in range(1, partials + 1))

        # A3 with six partials and A4 with three, both from 0.5 s: A3's second, fourth and
        # sixth partials lie on A4's, its third and fifth are its own
        audio = np.repeat(((tone(220.0, 6) + tone(440.0, 3)) * (t >= 0.5))[:, None], 2, axis=1)
        spans = np.array([[0.5, 2.0, 57], [0.5, 2.0, 69]])
        b_keys = np.zeros(88)
        b_keys[57 - 21] = 0.005
        gains_db = np.zeros(len(render.RETUNE_PARTIALS))
        gains_db[5 - 2] = -6.0
        out = render.retune_partials(audio, spans, b_keys, gains_db, gains_db * 0)
        part = out[rate:rate * 9 // 5, 0]
        spectrum = np.abs(np.fft.rfft(part * np.hanning(len(part)))) / (len(part) / 4)
        hz = np.fft.rfftfreq(len(part), 1.0 / rate)

        def level(f):
            i = int(np.argmin(np.abs(hz - f)))
            return spectrum[i - 2:i + 3].max()

        cases = [  # (Hz, amplitude expected there)
            (220.0, 1.0), (440.0, 1.5), (880.0, 0.75), (1320.0, 0.5),  # kept
            (660.0, 0.0), (660.0 * np.sqrt(1.045 / 1.005), 1 / 3),  # third partial moved
            (1100.0, 0.0), (1100.0 * np.sqrt(1.125 / 1.005), 0.1),  # fifth moved, 6 dB down
        ]
        for f, expected in cases:
            self.assertAlmostEqual(level(f), expected, delta=0.05 + 0.1 * expected, msg=f)
        np.testing.assert_allclose(out[:rate // 3], 0.0, atol=1e-9)
        same = render.retune_partials(audio, spans, np.zeros(88), gains_db * 0, gains_db * 0)
        np.testing.assert_allclose(same, audio, atol=1e-9)


class MissKindsTest(unittest.TestCase):
    def test_kinds_of_notes(self):
        cases = [  # (notes (onset, pitch, velocity), kinds of the first note)
            ([(1.0, 47, 49)], {"below C3", "velocity < 50"}),
            ([(1.0, 48, 50)], {"C3 to C6", "velocity 50-90"}),
            ([(1.0, 84, 90)], {"C3 to C6", "velocity 50-90"}),
            ([(1.0, 85, 91)], {"above C6", "velocity > 90"}),
            ([(1.0, 60, 64), (1.04, 64, 64), (0.97, 67, 64)],
             {"C3 to C6", "velocity 50-90", "in chords of 3+"}),
            ([(1.0, 60, 64), (1.04, 64, 64), (1.06, 67, 64)], {"C3 to C6", "velocity 50-90"}),
            ([(1.0, 60, 64), (1.0, 64, 64)], {"C3 to C6", "velocity 50-90"}),
        ]
        for rows, kinds in cases:
            notes = np.array([[t, t + 0.5, p, v] for t, p, v in rows])
            found = {k for k, mask in misskinds.masks(notes).items() if mask[0]}
            self.assertEqual(found, kinds, rows)

    def test_recalls_pool_tracks(self):
        recalls = misskinds.Recalls()
        low = np.array([[1.0, 1.5, 30, 40], [2.0, 2.5, 31, 100]])
        recalls.add(low, [1])
        recalls.add(np.array([[1.0, 1.5, 30, 40]]), [])
        recalls.add(np.zeros((0, 4)), [])
        self.assertAlmostEqual(recalls.recall("below C3"), 1 / 3)
        self.assertEqual(recalls.recall("velocity > 90"), 1.0)
        self.assertIsNone(recalls.recall("above C6"))
        self.assertIn("above C6 -", recalls.summary())


class NotePickingTest(unittest.TestCase):
    def test_near_duplicates_keep_the_higher_score(self):
        cases = [  # (candidates (time, score), kept)
            ([(1.0, 0.9), (1.12, 0.6)], [(1.0, 0.9)]),
            ([(1.0, 0.6), (1.12, 0.9)], [(1.12, 0.9)]),
            ([(1.0, 0.7), (1.16, 0.6)], [(1.0, 0.7), (1.16, 0.6)]),
            ([(1.0, 0.5), (1.12, 0.5)], [(1.0, 0.5)]),
            # the middle one wins against its left neighbour, then against its right one
            ([(1.0, 0.5), (1.08, 0.8), (1.2, 0.7)], [(1.08, 0.8)]),
        ]
        for group, kept in cases:
            self.assertEqual(notefinding.remove_near_duplicates(list(group)), kept, group)

    def test_notes_from_scores_use_the_program_frames(self):
        frames = 1100
        scores = []
        for start in dataset.window_starts(frames):
            values = np.zeros((88, 138), dtype=np.float32)
            scores.append((start, values))
        scores[0][1][10, 0] = 0.9   # frame 2 of the first window
        scores[0][1][11, 5] = 0.4   # below the note score
        scores[1][1][12, 3] = 0.7   # frame 468 + 86 + 12 = 566
        scores[2][1][13, 1] = 0.95  # frame 1020 + 90 = 1110: past the end
        onsets, pitches = notefinding.notes_from_scores(scores, frames)
        np.testing.assert_allclose(onsets, [0.02, 5.66])
        np.testing.assert_array_equal(pitches, [31, 33])

    def test_silent_windows_give_no_scores(self):
        # Only the window holding a value of at least 10 is run, as in the program.
        class Model:
            def eval(self):
                pass

            def __call__(self, windows):
                import torch
                return torch.zeros((windows.shape[0], 88, 138))

        spectrogram = np.full((352, 1100), 0.2, dtype=np.float32)  # dither: 1000 frames
        spectrogram[100, 700] = 10.0  # inside the second window only
        starts = [start for start, _ in notefinding.scores(Model(), spectrogram)]
        self.assertEqual(starts, [468])
        spectrogram[100, 700] = 9.9
        self.assertEqual(notefinding.scores(Model(), spectrogram), [])

    def test_onset_matching_ignores_offsets_and_needs_the_pitch(self):
        ref_on, ref_p = np.array([1.0, 2.0, 3.0]), np.array([60, 62, 64])
        est_on, est_p = np.array([1.04, 2.0, 3.06]), np.array([60, 61, 64])
        self.assertEqual(notefinding.match_count(ref_on, ref_p, est_on, est_p), 1)
        self.assertEqual(notefinding.prf(1, 3, 3), (1 / 3, 1 / 3, 1 / 3))



class ResampleTest(unittest.TestCase):
    def assert_heard_at_keys_and_times(self, audio, rate, notes, context):
        """Each note starts within 12 ms of its onset and sounds within 20 cents of its key."""
        x = audio.mean(axis=1)
        for onset, _, pitch, _ in notes:
            around = np.abs(x[int((onset - 0.2) * rate):int((onset + 0.3) * rate)])
            heard = np.argmax(around > 0.1 * around.max()) / rate + onset - 0.2
            self.assertAlmostEqual(heard, onset, delta=0.012, msg=(context, pitch))
            tone = x[int((onset + 0.05) * rate):int((onset + 0.45) * rate)]
            spectrum = np.abs(np.fft.rfft(tone * np.hanning(len(tone)), 1 << 19))
            hz = np.fft.rfftfreq(1 << 19, 1.0 / rate)
            f0 = 440.0 * 2 ** ((pitch - 69) / 12)
            near = (hz > f0 * 2 ** (-1.5 / 12)) & (hz < f0 * 2 ** (1.5 / 12))
            cents = 1200 * np.log2(hz[near][np.argmax(spectrum[near])] / f0)
            self.assertLess(abs(cents), 20, (context, pitch))

    def test_only_the_resampled_seeds_are_played_from_other_keys(self):
        for seed in (0, midigen.RETUNED_SEED_START, midigen.RESAMPLED_SEED_START - 1,
                     midigen.HELD_OUT_SEED_START):
            self.assertIsNone(render.resample_settings(seed), seed)
        self.assertIsNotNone(render.retune_settings(midigen.RESAMPLED_SEED_START - 1))
        self.assertIsNone(render.retune_settings(midigen.RESAMPLED_SEED_START))
        for start, shifts in ((midigen.RESAMPLED_SEED_START, render.RESAMPLE_SEMITONES),
                              (midigen.RESAMPLED_FAR_SEED_START, render.RESAMPLE_FAR_SEMITONES)):
            chosen = [render.resample_settings(start + i) for i in range(150)]
            self.assertEqual(chosen[5], render.resample_settings(start + 5))
            self.assertEqual({c["semitones"] for c in chosen}, set(shifts))
            for c in chosen:
                self.assertEqual(c["speed"], c["rate"] / render.SAMPLE_RATE)
                self.assertAlmostEqual(1200 * np.log2(c["speed"]), 100 * c["semitones"],
                                       delta=0.03)
            # a shift above C8, where the pianos are silent, goes down; others stay as drawn
            for i, c in enumerate(chosen):
                for highest in (60, 100, midigen.HIGHEST_PITCH):
                    kept = render.resample_settings(start + i, highest)["semitones"]
                    self.assertLessEqual(highest + kept, midigen.HIGHEST_PITCH)
                    self.assertIn(kept, (c["semitones"], -c["semitones"]))
                    if highest + c["semitones"] <= midigen.HIGHEST_PITCH:
                        self.assertEqual(kept, c["semitones"])
        np.testing.assert_array_equal(midigen.generate(midigen.RESAMPLED_FAR_SEED_START + 3,
                                                       20.0).notes,
                                      midigen.generate(3, 20.0).notes)

    def test_resampled_focus_seeds_play_the_clean_focus_pieces_from_far_keys(self):
        start = midigen.RESAMPLED_FOCUS_SEED_START
        # the far seeds rendered before keep their older pieces
        last_far = midigen.BANDS_SEED_START - 1
        np.testing.assert_array_equal(
            midigen.generate(last_far, 20.0).notes,
            midigen.generate(last_far - midigen.RESAMPLED_FAR_SEED_START, 20.0).notes)
        for k in (0, 5, midigen.HELD_OUT_SEED_START - start - 1):
            np.testing.assert_array_equal(
                midigen.generate(start + k, 20.0).notes,
                midigen.generate_focus(midigen.CLEAN_FOCUS_SEED_START + k, 20.0,
                                       soft_doublings=False).notes)
        chosen = [render.resample_settings(start + i)["semitones"] for i in range(150)]
        self.assertEqual(set(chosen), set(render.RESAMPLE_FAR_SEMITONES))
        self.assertEqual(render.recording_settings(start + 2),
                         {"room": None, "colouring": None, "level_changes": None})
        self.assertIsNone(render.retune_settings(start + 2))

    def test_resampled_notes_sound_at_their_own_keys_and_times(self):
        import synth
        notes = np.array([[0.3, 0.8, 60, 100], [2.0, 2.5, 81, 100]])
        piece = midigen.Piece(notes, [], 3.0)
        seeds = {render.resample_settings(start + i)["semitones"]: start + i for i in range(80)
                 for start in (midigen.RESAMPLED_SEED_START, midigen.RESAMPLED_FAR_SEED_START)}
        for semitones in (-4, 4, -12, 12):
            with tempfile.TemporaryDirectory() as tmp:
                wav = os.path.join(tmp, "a.wav")
                _, settings = render.render(seeds[semitones], wav, piece=piece)
                audio, rate = synth.read_wav(wav)
            self.assertEqual(settings["resample"]["semitones"], semitones)
            self.assertEqual((len(audio), rate), (3 * render.SAMPLE_RATE, render.SAMPLE_RATE))
            self.assert_heard_at_keys_and_times(audio, rate, notes, semitones)

    def test_band_seeds_play_each_register_from_its_own_keys_and_soundfont(self):
        start = midigen.BANDS_SEED_START
        for seed in (0, start - 1, midigen.RESAMPLED_FOCUS_SEED_START):
            self.assertIsNone(render.band_settings(seed, [40, 60, 80]), seed)
        self.assertIsNone(render.resample_settings(start + 1))
        np.testing.assert_array_equal(midigen.generate(start + 7, 20.0).notes,
                                      midigen.generate(7, 20.0).notes)
        counts, shifts, soundfonts = set(), set(), set()
        for i in range(60):
            pitches = midigen.generate(start + i, 20.0).notes[:, 2]
            bands = render.band_settings(start + i, pitches)
            self.assertEqual(bands, render.band_settings(start + i, pitches))
            counts.add(len(bands))
            # the bands cover every key of the piece once, in order, each within A0 to C8
            keys = np.unique(pitches)
            owners = [[b for b in bands if b["low"] <= k <= b["high"]] for k in keys]
            self.assertTrue(all(len(o) == 1 for o in owners))
            self.assertEqual([b["low"] for b in bands], sorted(b["low"] for b in bands))
            self.assertLessEqual(sum(b["semitones"] == 0 for b in bands), 1)
            for b in bands:
                self.assertIn(b["semitones"], (0,) + render.RESAMPLE_FAR_SEMITONES)
                self.assertGreaterEqual(b["low"] + b["semitones"], midigen.LOWEST_PITCH)
                self.assertLessEqual(b["high"] + b["semitones"], midigen.HIGHEST_PITCH)
                self.assertEqual(b["speed"], b["rate"] / render.SAMPLE_RATE)
                shifts.add(b["semitones"])
                soundfonts.add(b["soundfont"])
        self.assertEqual(counts, {2, 3, 4})
        self.assertEqual(soundfonts, set(render.SOUNDFONTS))
        self.assertGreater(len(shifts), 12)
        self.assertEqual(render.band_settings(start, [60]),
                         [dict(render.band_settings(start, [60])[0], low=60, high=60)])

    def test_bands_sound_at_their_own_keys_and_times_and_sum_in_line(self):
        import synth
        notes = np.array([[0.3, 0.8, 33, 100], [1.3, 1.8, 60, 100], [2.3, 2.8, 88, 100]])
        piece = midigen.Piece(notes, [(2.4, True), (3.0, False)], 3.2)
        seed = next(midigen.BANDS_SEED_START + i for i in range(200)
                    if len({b["semitones"] for b in render.band_settings(
                        midigen.BANDS_SEED_START + i, notes[:, 2])}) == 3)
        with tempfile.TemporaryDirectory() as tmp:
            wav = os.path.join(tmp, "a.wav")
            _, settings = render.render(seed, wav, piece=piece)
            audio, rate = synth.read_wav(wav)
        self.assertEqual(len(settings["bands"]), 3)
        self.assertEqual((len(audio), rate), (int(3.2 * render.SAMPLE_RATE), render.SAMPLE_RATE))
        self.assert_heard_at_keys_and_times(audio, rate, notes, settings["bands"])


if __name__ == "__main__":
    unittest.main()
