"""Smoke test of beat training: two tiny clips, two steps of each network, export, resume,
blend.

    test_beats_train_smoke.py FEATURES_TOOL [WEIGHTS_CHECKER]

The exported file must compute what the trained networks compute (through the program's mirror)
and, when WEIGHTS_CHECKER is given, be accepted and run by the program's loader.
"""

import os
import sys
import tempfile

import numpy as np
import torch

from smoke_support import check_with_loader, read, tool

run = tool("beats_train.py")


def main():
    import beatnet
    import beats_data
    import beats_train

    features_tool = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="ivc-beats-smoke-") as tmp:
        cache, run_dir = os.path.join(tmp, "cache"), os.path.join(tmp, "run")
        # Seed 3 renders at 22050 Hz, seed 4 at 44100 Hz.
        run("data", "--cache", cache, "--train-seeds", "3,4", "--held-out-seeds", "1000001",
            "--duration", "6", "--features-tool", features_tool, "--processes", "2")
        for seed in (3, 4):
            features, beats = beats_data.load_clip(cache, seed)
            assert features.shape[1] == 314 and 500 <= len(features) <= 1000, features.shape
            assert len(beats) >= 4 and set(beats[:, 1]) <= {1, 2, 3, 4}, beats
        assert os.path.exists(os.path.join(cache, "1000001.wav")), "held-out audio is kept"
        assert not os.path.exists(os.path.join(cache, "3.wav")), "training audio is not kept"
        run("train", "--cache", cache, "--run", run_dir, "--steps", "2", "--batch", "1",
            "--frames", "150", "--log-every", "1", "--validate-every", "2")
        lines = read(os.path.join(run_dir, "validation.csv")).split()
        assert sorted(line.split(",")[0] for line in lines) == [str(k) for k in range(8)], lines
        assert all(line.split(",")[1] == "2" for line in lines), lines
        out = os.path.join(tmp, "beat_networks.weights")
        run("export", "--run", run_dir, "--out", out, "--latest")
        recorded = read(os.path.join(tmp, "beat_networks.cmd"))
        assert "beats_train.py export" in recorded and "beats_train.py train" in recorded, recorded
        assert "beats_train.py data" in recorded, recorded

        # The exported sets compute what the trained networks compute, on raw features.
        mirrors = beatnet.read_ensemble(out)
        features = torch.from_numpy(np.asarray(beats_data.load_clip(cache, 4)[0][:60]))[None]
        for k in (0, 7):
            net, _ = beats_train._load_net(os.path.join(run_dir, f"net{k}.latest.pt"))
            with torch.no_grad():
                want = torch.softmax(net(features), dim=-1)
                got = mirrors[k](features)
            np.testing.assert_allclose(got.numpy(), want.numpy(), atol=2e-5)
        assert not torch.equal(mirrors[0].linear_weights, mirrors[1].linear_weights)

        # Resuming continues from the checkpoints.
        run("train", "--cache", cache, "--run", run_dir, "--nets", "5", "--steps", "1",
            "--batch", "1", "--frames", "150", "--validate-every", "100")
        log = read(os.path.join(run_dir, "train.log"))
        assert "net 5: resumed at step 2" in log and "net 5: done at step 3" in log, log
        # Kind weights draw crops by the kind of each clip's seed (both clips here are the
        # generator's own pieces); a kind not known or every clip at weight 0 is refused.
        clips = beats_train.Clips(cache, [3, 4], beats_train.kind_weights(["generator=3"]))
        np.testing.assert_allclose(clips.chance, [0.5, 0.5])
        for bad in (["piano=2"], ["generator"], ["ensemble=-1"]):
            try:
                beats_train.kind_weights(bad)
            except SystemExit:
                continue
            raise AssertionError(f"--kind-weight {bad} was accepted")
        try:
            beats_train.Clips(cache, [3, 4], {"generator": 0.0})
            raise AssertionError("clips all at weight 0 were accepted")
        except SystemExit:
            pass
        run("train", "--cache", cache, "--run", run_dir, "--nets", "6", "--steps", "1",
            "--batch", "1", "--frames", "150", "--validate-every", "100",
            "--kind-weight", "generator=2")
        assert "net 6: done at step 3" in read(os.path.join(run_dir, "train.log"))
        # A run can start from an exported file: the trained form of a set computes what the set
        # computes.
        import beats_model
        restarted = beats_model.from_mirror(mirrors[3])
        with torch.no_grad():
            np.testing.assert_allclose(torch.softmax(restarted(features), dim=-1).numpy(),
                                       mirrors[3](features).numpy(), atol=2e-5)
        check_with_loader(out)

        # A blend mixes network k of two files by its own share; shares 0 and 1 take a network
        # as it is, so the sets of two runs can be mixed.
        other, mixed = os.path.join(tmp, "other.weights"), os.path.join(tmp, "mixed.weights")
        doubled = beatnet.read_ensemble(out)
        with torch.no_grad():
            for net in doubled:
                net.linear_weights.mul_(2.0)
        beatnet.write_ensemble(other, doubled)
        run("blend", "--first", out, "--second", other, "--share", "0,1,0.5,0,0,0,0,0",
            "--out", mixed)
        blended = beatnet.read_ensemble(mixed)
        for k, factor in ((0, 1.0), (1, 2.0), (2, 1.5)):
            torch.testing.assert_close(blended[k].linear_weights,
                                       factor * mirrors[k].linear_weights)
            torch.testing.assert_close(blended[k].linear_bias, mirrors[k].linear_bias)
        recorded = read(os.path.join(tmp, "mixed.cmd"))
        assert "beats_train.py blend" in recorded and "beats_train.py export" in recorded, recorded
    print("ok")


if __name__ == "__main__":
    main()
