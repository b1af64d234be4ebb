"""Writes the fixture of the beat-network parity test into the folder given as argument:

    beat_networks.weights  eight random networks of the mirror, in the program's layout
    vectors.weights        "input" (T, 314) features, "net0" (T, 3) the mirror's output of
                           network 0 and "mean" (T, 3) the mean of all eight, in float64 and
                           stored as float32
"""

import os
import sys

import torch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tools", "nn"))
import beatnet  # noqa: E402
import weightfile  # noqa: E402

FRAMES = 150


def main(folder):
    gen = torch.Generator().manual_seed(20240607)
    nets = [beatnet.BiBeatNet() for _ in range(beatnet.NETWORKS)]
    # Wider than a training start, so that every frame's classes differ clearly and a fault in
    # any layer shows far above the tolerance.
    with torch.no_grad():
        for net in nets:
            for name, p in net.named_parameters():
                bound = 3.0 if name.startswith("linear") else 0.6
                p.uniform_(-bound, bound, generator=gen)
    path = os.path.join(folder, "beat_networks.weights")
    beatnet.write_ensemble(path, nets)
    # The reference runs what the file holds, as the program reads it.
    nets = [net.double() for net in beatnet.read_ensemble(path)]
    features = torch.rand(1, FRAMES, beatnet.FEATURES, generator=gen) * 1.5
    x = features.double()
    with torch.no_grad():
        net0 = nets[0](x)
        mean = beatnet.ensemble_average(nets, x)
    weightfile.write(os.path.join(folder, "vectors.weights"),
                     [("input", features[0].numpy()), ("net0", net0[0].numpy()),
                      ("mean", mean[0].numpy())])


if __name__ == "__main__":
    main(sys.argv[1])
