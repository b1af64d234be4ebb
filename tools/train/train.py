#!/usr/bin/python3
"""Training of the note network on rendered piano, and export of its weight file.

Run with /usr/bin/python3 (Debian's python3-torch, python3-numpy, python3-mido,
python3-mir-eval). Subcommands:

  data      render pieces and compute their spectrograms into a cache folder
  train     train (or resume) the network; checkpoints, log and validation in a run folder
  export    write the weight file of a checkpoint, with the commands that made it beside it
  blend     a checkpoint between two (e.g. the committed weights and a run's), whose held-out
            and bench figures may beat both ends
  norms     a checkpoint with its batch-norm statistics recomputed over clean training windows
  validate  onset F1 of a checkpoint or weight file on the held-out tracks of a cache

Seeds below 1,000,000 are for training, seeds from 1,000,000 up are held out (validation and
measurement); `data` refuses to mix them. Keep caches and runs outside the tracked files
(e.g. /work/data/notes and /work/train-runs/notes).

  train.py data --cache /work/data/notes --train-seeds 0:450 --held-out-seeds 1000000:1000012 \
      --features-tool build/tools/features/ivorycanvas-features
  nohup train.py train --cache /work/data/notes --run /work/train-runs/notes &
  train.py train --cache /work/data/notes --run /work/train-runs/notes   # resumes latest.pt
  train.py export --checkpoint /work/train-runs/notes/best.pt --out note_network.weights
"""

import argparse
import os
import sys
import time

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(1, os.path.join(HERE, "..", "nn"))

import dataset  # noqa: E402
from common import add_data_arguments, blend_states, command_line, log as _log, \
    parse_seeds as _seeds, save as _save  # noqa: E402
import midigen  # noqa: E402
import misskinds  # noqa: E402
import notefinding  # noqa: E402


def _command():
    return command_line([sys.executable, os.path.abspath(sys.argv[0])])


def _network():
    from note_network import NoteNetwork
    # channels-last runs the convolutions about twice as fast on the CPU; values are the same
    return NoteNetwork().to(memory_format=torch.channels_last)


def _input(windows):
    return torch.from_numpy(windows).unsqueeze(1).contiguous(memory_format=torch.channels_last)


def cmd_data(args):
    manifest = dataset.build(args.cache, _seeds(args.train_seeds), _seeds(args.held_out_seeds),
                             args.duration, os.path.abspath(args.features_tool), args.processes)
    hours = len(manifest["train_seeds"]) * args.duration / 3600
    print(f"{len(manifest['train_seeds'])} training tracks ({hours:.2f} h), "
          f"{len(manifest['held_out_seeds'])} held-out tracks in {args.cache}")


def _export(model, checkpoint, out, export_command):
    """Writes the weight file and, beside it, a .cmd file with the commands that made it."""
    from note_network import export_weights
    export_weights(model, out)
    lines = ["# Weights written by:", export_command, "# from a checkpoint trained by:"]
    lines += checkpoint.get("commands", [])
    lines.append(f"# step {checkpoint.get('step')}, held-out onset F1 {checkpoint.get('f1')}, "
                 f"training windows seen {checkpoint.get('windows')}")
    with open(os.path.splitext(out)[0] + ".cmd", "w") as f:
        f.write("\n".join(lines) + "\n")


def _set_onset_prior(model, tracks):
    """Starts the onset output at the rate of onsets in the data instead of 0.5, so the first
    steps are not spent pushing every one of the 12,144 cells of a window down."""
    onsets = sum(len(t.frames) for t in tracks)
    cells = sum(t.spectrogram.shape[1] / 4 * dataset.KEYS for t in tracks)
    rate = min(max(onsets / cells, 1e-4), 0.5) if cells else 0.01
    with torch.no_grad():
        model.conv_13.conv.bias[0] = float(np.log(rate / (1 - rate)))


def _train_mode(model, freeze_batch_norm):
    """Training mode; with freeze_batch_norm the batch norms keep normalising by the running
    statistics they came with, and keep them. Short runs on augmented windows otherwise move
    those statistics away from what clean recordings give, and the network sounds different
    afterwards than it did while it learnt."""
    model.train()
    if freeze_batch_norm:
        for module in model.modules():
            if isinstance(module, torch.nn.BatchNorm2d):
                module.eval()


def cmd_train(args):
    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    os.makedirs(args.run, exist_ok=True)
    manifest = dataset.read_manifest(args.cache)
    train_seeds = [s for s in manifest["train_seeds"] if s < midigen.HELD_OUT_SEED_START]
    held_out = [s for s in manifest["held_out_seeds"] if s >= midigen.HELD_OUT_SEED_START]
    held_out = held_out[:args.validation_tracks]
    train_tracks = dataset.load_tracks(args.cache, train_seeds, mmap=True)
    val_tracks = dataset.load_tracks(args.cache, held_out)
    hours = sum(t.spectrogram.shape[1] for t in train_tracks) * dataset.FRAME_S / 3600
    _log(args.run, f"{len(train_tracks)} training tracks ({hours:.2f} h), "
                   f"{len(val_tracks)} held-out tracks, {args.threads} threads")

    model = _network()
    optimizer = torch.optim.Adam(model.parameters(), lr=args.lr)
    latest = os.path.join(args.run, "latest.pt")
    state = {"step": 0, "windows": 0, "f1": None, "best_f1": -1.0, "commands": []}
    if os.path.exists(latest) and not args.fresh:
        state = torch.load(latest, map_location="cpu")
        model.load_state_dict(state["model"])
        optimizer.load_state_dict(state["optimizer"])
        _log(args.run, f"resumed {latest} at step {state['step']}")
    elif args.init_weights:
        from note_network import load_weights
        load_weights(model, args.init_weights)
        state["commands"].append(f"# started from the weight file {args.init_weights}")
        _log(args.run, f"started from {args.init_weights}")
    else:
        _set_onset_prior(model, train_tracks)
    state["commands"] = state.get("commands", []) + [_command()]
    for group in optimizer.param_groups:
        group["lr"] = args.lr
    rng = np.random.default_rng([args.seed, state["step"]])

    def checkpoint(f1):
        state.update(model=model.state_dict(), optimizer=optimizer.state_dict(), f1=f1)
        _save(latest, state)
        if args.keep:
            _save(os.path.join(args.run, f"step{state['step']}.pt"), state)
        if f1 is not None and f1 > state["best_f1"]:
            state["best_f1"] = f1
            _save(latest, state)
            _save(os.path.join(args.run, "best.pt"), state)
            weights = os.path.join(args.run, "note_network.weights")
            _export(model, state, weights,
                    f"{sys.executable} {os.path.abspath(__file__)} export --checkpoint "
                    f"{os.path.join(args.run, 'best.pt')} --out {weights}")
            _log(args.run, f"new best F1 {f1:.4f}; exported {weights}")

    def validate():
        recalls = misskinds.Recalls()
        (p, r, f1), per_track = notefinding.evaluate(model, val_tracks, recalls) if val_tracks \
            else ((0.0, 0.0, 0.0), [])
        _train_mode(model, args.freeze_batch_norm)
        with open(os.path.join(args.run, "validation.csv"), "a") as f:
            f.write(f"{state['step']},{state['windows']},{p:.4f},{r:.4f},{f1:.4f}\n")
        _log(args.run, f"step {state['step']} validation precision {p:.4f} recall {r:.4f} "
                       f"F1 {f1:.4f}; recall {recalls.summary()}")
        return f1

    _train_mode(model, args.freeze_batch_norm)
    pos_weight = torch.tensor(args.pos_weight)
    loss_sum, loss_count, started = 0.0, 0, time.time()
    end_step = state["step"] + args.steps
    while state["step"] < end_step:
        windows, labels, missed = dataset.batch(
            train_tracks, rng, args.batch, args.equalise, args.partials, args.level_changes,
            args.two_octave_partials, args.low_cut, args.partials_scale, args.stretched_partials,
            with_missed=True, bass_cut=args.bass_cut, bass_cut_highest=args.bass_cut_highest)
        logits = model.logits(_input(windows))
        cell_weights = None
        if args.partial_weight != 1.0 or args.missed_weight != 1.0 or args.neighbour_weight != 1.0:
            weights = dataset.partial_cell_weights(labels, args.partial_weight)
            weights *= 1 + (args.missed_weight - 1) * missed
            weights *= dataset.neighbour_cell_weights(labels, args.neighbour_weight)
            cell_weights = torch.from_numpy(weights)
        loss = torch.nn.functional.binary_cross_entropy_with_logits(
            logits, torch.from_numpy(labels), weight=cell_weights, pos_weight=pos_weight)
        optimizer.zero_grad()
        loss.backward()
        optimizer.step()
        state["step"] += 1
        state["windows"] += args.batch
        loss_sum += float(loss)
        loss_count += 1
        if state["step"] % args.log_every == 0 or state["step"] == end_step:
            rate = loss_count * args.batch / (time.time() - started)
            _log(args.run, f"step {state['step']} loss {loss_sum / loss_count:.5f} "
                           f"({rate:.2f} windows/s)")
            loss_sum, loss_count, started = 0.0, 0, time.time()
        if state["step"] % args.validate_every == 0 or state["step"] == end_step:
            checkpoint(validate())
            started = time.time()
    _log(args.run, f"done at step {state['step']}, best F1 {state['best_f1']:.4f}")


def _load_any(path):
    """A model and its checkpoint dict from a .pt checkpoint or a weight file."""
    model = _network()
    if path.endswith(".pt"):
        state = torch.load(path, map_location="cpu")
        model.load_state_dict(state["model"])
        return model, state
    from note_network import load_weights
    load_weights(model, path)
    return model, {"commands": [f"# loaded from the weight file {path}"]}


def cmd_blend(args):
    first, first_state = _load_any(args.first)
    second, second_state = _load_any(args.second)
    model = blend_states(first.state_dict(), second.state_dict(), args.share)
    commands = [f"# blend of {args.first}, made by:"] + [f"#   {c}" for c in
                                                          first_state.get("commands", [])]
    commands += [f"# and {args.second}, made by:"]
    commands += [f"#   {c}" for c in second_state.get("commands", [])] + [_command()]
    state = {"model": model, "commands": commands, "step": second_state.get("step"),
             "windows": second_state.get("windows"), "f1": None}
    _save(args.out, state)
    print(f"wrote {args.out}: {1 - args.share:g} x {args.first} + {args.share:g} x {args.second}")


def cmd_soup(args):
    """The mean of several checkpoints: fine-tuned from one set of weights on different
    augmentations and loss weights, each trades precision for recall its own way through an
    unheard piano, and their mean is steadier there than any of them."""
    merged, commands = None, []
    for count, path in enumerate(args.checkpoints, 1):
        model, state = _load_any(path)
        merged = model.state_dict() if merged is None else \
            blend_states(merged, model.state_dict(), 1.0 / count)
        commands += [f"# {path} (step {state.get('step')}), made by:"]
        commands += [f"#   {c}" for c in state.get("commands", [])]
    _save(args.out, {"model": merged, "commands": commands + [_command()], "step": None,
                     "windows": None, "f1": None})
    print(f"wrote {args.out}: the mean of {len(args.checkpoints)} checkpoints")


def cmd_export(args):
    model, state = _load_any(args.checkpoint)
    model.eval()
    _export(model, state, args.out, _command())
    print(f"wrote {args.out} (step {state.get('step')}, held-out F1 {state.get('f1')})")


def cmd_norms(args):
    """Batch-norm statistics recomputed as the mean over clean training windows (no
    augmentation), the rest of the checkpoint as it was. Averaged or fine-tuned weights no
    longer match the statistics they carry, and the notes through an unheard piano show it."""
    torch.set_num_threads(args.threads)
    model, state = _load_any(args.checkpoint)
    manifest = dataset.read_manifest(args.cache)
    seeds = [s for s in manifest["train_seeds"] if s < midigen.HELD_OUT_SEED_START]
    tracks = dataset.load_tracks(args.cache, seeds, mmap=True)
    norms = [m for m in model.modules() if isinstance(m, torch.nn.BatchNorm2d)]
    for norm in norms:
        norm.reset_running_stats()
        norm.momentum = None  # a plain mean over the batches
    model.train()
    rng = np.random.default_rng(args.seed)
    with torch.no_grad():
        for _ in range(max(1, args.windows // args.batch)):
            windows, _ = dataset.batch(tracks, rng, args.batch)
            model.logits(_input(windows))
    for norm in norms:
        norm.momentum = 0.1
    state = dict(state, model=model.state_dict(), f1=None)
    state["commands"] = list(state.get("commands", [])) + [_command()]
    _save(args.out, state)
    print(f"wrote {args.out}: statistics of {len(norms)} batch norms over "
          f"{max(1, args.windows // args.batch) * args.batch} windows")


class _Clip:
    def __init__(self, seed, spectrogram, notes):
        self.seed, self.spectrogram, self.notes = seed, spectrogram, notes


def _bench_clips(args):
    """The clips of bench/transcription_quality (seeds from --first-seed, --duration s) with the
    notes the generator gives them and their spectrograms, kept in --spectrograms when given."""
    import hashlib
    import subprocess
    import tempfile
    clips = []
    for seed in range(args.first_seed, args.first_seed + args.clips):
        piece = midigen.generate(seed, args.duration)
        digest = hashlib.sha1(piece.notes.tobytes()).hexdigest()[:10]
        name = f"clip-{seed}-{args.duration:g}s-{digest}"
        wav = os.path.join(args.clips_folder, name + ".wav")
        if not os.path.exists(wav):
            sys.exit(f"{wav} is missing: bench/transcription_quality --clips {args.clips} "
                     f"renders it")
        kept = os.path.join(args.spectrograms, name + ".npy") if args.spectrograms else None
        if kept and os.path.exists(kept):
            spectrogram = np.load(kept)
        else:
            with tempfile.TemporaryDirectory(prefix="ivc-clip-") as tmp:
                subprocess.run([args.features_tool, "--threads", str(args.threads), wav,
                                os.path.join(tmp, "clip")], check=True,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
                spectrogram = np.load(os.path.join(tmp, "clip.spectrogram.npy"))
            if kept:
                os.makedirs(args.spectrograms, exist_ok=True)
                np.save(kept, spectrogram)
        clips.append(_Clip(seed, spectrogram, piece.notes))
    return clips


def cmd_measure(args):
    """The bench's onset figures of checkpoints, scored here as the program's note finder scores,
    with the held-out figures beside them: no export and no program run for each."""
    torch.set_num_threads(args.threads)
    clips = _bench_clips(args)
    held_out = []
    if args.cache:
        held_out = dataset.load_tracks(args.cache, dataset.read_manifest(args.cache)
                                       ["held_out_seeds"])
    for path in args.checkpoint:
        model, _ = _load_any(path)
        recalls, counts = misskinds.Recalls(), []
        overall = notefinding.evaluate(model, clips, recalls, counts)[0]
        line = f"{path}: bench P/R/F1 {overall[0]:.3f}/{overall[1]:.3f}/{overall[2]:.3f}"
        if len(clips) > 10:
            first = notefinding.prf(*(sum(c[k] for c in counts[:10]) for k in range(3)))
            line += f" (first 10 clips {first[0]:.3f}/{first[1]:.3f}/{first[2]:.3f})"
        if held_out:
            p, r, f1 = notefinding.evaluate(model, held_out)[0]
            line += f", held-out {p:.3f}/{r:.3f}/{f1:.4f}"
        print(line)
        print(f"  bench recall by kind: {recalls.summary()}", flush=True)


def cmd_validate(args):
    torch.set_num_threads(args.threads)
    model, _ = _load_any(args.checkpoint)
    manifest = dataset.read_manifest(args.cache)
    tracks = dataset.load_tracks(args.cache, manifest["held_out_seeds"])
    recalls = misskinds.Recalls()
    (p, r, f1), per_track = notefinding.evaluate(model, tracks, recalls)
    for seed, track_f1 in per_track:
        print(f"seed {seed}: F1 {track_f1:.4f}")
    print(f"overall: precision {p:.4f} recall {r:.4f} F1 {f1:.4f}")
    print(f"recall by kind: {recalls.summary()}")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)

    p = sub.add_parser("data", help="render and analyse pieces into a cache folder")
    add_data_arguments(p, duration=40.0, unit="track", processes=os.cpu_count())
    p.set_defaults(func=cmd_data)

    p = sub.add_parser("train", help="train or resume; resumes RUN/latest.pt when present")
    p.add_argument("--cache", required=True)
    p.add_argument("--run", required=True, help="folder of log, checkpoints and weights")
    p.add_argument("--steps", type=int, default=10 ** 9, help="steps to run in this call")
    p.add_argument("--batch", type=int, default=8)
    p.add_argument("--lr", type=float, default=1e-3)
    p.add_argument("--equalise", type=float, default=0.0,
                   help="share of windows heard through a random equaliser")
    p.add_argument("--partials", type=float, default=0.0,
                   help="share of windows heard with stronger upper partials")
    p.add_argument("--two-octave-partials", action="store_true",
                   help="--partials also adds the partial two octaves up")
    p.add_argument("--level-changes", type=float, default=0.0,
                   help="share of windows whose level moves within the window")
    p.add_argument("--partials-scale", type=float, default=1.0,
                   help="--partials gains up to this many times 0.6, 0.4 and 0.35")
    p.add_argument("--stretched-partials", type=float, default=0.0,
                   help="share of windows heard with partials 2 to 8 stretched by inharmonicity, "
                        "each dying away at its own rate")
    p.add_argument("--low-cut", type=float, default=0.0,
                   help="share of windows heard with the fundamentals of low keys cut")
    p.add_argument("--bass-cut", type=float, default=0.0,
                   help="share of windows heard through a steep cut below 33 Hz (C1) to the key "
                        "of --bass-cut-highest, as through a small speaker or a phone")
    p.add_argument("--bass-cut-highest", type=float, default=39,
                   help="highest key of the --bass-cut corner, counted from A0 (39: C4, 262 Hz)")
    p.add_argument("--freeze-batch-norm", action="store_true",
                   help="keep the batch-norm statistics of the starting weights")
    p.add_argument("--pos-weight", type=float, default=1.0,
                   help="weight of onset cells in the loss; above 1 trades precision for recall")
    p.add_argument("--partial-weight", type=float, default=1.0,
                   help="weight in the loss of the cells without an onset an octave, a twelfth "
                        "or two octaves above an onset")
    p.add_argument("--missed-weight", type=float, default=1.0,
                   help="further weight in the loss of the onsets of the kinds most often "
                        "missed: below C3, velocity below 50, in chords of 3+")
    p.add_argument("--neighbour-weight", type=float, default=1.0,
                   help="weight in the loss of the cells one step beside an onset of the same "
                        "key (without an onset of their own)")
    p.add_argument("--threads", type=int, default=os.cpu_count())
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--log-every", type=int, default=20)
    p.add_argument("--validate-every", type=int, default=300)
    p.add_argument("--validation-tracks", type=int, default=12)
    p.add_argument("--init-weights", help="start from this weight file (e.g. the committed one)")
    p.add_argument("--fresh", action="store_true", help="ignore RUN/latest.pt")
    p.add_argument("--keep", action="store_true",
                   help="keep every validated checkpoint as RUN/stepN.pt")
    p.set_defaults(func=cmd_train)

    p = sub.add_parser("export", help="weight file of a checkpoint")
    p.add_argument("--checkpoint", required=True, help=".pt checkpoint or weight file")
    p.add_argument("--out", required=True)
    p.set_defaults(func=cmd_export)

    p = sub.add_parser("blend", help="checkpoint between two checkpoints or weight files")
    p.add_argument("--first", required=True, help=".pt checkpoint or weight file")
    p.add_argument("--second", required=True, help=".pt checkpoint or weight file")
    p.add_argument("--share", type=float, required=True, help="share of the second (0 to 1)")
    p.add_argument("--out", required=True, help="the .pt checkpoint to write")
    p.set_defaults(func=cmd_blend)

    p = sub.add_parser("soup", help="the mean of several checkpoints or weight files")
    p.add_argument("--out", required=True, help="the .pt checkpoint to write")
    p.add_argument("checkpoints", nargs="+", help=".pt checkpoints or weight files")
    p.set_defaults(func=cmd_soup)

    p = sub.add_parser("norms", help="batch-norm statistics of a checkpoint over clean windows")
    p.add_argument("--cache", required=True)
    p.add_argument("--checkpoint", required=True, help=".pt checkpoint or weight file")
    p.add_argument("--out", required=True, help="the .pt checkpoint to write")
    p.add_argument("--windows", type=int, default=800)
    p.add_argument("--batch", type=int, default=8)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--threads", type=int, default=os.cpu_count())
    p.set_defaults(func=cmd_norms)

    p = sub.add_parser("measure", help="the bench's figures of checkpoints or weight files, "
                                       "from its rendered clips")
    p.add_argument("--checkpoint", required=True, nargs="+", help=".pt checkpoints or weight files")
    p.add_argument("--clips-folder", required=True,
                   help="where bench/transcription_quality renders its clips "
                        "(.cache/quality/notes)")
    p.add_argument("--clips", type=int, default=10)
    p.add_argument("--first-seed", type=int, default=2000000, help="the bench's first clip seed")
    p.add_argument("--duration", type=float, default=30.0)
    p.add_argument("--features-tool", required=True)
    p.add_argument("--spectrograms", help="folder keeping the clips' spectrograms between calls")
    p.add_argument("--cache", help="a cache whose held-out tracks are measured as well")
    p.add_argument("--threads", type=int, default=os.cpu_count())
    p.set_defaults(func=cmd_measure)

    p = sub.add_parser("validate", help="held-out onset F1 of a checkpoint or weight file")
    p.add_argument("--cache", required=True)
    p.add_argument("--checkpoint", required=True)
    p.add_argument("--threads", type=int, default=os.cpu_count())
    p.set_defaults(func=cmd_validate)

    args = parser.parse_args()
    args.func(args)


if __name__ == "__main__":
    main()
