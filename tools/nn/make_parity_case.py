#!/usr/bin/python3
"""Writes a case on which the C++ note network must agree with the PyTorch twin.

    /usr/bin/python3 tools/nn/make_parity_case.py OUT_DIR [--seed N]

OUT_DIR/note_network.weights: deterministic random parameters of every group (seed N).
OUT_DIR/parity_case.weights: tensors "window" (1, 352, 720), a random spectrogram-like window, and
"output" (1, 88, 138), the twin's onset scores for it (eval mode, float32).
Both are weight files, so the C++ test reads them with its own reader.
"""

import argparse
import os
import sys

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import note_network  # noqa: E402
import weightfile  # noqa: E402


def exactly_summable_window(rng):
    """A spectrogram-like window (strong and weak rows) of small integers whose sum is a multiple
    of the cell count. The program takes the window's mean and variance with plain
    single-precision sums, which for real amplitudes differ from PyTorch's by a few 1e-4; with
    these values every partial sum, the mean, every deviation and its square are exact in
    float32, so the comparison sees the network and not the summation order."""
    rows, frames = note_network.WINDOW_ROWS, note_network.WINDOW_FRAMES
    strong = rng.random((rows, 1)) < 0.25
    window = np.where(strong, rng.integers(6, 17, (rows, frames)),
                      rng.integers(0, 7, (rows, frames)))
    # Move single cells by one until the sum is the cell count times an integer mean.
    excess = int(window.sum()) - rows * frames * int(round(window.mean()))
    cells = rng.permutation(rows * frames)
    flat = window.reshape(-1)
    for cell in cells:
        if excess == 0:
            break
        step = 1 if excess > 0 else -1
        if 0 <= flat[cell] - step <= 16:
            flat[cell] -= step
            excess -= step
    assert excess == 0 and float(window.var()) * window.size < 2 ** 24
    return window.astype(np.float32)[np.newaxis]


def calibrate_output(model, x):
    """Scales the last convolution so that the scores of x spread over (0, 1) instead of
    saturating, where a comparison would see little."""
    with torch.no_grad():
        logits = model.logits(x)
        scale = 2.0 / float(logits.std())
        model.conv_13.conv.weight.mul_(scale)
        model.conv_13.conv.bias.sub_(float(logits.mean())).mul_(scale)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out_dir")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    os.makedirs(args.out_dir, exist_ok=True)

    torch.set_num_threads(1)
    model = note_network.NoteNetwork()
    note_network.randomize(model, args.seed)
    model.eval()

    window = exactly_summable_window(np.random.default_rng(args.seed + 1000))
    x = torch.from_numpy(window).unsqueeze(0)
    calibrate_output(model, x)
    note_network.export_weights(model, os.path.join(args.out_dir, "note_network.weights"))
    with torch.no_grad():
        output = model(x)[0].numpy()
    weightfile.write(os.path.join(args.out_dir, "parity_case.weights"),
                     [("window", window), ("output", output[np.newaxis])])


if __name__ == "__main__":
    main()
