"""Shared pieces of the training smoke tests, which are run as

    test_..._smoke.py FEATURES_TOOL [WEIGHTS_CHECKER]

Importing this puts tools/train and tools/nn on the module path."""

import os
import subprocess
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tools", "nn"))
sys.path.insert(0, os.path.join(ROOT, "tools", "train"))


def tool(script):
    """A function that runs tools/train/SCRIPT with its arguments and fails when it fails."""
    path = os.path.join(ROOT, "tools", "train", script)

    def run(*args):
        subprocess.run([sys.executable, path, *args], check=True)
    return run


def read(path):
    with open(path) as f:
        return f.read()


def check_with_loader(weights):
    """Runs WEIGHTS_CHECKER, when given, on the exported file: the program's loader accepts it."""
    if len(sys.argv) > 2:
        checked = subprocess.run([sys.argv[2], weights], capture_output=True, text=True)
        assert checked.returncode == 0, f"the loader refused the file: {checked.stderr}"
