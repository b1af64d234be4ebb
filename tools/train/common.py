"""Pieces shared by the training commands (train.py for the note network, beats_train.py for the
beat networks)."""

import datetime
import os
import shlex
import sys

import torch


def command_line(program):
    """The running command as one shell-quoted line, with the words of `program` (a list) in
    place of the interpreter and script."""
    return " ".join(shlex.quote(a) for a in program + sys.argv[1:])


def parse_seeds(text):
    """A comma list of seeds and ranges "a:b" (b excluded), e.g. "0:400,500000:500300"."""
    seeds = []
    for part in text.split(","):
        if ":" in part:
            a, b = part.split(":")
            seeds += list(range(int(a), int(b)))
        elif part:
            seeds.append(int(part))
    return seeds


def log(run, text, utc=False):
    """Prints a time-stamped line (local time unless utc) and appends it to RUN/train.log."""
    now = datetime.datetime.utcnow() if utc else datetime.datetime.now()
    line = f"{now:%Y-%m-%d %H:%M:%S} {text}"
    print(line, flush=True)
    with open(os.path.join(run, "train.log"), "a") as f:
        f.write(line + "\n")


def save(path, state):
    """torch.save through a temporary file, so that a reader never meets half a checkpoint."""
    torch.save(state, path + ".tmp")
    os.replace(path + ".tmp", path)


def blend_states(first, second, share):
    """State dict (1 - share) x first + share x second over the floating-point tensors; the
    others (batch-norm step counts) come from first."""
    return {name: torch.lerp(value, second[name], share) if value.is_floating_point()
            else value.clone() for name, value in first.items()}


def add_data_arguments(parser, duration, unit, processes):
    """The arguments of a `data` subcommand; `unit` names what one seed renders."""
    parser.add_argument("--cache", required=True)
    parser.add_argument("--train-seeds", required=True, help='"a:b" ranges and seeds, comma-separated')
    parser.add_argument("--held-out-seeds", required=True, help="seeds >= 1000000")
    parser.add_argument("--duration", type=float, default=duration, help=f"seconds per {unit}")
    parser.add_argument("--features-tool", required=True, help="path of ivorycanvas-features")
    parser.add_argument("--processes", type=int, default=processes)
