"""Smoke test of the training command: a tiny cache, two training steps, an exported weight file.

    test_train_smoke.py FEATURES_TOOL [WEIGHTS_CHECKER]

WEIGHTS_CHECKER, when given, is run on the exported file and must accept it as the program's
loader does.
"""

import os
import subprocess
import sys
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
TRAIN = os.path.join(ROOT, "tools", "train", "train.py")
sys.path.insert(0, os.path.join(ROOT, "tools", "nn"))


def run(*args):
    subprocess.run([sys.executable, TRAIN, *args], check=True)


def main():
    features_tool = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="ivc-train-smoke-") as tmp:
        cache, run_dir = os.path.join(tmp, "cache"), os.path.join(tmp, "run")
        run("data", "--cache", cache, "--train-seeds", "3", "--held-out-seeds", "1000003",
            "--duration", "9", "--features-tool", features_tool, "--processes", "2")
        run("train", "--cache", cache, "--run", run_dir, "--steps", "2", "--batch", "1",
            "--threads", "4", "--log-every", "1", "--validate-every", "2")
        with open(os.path.join(run_dir, "validation.csv")) as f:
            assert f.read().startswith("2,2,"), "validation after step 2 is missing"
        out = os.path.join(tmp, "note_network.weights")
        run("export", "--checkpoint", os.path.join(run_dir, "latest.pt"), "--out", out)
        with open(os.path.join(tmp, "note_network.cmd")) as f:
            recorded = f.read()
        assert "train.py export" in recorded and "train.py train" in recorded, recorded

        import weightfile
        from note_network import weight_names
        names = [name for name, _ in weightfile.read(out)]
        assert names == weight_names(), names
        # resuming continues from the checkpoint
        run("train", "--cache", cache, "--run", run_dir, "--steps", "1", "--batch", "1",
            "--threads", "4", "--validate-every", "100")
        with open(os.path.join(run_dir, "train.log")) as f:
            log = f.read()
        assert "resumed" in log and "done at step 3" in log, log
        if len(sys.argv) > 2:
            checked = subprocess.run([sys.argv[2], out], capture_output=True, text=True)
            assert checked.returncode == 0, f"the loader refused the file: {checked.stderr}"
    print("ok")


if __name__ == "__main__":
    main()
