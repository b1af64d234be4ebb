"""Smoke test of the training command: a tiny cache, two training steps, an exported weight file.

    test_train_smoke.py FEATURES_TOOL [WEIGHTS_CHECKER]

WEIGHTS_CHECKER, when given, is run on the exported file and must accept it as the program's
loader does.
"""

import hashlib
import os
import subprocess
import sys
import tempfile

from smoke_support import ROOT, check_with_loader, read, tool

run = tool("train.py")


def main():
    features_tool = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="ivc-train-smoke-") as tmp:
        cache, run_dir = os.path.join(tmp, "cache"), os.path.join(tmp, "run")
        run("data", "--cache", cache, "--train-seeds", "3", "--held-out-seeds", "1000003",
            "--duration", "9", "--features-tool", features_tool, "--processes", "2")
        run("train", "--cache", cache, "--run", run_dir, "--steps", "2", "--batch", "1",
            "--threads", "4", "--log-every", "1", "--validate-every", "2")
        assert read(os.path.join(run_dir, "validation.csv")).startswith("2,2,"), \
            "validation after step 2 is missing"
        out = os.path.join(tmp, "note_network.weights")
        run("export", "--checkpoint", os.path.join(run_dir, "latest.pt"), "--out", out)
        recorded = read(os.path.join(tmp, "note_network.cmd"))
        assert "train.py export" in recorded and "train.py train" in recorded, recorded

        import weightfile
        from note_network import weight_names
        names = [name for name, _ in weightfile.read(out)]
        assert names == weight_names(), names
        # resuming continues from the checkpoint
        run("train", "--cache", cache, "--run", run_dir, "--steps", "1", "--batch", "1",
            "--threads", "4", "--validate-every", "100")
        log = read(os.path.join(run_dir, "train.log"))
        assert "resumed" in log and "done at step 3" in log, log
        check_with_loader(out)
        # from a weight file with its batch-norm statistics kept and the augmentations on
        frozen = os.path.join(tmp, "frozen")
        run("train", "--cache", cache, "--run", frozen, "--init-weights", out, "--steps", "2",
            "--batch", "2", "--threads", "4", "--validate-every", "100", "--lr", "1e-2",
            "--freeze-batch-norm", "--stretched-partials", "1", "--partials", "1",
            "--equalise", "1", "--partial-weight", "3", "--bass-cut", "1",
            "--missed-weight", "2", "--neighbour-weight", "0.5", "--keep")
        import torch
        from note_network import NoteNetwork, load_weights
        start = NoteNetwork()
        load_weights(start, out)
        before = start.state_dict()
        after = torch.load(os.path.join(frozen, "latest.pt"), map_location="cpu")["model"]
        stats = [k for k in before if k.endswith(("running_mean", "running_var"))]
        assert stats and all(torch.equal(before[k], after[k]) for k in stats), "statistics moved"
        assert any(not torch.equal(before[k], after[k]) for k in before if k.endswith("weight"))
        kept = torch.load(os.path.join(frozen, "step2.pt"), map_location="cpu")["model"]
        assert all(torch.equal(after[k], kept[k]) for k in after), "step 2 was not kept"
        # the bench's figures from a clip where the bench renders it (any sound will do here)
        import midigen
        import render
        clips = os.path.join(tmp, "clips")
        os.makedirs(clips)
        piece = midigen.generate(2000000, 9.0)
        name = f"clip-2000000-9s-{hashlib.sha1(piece.notes.tobytes()).hexdigest()[:10]}"
        render.render(2000000, os.path.join(clips, name + ".wav"), 9.0, piece)
        measured = subprocess.run(
            [sys.executable, os.path.join(ROOT, "tools", "train", "train.py"), "measure",
             "--checkpoint", out, os.path.join(frozen, "step2.pt"), "--clips-folder", clips,
             "--clips", "1", "--duration", "9", "--features-tool", features_tool,
             "--cache", cache, "--threads", "4"],
            check=True, capture_output=True, text=True).stdout
        assert measured.count("bench P/R/F1") == 2 and "held-out" in measured, measured
        # the mean of checkpoints lies halfway between two, and exports
        soup = os.path.join(tmp, "soup.pt")
        run("soup", "--out", soup, out, os.path.join(frozen, "step2.pt"))
        mean = torch.load(soup, map_location="cpu")["model"]
        key = next(k for k in kept if k.endswith("conv.weight"))
        assert torch.allclose(mean[key], (before[key] + kept[key]) / 2, atol=1e-6)
        run("export", "--checkpoint", soup, "--out", out)
        check_with_loader(out)
        # statistics recomputed over clean windows: only they change, and the result exports
        renormed = os.path.join(tmp, "renormed.pt")
        run("norms", "--cache", cache, "--checkpoint", os.path.join(frozen, "latest.pt"),
            "--out", renormed, "--windows", "2", "--batch", "1", "--threads", "4")
        renorm = torch.load(renormed, map_location="cpu")["model"]
        assert any(not torch.equal(after[k], renorm[k]) for k in stats), "statistics stayed"
        assert all(torch.equal(after[k], renorm[k]) for k in after
                   if k not in stats and not k.endswith("num_batches_tracked"))
        run("export", "--checkpoint", renormed, "--out", out)
        check_with_loader(out)
    print("ok")


if __name__ == "__main__":
    main()
