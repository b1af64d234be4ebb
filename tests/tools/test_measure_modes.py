"""The notes and beats commands of the features tool on a short clip with mirror test weights.

    test_measure_modes.py FEATURES_TOOL
"""

import os
import re
import subprocess
import sys
import tempfile
import wave

import numpy as np
import torch

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tools", "nn"))
import beatnet  # noqa: E402
import note_network  # noqa: E402


def write_clip(path, seconds=4.0, rate=44100):
    """Plucked tones every half second, rising by a semitone."""
    t = np.arange(int(seconds * rate)) / rate
    x = np.zeros_like(t)
    for k in range(int(seconds * 2)):
        s = t - 0.5 * k
        on = s >= 0
        x[on] += 0.3 * np.exp(-3 * s[on]) * np.sin(2 * np.pi * 261.63 * 2 ** (k / 12) * s[on])
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes((x * 26000).astype("<i2").tobytes())


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=300)


def main():
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="ivc-measure-") as tmp:
        clip = os.path.join(tmp, "clip.wav")
        write_clip(clip)
        note_weights = os.path.join(tmp, "note.weights")
        model = note_network.NoteNetwork()
        note_network.randomize(model, 5)
        note_network.export_weights(model, note_weights)
        beat_weights = os.path.join(tmp, "beat.weights")
        torch.manual_seed(0)
        beatnet.write_ensemble(beat_weights, [beatnet.BiBeatNet() for _ in range(8)])

        notes = run(tool, "notes", "--weights", note_weights, "--threads", "2", clip)
        assert notes.returncode == 0, notes.stderr
        lines = notes.stdout.splitlines()
        assert lines[0] == "onset_s,offset_s,midi_pitch,velocity", lines[:1]
        row = re.compile(r"^\d+\.\d{6},\d+\.\d{6},(\d+),(\d+)$")
        previous = -1.0
        for line in lines[1:]:
            m = row.match(line)
            assert m, line
            onset, offset = (float(v) for v in line.split(",")[:2])
            assert 0 <= onset <= 4.0 and offset >= onset and onset >= previous, line
            assert 21 <= int(m.group(1)) <= 108 and 0 <= int(m.group(2)) <= 127, line
            previous = onset

        beats = run(tool, "beats", "--beat-weights", beat_weights, clip)
        assert beats.returncode == 0, beats.stderr
        lines = beats.stdout.splitlines()
        assert lines, "no beats"
        times = []
        for line in lines:
            assert re.match(r"^-?\d+\.\d{6} [1-9]\d*$", line), line
            times.append(float(line.split()[0]))
        assert times == sorted(times) and "1" in {line.split()[1] for line in lines}

        # Faults: a weight file that is not one, an option of the other command, no audio.
        damaged = os.path.join(tmp, "damaged.weights")
        with open(damaged, "wb") as f:
            f.write(b"not a weight file")
        for args in (["notes", "--weights", damaged, clip],
                     ["beats", "--beat-weights", damaged, clip],
                     ["beats", "--weights", note_weights, clip],
                     ["notes", os.path.join(tmp, "missing.wav")]):
            failed = run(tool, *args)
            assert failed.returncode != 0 and failed.stderr.strip(), args
            assert failed.stdout == "", args
    print("ok")


if __name__ == "__main__":
    main()
