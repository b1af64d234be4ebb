"""Smoke test of the training command: a tiny cache, two training steps, an exported weight file.

    test_train_smoke.py FEATURES_TOOL [WEIGHTS_CHECKER]

WEIGHTS_CHECKER, when given, is run on the exported file and must accept it as the program's
loader does.
"""

import os
import sys
import tempfile

from smoke_support import check_with_loader, read, tool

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
    print("ok")


if __name__ == "__main__":
    main()
