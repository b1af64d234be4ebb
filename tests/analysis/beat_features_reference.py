"""NumPy reference of the beat features, compared with the program's own.

Usage: beat_features_reference.py MONO.npy RATE FEATURES.npy
MONO.npy holds the job's mono samples (float32, 16-bit range) at RATE Hz (22050 or 44100);
FEATURES.npy the program's feature matrix (float32, frames x 314). Exits 1 on a mismatch.
"""
import sys

import numpy as np

MIN_FREQ, MAX_FREQ = 30.0, 17000.0
PASSES = [(1024, 3), (2048, 6), (4096, 12)]


def stream_44100(mono, rate):
    mono = mono.astype(np.float32)
    head = np.trunc(mono[:-1]).astype(np.int64)
    if rate == 44100:
        return head
    mid = np.trunc((mono[:-1] + mono[1:]) * np.float32(0.5)).astype(np.int64)
    out = np.empty(2 * head.size, dtype=np.int64)
    out[0::2], out[1::2] = head, mid
    return out


def log_frequencies(b):
    ks = np.arange(int(np.floor(b * np.log2(MIN_FREQ / 440))), int(np.ceil(b * np.log2(MAX_FREQ / 440))))
    f = 440.0 * 2.0 ** (ks.astype(np.float32) / np.float32(b)).astype(np.float64)
    return f[(f >= MIN_FREQ) & (f <= MAX_FREQ)]


def filter_bins(n, b):
    bin_freqs = np.arange(n // 2) * 44100.0 / n
    bins = []
    for f in log_frequencies(b):
        d = np.abs(f - bin_freqs)
        rising = np.nonzero(d[1:] > d[:-1])[0]
        k = int(rising[0]) if rising.size else n // 2 - 1
        if not bins or bins[-1] != k:
            bins.append(k)
    return bins


def filter_bank(n, b):
    """Dense (filters, n/2) matrix of triangular weights that sum to 1 per filter."""
    bins = filter_bins(n, b)
    bank = np.zeros((len(bins) - 2, n // 2))
    for i, (s, m, e) in enumerate(zip(bins, bins[1:], bins[2:])):
        bank[i, s:m] = np.arange(m - s) / (m - s)
        bank[i, m:e] = 1.0 - np.arange(e - m) / (e - m)
        bank[i] /= bank[i].sum()
    return bank, bins


def features(stream):
    frames = int(np.ceil(stream.size / 441))
    columns = []
    for n, b in PASSES:
        padded = np.concatenate([np.zeros(n // 2, np.int64), stream, np.zeros(n, np.int64)])
        idx = (np.arange(frames) * 441)[:, None] + np.arange(n)[None, :]
        window = (1.0 - np.cos(2 * np.pi * np.arange(n) / (n - 1))) / 65534.0
        spectrum = np.abs(np.fft.rfft(padded[idx] * window, axis=1))[:, : n // 2]
        bank, _ = filter_bank(n, b)
        logs = np.log10(1.0 + spectrum @ bank.T)
        lag = 2 if bank.shape[0] == 91 else 1
        diffs = np.zeros_like(logs)
        diffs[lag:] = np.maximum(0.0, logs[lag:] - logs[:-lag])
        columns += [logs, diffs]
    return np.concatenate(columns, axis=1)


def main():
    mono = np.load(sys.argv[1]).ravel()
    rate = int(sys.argv[2])
    got = np.load(sys.argv[3])
    failures = []

    counts = [(len(log_frequencies(b)), len(filter_bins(n, b))) for n, b in PASSES]
    if counts != [(27, 23), (55, 47), (110, 93)]:
        failures.append("frequency and bin counts %s" % counts)
    ends = [(filter_bins(n, b)[0], filter_bins(n, b)[-1]) for n, b in PASSES]
    if ends != [(1, 327), (1, 734), (3, 1555)]:
        failures.append("first and last bins %s" % ends)

    want = features(stream_44100(mono, rate))
    if got.dtype != np.float32 or got.shape != want.shape:
        failures.append("shape %s %s, expected %s float32" % (got.shape, got.dtype, want.shape))
    else:
        err = np.abs(got.astype(np.float64) - want)
        worst = np.unravel_index(np.argmax(err), err.shape)
        print("frames %d, largest difference %.3g at frame %d column %d (value %.5f)"
              % (want.shape[0], err.max(), worst[0], worst[1], want[worst]))
        if err.max() > 2e-5:
            failures.append("features differ by up to %g" % err.max())
        if want[:, 21:42].max() <= 0 or want[:, 223:].max() <= 0:
            failures.append("the fixture has no onsets to difference")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
