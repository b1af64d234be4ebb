#!/usr/bin/python3
"""Training of the eight beat networks: data, train, export, validate.

    beats_train.py data --cache C --train-seeds 0:400 --held-out-seeds 1000000:1000024 \\
        --features-tool build/tools/features/ivorycanvas-features
    beats_train.py train --cache C --run R --nets 0,1        # resumes R/net<k>.latest.pt
    beats_train.py export --run R --out src/nn/weights/beat_networks.weights
    beats_train.py validate --cache C --weights src/nn/weights/beat_networks.weights

Network k trains on the training clips whose seed modulo 8 differs from k (its fold) from its
own initial values and crop order; several `train` processes may share one run folder as long as
their --nets differ. Each network keeps R/net<k>.latest.pt (resumed by the same command) and
R/net<k>.best.pt (best held-out beat F-measure); R/validation.csv has one line per network and
validation: net, step, beat F, downbeat F, held-out loss. `export` writes the eight sets (best
checkpoints, or latest with --latest) into one weight file and the commands that made it into a
.cmd file beside it. `--init-weights FILE` starts networks without a checkpoint from the sets of
a weight file (the committed one, say) instead of random values.
"""

import argparse
import json
import os
import sys
import time

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "nn"))
import beatnet  # noqa: E402
import beats_data  # noqa: E402
import beats_eval  # noqa: E402
import beats_model  # noqa: E402
import common  # noqa: E402
from common import add_data_arguments, blend_states, save as _save  # noqa: E402

FOLDS = beatnet.NETWORKS


def _command():
    return common.command_line(["tools/train/beats_train.py"])


def _log(run, text):
    common.log(run, text, utc=True)


def cmd_data(args):
    os.makedirs(args.cache, exist_ok=True)
    with open(os.path.join(args.cache, "commands.txt"), "a") as f:
        f.write(_command() + "\n")
    train_seeds = common.parse_seeds(args.train_seeds)
    if args.slower_than:
        train_seeds = beats_data.seeds_slower_than(train_seeds, args.duration, args.slower_than)
        print(f"{len(train_seeds)} training seeds below {args.slower_than} bpm", flush=True)
    if args.faster_than:
        train_seeds = beats_data.seeds_faster_than(train_seeds, args.duration, args.faster_than)
        print(f"{len(train_seeds)} training seeds from {args.faster_than} bpm", flush=True)
    if args.where:
        train_seeds = beats_data.seeds_where(train_seeds, args.duration, args.where)
        print(f"{len(train_seeds)} training seeds where {' and '.join(args.where)}", flush=True)
    beats_data.build(args.cache, train_seeds, common.parse_seeds(args.held_out_seeds),
                     args.duration, args.features_tool, args.processes)


def _normalisation(cache, seeds):
    """Per-feature mean and deviation over (up to) 100 training clips, the same for any caller."""
    total = np.zeros(beatnet.FEATURES)
    square = np.zeros(beatnet.FEATURES)
    count = 0
    for seed in sorted(seeds)[:100]:
        features = np.asarray(beats_data.load_clip(cache, seed)[0], dtype=np.float64)
        total += features.sum(axis=0)
        square += (features ** 2).sum(axis=0)
        count += len(features)
    mean = total / max(count, 1)
    std = np.sqrt(np.maximum(square / max(count, 1) - mean ** 2, 0.0))
    return mean, np.maximum(std, 1e-3)


def save_normalisation(path, mean, std):
    """Writes the run's normalisation; processes started together on one run folder each
    write their own (equal) copy under a name of their own and move it into place."""
    tmp = f"{path}.{os.getpid()}.tmp.npz"
    np.savez(tmp, mean=mean, std=std)
    os.replace(tmp, path)


def kind_weights(conditions):
    """{kind: weight} from KIND=WEIGHT texts; kinds not named weigh 1."""
    weights = {}
    for condition in conditions or []:
        kind, sep, value = condition.partition("=")
        if not sep or kind not in beats_data.beats_arrange.KINDS:
            raise SystemExit(f"--kind-weight: KIND=WEIGHT with a kind of "
                             f"{', '.join(beats_data.beats_arrange.KINDS)}: {condition}")
        weights[kind] = float(value)
        if weights[kind] < 0:
            raise SystemExit(f"--kind-weight: a weight below 0: {condition}")
    return weights


class Clips:
    def __init__(self, cache, seeds, weights=None):
        self.cache = cache
        self.weights = weights or {}
        self.seeds = []
        self.features = []
        self.targets = []
        self.beats = []
        self.chance = None
        self.add(seeds)

    def add(self, seeds):
        """Adds the clips of seeds not yet held (the cache may grow while a run trains)."""
        held = set(self.seeds)
        for seed in seeds:
            if seed in held:
                continue
            features, beats = beats_data.load_clip(self.cache, seed)
            self.seeds.append(seed)
            self.features.append(features)
            self.beats.append(beats)
            self.targets.append(beats_data.targets(beats, len(features)))
        if self.weights:
            w = np.array([self.weights.get(beats_data.beats_arrange.kind_of(seed), 1.0)
                          for seed in self.seeds])
            if w.sum() <= 0:
                raise SystemExit("--kind-weight: no clip of the cache has a weight above 0")
            self.chance = w / w.sum()

    def batch(self, rng, size, frames, equalise=0.0):
        """Random crops; each goes through a random equaliser with probability `equalise`."""
        x = np.zeros((size, frames, beatnet.FEATURES), dtype=np.float32)
        y = np.zeros((size, frames, 3), dtype=np.float32)
        y[:, :, 0] = 1.0
        for b in range(size):
            c = (int(rng.integers(len(self.seeds))) if self.chance is None
                 else int(rng.choice(len(self.seeds), p=self.chance)))
            total = len(self.features[c])
            start = int(rng.integers(0, max(total - frames, 0) + 1))
            n = min(frames, total - start)
            x[b, :n] = self.features[c][start:start + n]
            if equalise > 0 and rng.random() < equalise:
                x[b, :n] = beats_data.equalise(x[b, :n], beats_data.random_gains(rng))
            y[b, :n] = self.targets[c][start:start + n]
        return torch.from_numpy(x), torch.from_numpy(y)


def _loss(logits, target):
    return -(target * torch.log_softmax(logits, dim=-1)).sum(dim=-1).mean()


def activations(net, features):
    """(T, 2) beat and downbeat probabilities of one clip."""
    with torch.no_grad():
        x = torch.from_numpy(np.asarray(features, dtype=np.float32))[None]
        p = torch.softmax(net(x), dim=-1)[0]
    return p[:, 1:].numpy()


def evaluate(net, clips):
    """(beat F, downbeat F, loss) of one network over clips, with the peak picker."""
    beat_f, down_f, losses = [], [], []
    for features, beats, target in zip(clips.features, clips.beats, clips.targets):
        with torch.no_grad():
            logits = net(torch.from_numpy(np.asarray(features, dtype=np.float32))[None])
            losses.append(float(_loss(logits, torch.from_numpy(target)[None])))
            act = torch.softmax(logits, dim=-1)[0, :, 1:].numpy()
        b, d = beats_eval.f_measures(beats, beats_eval.pick_beats(act))
        beat_f.append(b)
        down_f.append(d)
    return float(np.mean(beat_f)), float(np.mean(down_f)), float(np.mean(losses))


def _checkpoint_path(run, k, which):
    return os.path.join(run, f"net{k}.{which}.pt")


def cmd_train(args):
    torch.set_num_threads(args.threads)
    os.makedirs(args.run, exist_ok=True)
    with open(os.path.join(args.run, "commands.txt"), "a") as f:
        f.write(_command() + "\n")
    with open(os.path.join(args.run, "cache.txt"), "w") as f:
        f.write(os.path.abspath(args.cache) + "\n")
    manifest = beats_data.load_manifest(args.cache)
    train_seeds = manifest["train"]
    held_out = manifest["held_out"][: args.validation_clips]
    norm_path = os.path.join(args.run, "normalisation.npz")
    if not os.path.exists(norm_path):
        mean, std = _normalisation(args.cache, train_seeds)
        save_normalisation(norm_path, mean, std)
    norm = np.load(norm_path)
    nets = [int(k) for k in args.nets.split(",")]
    init = beatnet.read_ensemble(args.init_weights) if args.init_weights else None
    validation = Clips(args.cache, held_out)
    states = []
    for k in nets:
        fold = [s for s in train_seeds if s % FOLDS != k]
        torch.manual_seed(1000 + k + 100 * args.seed)
        net = beats_model.TrainBeatNet(norm["mean"], norm["std"])
        net.init_forget_bias()
        optimiser = torch.optim.Adam(net.parameters(), lr=args.lr)
        step, best = 0, -1.0
        rng = np.random.default_rng([k, args.seed])
        latest = _checkpoint_path(args.run, k, "latest")
        if os.path.exists(latest) and not args.fresh:
            state = torch.load(latest)
            net.load_state_dict(state["model"])
            optimiser.load_state_dict(state["optimiser"])
            step, best = state["step"], state["best"]
            rng = np.random.default_rng([k, args.seed, step])
            _log(args.run, f"net {k}: resumed at step {step} (best beat + downbeat F {best:.4f})")
        elif init is not None:
            net = beats_model.from_mirror(init[k])
            optimiser = torch.optim.Adam(net.parameters(), lr=args.lr)
            _log(args.run, f"net {k}: starting from set {k} of {args.init_weights}")
        for group in optimiser.param_groups:
            group["lr"] = args.lr
        states.append({"k": k, "net": net, "optimiser": optimiser, "step": step, "best": best,
                       "rng": rng, "clips": Clips(args.cache, fold, kind_weights(args.kind_weight)),
                       "loss": []})
        _log(args.run, f"net {k}: {len(fold)} training clips, {len(held_out)} held-out clips")

    def checkpoint(s, which):
        _save(_checkpoint_path(args.run, s["k"], which),
              {"model": s["net"].state_dict(), "optimiser": s["optimiser"].state_dict(),
               "step": s["step"], "best": s["best"], "net": s["k"]})

    started = time.time()
    for _ in range(args.steps):
        for s in states:
            s["net"].train()
            x, y = s["clips"].batch(s["rng"], args.batch, args.frames, args.equalise)
            loss = _loss(s["net"](x), y)
            s["optimiser"].zero_grad()
            loss.backward()
            torch.nn.utils.clip_grad_norm_(s["net"].parameters(), 1.0)
            s["optimiser"].step()
            s["step"] += 1
            s["loss"].append(float(loss))
            if s["step"] % args.log_every == 0:
                _log(args.run, f"net {s['k']} step {s['step']}: loss "
                     f"{np.mean(s['loss'][-args.log_every:]):.5f} "
                     f"({time.time() - started:.0f} s)")
            if s["step"] % args.validate_every == 0:
                before = len(s["clips"].seeds)
                s["clips"].add(x for x in beats_data.load_manifest(args.cache)["train"]
                               if x % FOLDS != s["k"])
                if len(s["clips"].seeds) != before:
                    _log(args.run, f"net {s['k']}: {len(s['clips'].seeds)} training clips")
                s["net"].eval()
                beat_f, down_f, vloss = evaluate(s["net"], validation)
                with open(os.path.join(args.run, "validation.csv"), "a") as f:
                    f.write(f"{s['k']},{s['step']},{beat_f:.4f},{down_f:.4f},{vloss:.5f}\n")
                _log(args.run, f"net {s['k']} step {s['step']}: held-out beat F {beat_f:.4f} "
                     f"downbeat F {down_f:.4f} loss {vloss:.5f}")
                if beat_f + down_f > s["best"]:
                    s["best"] = beat_f + down_f
                    checkpoint(s, "best")
                checkpoint(s, "latest")
    for s in states:
        checkpoint(s, "latest")
        _log(args.run, f"net {s['k']}: done at step {s['step']}")


def _load_net(path):
    if path.endswith(".weights"):
        raise ValueError("a .pt checkpoint is needed here")
    state = torch.load(path)
    net = beats_model.TrainBeatNet()
    net.load_state_dict(state["model"])
    return net.eval(), state


def cmd_export(args):
    nets, notes = [], []
    for k in range(FOLDS):
        path = _checkpoint_path(args.run, k, "latest" if args.latest else "best")
        if not os.path.exists(path):
            path = _checkpoint_path(args.run, k, "latest")
        net, state = _load_net(path)
        nets.append(beats_model.to_mirror(net))
        notes.append(f"net {k}: {os.path.basename(path)} at step {state['step']}")
    beatnet.write_ensemble(args.out, nets)
    beatnet.read_ensemble(args.out)  # the layout check of the reader
    cmd_path = os.path.splitext(args.out)[0] + ".cmd"
    lines = ["# Made by (from the repository root):", _command(), "", "# from the run:"]
    lines += notes
    training = os.path.join(args.run, "commands.txt")
    if os.path.exists(training):
        lines += ["", "# training commands:"] + open(training).read().split("\n")
    cache_file = os.path.join(args.run, "cache.txt")
    if os.path.exists(cache_file):
        data = os.path.join(open(cache_file).read().strip(), "commands.txt")
        if os.path.exists(data):
            lines += ["", "# data commands:"] + open(data).read().split("\n")
    with open(cmd_path, "w") as f:
        f.write("\n".join(line for line in lines if line is not None).rstrip() + "\n")
    print(f"wrote {args.out} and {cmd_path}")


def blend_shares(text):
    """One share for all eight networks ("0.5") or one per network ("0,0,1,0.5,1,1,0,1")."""
    shares = [float(v) for v in text.split(",")]
    if len(shares) == 1:
        shares *= FOLDS
    if len(shares) != FOLDS or not all(0.0 <= v <= 1.0 for v in shares):
        raise SystemExit(f"--share: one value or {FOLDS}, each from 0 to 1: {text}")
    return shares


def cmd_blend(args):
    """Network k of the output is (1 - share k) x network k of first + share k x that of second;
    a share of 0 or 1 takes the network as it is, so the networks of two sets can be mixed."""
    first, second = beatnet.read_ensemble(args.first), beatnet.read_ensemble(args.second)
    nets = []
    for a, b, share in zip(first, second, blend_shares(args.share)):
        a.load_state_dict(blend_states(a.state_dict(), b.state_dict(), share))
        nets.append(a)
    beatnet.write_ensemble(args.out, nets)
    lines = ["# Made by (from the repository root):", _command()]
    for name in (args.first, args.second):
        lines += ["", f"# {name} was made by:"]
        made_by = os.path.splitext(name)[0] + ".cmd"
        if os.path.exists(made_by):
            lines += [f"#   {line}".rstrip() for line in open(made_by).read().split("\n")]
    with open(os.path.splitext(args.out)[0] + ".cmd", "w") as f:
        f.write("\n".join(lines).rstrip() + "\n")
    print(f"wrote {args.out}")


def tracker_beats(features_tool, wav, weights, threads=1):
    """(N, 2) time_s, number of the beats the program's tracker finds with the weight file."""
    import subprocess
    out = subprocess.run([features_tool, "--threads", str(threads), "--beat-weights", weights,
                          "beats", wav], check=True, capture_output=True, text=True).stdout
    rows = [line.split() for line in out.splitlines() if line.strip()]
    return np.array([[float(t), int(n)] for t, n in rows], dtype=np.float64).reshape(-1, 2)


def cmd_validate(args):
    """Ensemble figures on held-out clips. With --features-tool the beats are those the
    program's own tracker finds (its beats mode with --weights); else the peak picker's. Only
    beats within the clip's annotated span (+-70 ms) count: before the first and after the last
    annotated beat the clip is silent or ringing and the tracker extends its grid by whole bars."""
    torch.set_num_threads(args.threads)
    if args.features_tool and not args.weights:
        raise SystemExit("--features-tool needs --weights")
    if args.weights:
        nets = [beats_model.from_mirror(m).eval() for m in beatnet.read_ensemble(args.weights)]
    else:
        nets = [_load_net(_checkpoint_path(args.run, k, "best"))[0] for k in range(FOLDS)]
    held_out = beats_data.load_manifest(args.cache)["held_out"][: args.clips]
    rows = []
    for seed in held_out:
        features, beats = beats_data.load_clip(args.cache, seed)
        info = json.load(open(os.path.join(args.cache, f"{seed}.json")))["arrangement"]
        if args.features_tool:
            found = tracker_beats(args.features_tool, os.path.join(args.cache, f"{seed}.wav"),
                                  args.weights, args.threads)
            meter = int(found[:, 1].max()) if len(found) else 0
        else:
            act = np.mean([activations(net, features) for net in nets], axis=0)
            found = beats_eval.pick_beats(act)
            meter = 0
        span = (found[:, 0] >= beats[0, 0] - beats_eval.WINDOW_S) & (
            found[:, 0] <= beats[-1, 0] + beats_eval.WINDOW_S)
        beat_f, down_f = beats_eval.f_measures(beats, found[span])
        rows.append((beat_f, down_f, meter == info["meter"]))
        print(f"{seed} {info['meter']}/4 {info['bpm']:6.1f} bpm {info['texture']:<13} "
              f"beat F {beat_f:.3f} downbeat F {down_f:.3f}"
              + (f" meter found {meter}/4" if args.features_tool else ""), flush=True)
    rows = np.array(rows, dtype=np.float64)
    summary = (f"overall ({len(rows)} clips): beat F {rows[:, 0].mean():.4f} "
               f"downbeat F {rows[:, 1].mean():.4f}")
    if args.features_tool:
        summary += f" meter right {int(rows[:, 2].sum())}/{len(rows)}"
    print(summary)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("data", help="render clips and cache their features and beats")
    add_data_arguments(p, duration=30.0, unit="clip", processes=4)
    p.add_argument("--slower-than", type=float,
                   help="render only the training seeds whose tempo is below this many bpm")
    p.add_argument("--faster-than", type=float,
                   help="render only the training seeds whose tempo is at least this many bpm")
    p.add_argument("--where", action="append", metavar="KEY=VALUE",
                   help="render only the training seeds whose arrangement info has this value "
                        "(repeatable; e.g. half_bar_chords=true, texture=piano, meter=3)")
    p.set_defaults(func=cmd_data)
    p = sub.add_parser("train", help="train (or resume) some of the eight networks")
    p.add_argument("--cache", required=True)
    p.add_argument("--run", required=True, help="folder of log, checkpoints and figures")
    p.add_argument("--nets", default="0,1,2,3,4,5,6,7", help="networks of this process")
    p.add_argument("--steps", type=int, default=10 ** 9, help="steps per network in this call")
    p.add_argument("--batch", type=int, default=16)
    p.add_argument("--frames", type=int, default=800, help="frames per training sequence")
    p.add_argument("--lr", type=float, default=1e-3)
    p.add_argument("--kind-weight", action="append", metavar="KIND=WEIGHT",
                   help="crops are drawn from the clips of KIND WEIGHT times as often as from "
                        "others (repeatable; e.g. generator=2)")
    p.add_argument("--equalise", type=float, default=0.0,
                   help="share of crops heard through a random equaliser and level")
    p.add_argument("--threads", type=int, default=1)
    p.add_argument("--seed", type=int, default=0, help="varies initial values and crops")
    p.add_argument("--log-every", type=int, default=20)
    p.add_argument("--validate-every", type=int, default=100)
    p.add_argument("--validation-clips", type=int, default=12)
    p.add_argument("--init-weights", help="start networks without checkpoint from this file")
    p.add_argument("--fresh", action="store_true", help="ignore existing checkpoints")
    p.set_defaults(func=cmd_train)
    p = sub.add_parser("export", help="write the eight sets into one weight file")
    p.add_argument("--run", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--latest", action="store_true", help="latest checkpoints instead of best")
    p.set_defaults(func=cmd_export)
    p = sub.add_parser("blend", help="networks between (or mixed from) two weight files")
    p.add_argument("--first", required=True, help="weight file (share 0)")
    p.add_argument("--second", required=True, help="weight file (share 1)")
    p.add_argument("--share", default="0.5", help="one share of second, or one per network")
    p.add_argument("--out", required=True)
    p.set_defaults(func=cmd_blend)
    p = sub.add_parser("validate", help="ensemble figures on the held-out clips")
    p.add_argument("--cache", required=True)
    p.add_argument("--weights", help="weight file (default: the run's best checkpoints)")
    p.add_argument("--run")
    p.add_argument("--clips", type=int, default=24)
    p.add_argument("--features-tool", help="ivorycanvas-features: use the program's tracker")
    p.add_argument("--threads", type=int, default=2)
    p.set_defaults(func=cmd_validate)
    args = parser.parse_args()
    args.func(args)


if __name__ == "__main__":
    main()
