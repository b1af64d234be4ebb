"""Beat training data: arrangements rendered through the training soundfonts, their beat
features as a job computes them, and per-frame targets.

A cache folder (outside the repository's tracked files) holds, per seed S:
    S.beat_features.npy  float32 (T, 314): written by `ivorycanvas-features --mode
                         beats-features` on the rendered file, frame t at t x 10 ms
    S.beats.npy          float64 (N, 2): time_s, number in the bar (1 = downbeat)
    S.json               how the clip was made (arrangement and sound)
    S.wav                kept for held-out seeds only, for the program's own beat tracker
and manifest.json with the seeds.

Rendering uses fluidsynth with the two training soundfonts only; every other synthesiser or
sound set stays unheard by training so that measurement can use it. A third of the clips are
rendered at 22050 Hz (a job at that rate takes the beat stage's upsampling path), the others at
44100 Hz (which the program's audio input first reduces to 22050 Hz).
"""

import json
import os
import subprocess
from multiprocessing import Pool

import numpy as np

import beats_arrange
import synth

SOUNDFONTS = [
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
]
FRAME_S = 0.01
FEATURES = 314
# Target classes per frame, as the network's output columns.
NO_BEAT, BEAT, DOWNBEAT = 0, 1, 2
# Weight of the class on the frames next to a beat frame (the rest goes to no beat).
TAIL_WEIGHT = 0.5


def sample_rate(seed):
    return 22050 if seed % 3 == 0 else 44100


def render_settings(seed):
    rng = np.random.default_rng([seed, 0x50D])
    return {
        "soundfont": SOUNDFONTS[int(rng.random() < 0.4)],
        "sample_rate": sample_rate(seed),
        "reverb": bool(rng.random() < 0.6),
        "room_size": float(rng.uniform(0.1, 0.9)),
        "damp": float(rng.uniform(0.0, 0.8)),
        "reverb_level": float(rng.uniform(0.2, 0.9)),
        "chorus": bool(rng.random() < 0.25),
        "peak": float(10 ** rng.uniform(np.log10(0.03), np.log10(0.95))),
        "snr_db": float(rng.uniform(20, 60)) if rng.random() < 0.4 else None,
    }


def render(seed, wav_path, duration=30.0):
    """Writes the seed's arrangement as a 16-bit stereo WAV; returns (arrangement, settings)."""
    arrangement = beats_arrange.generate(seed, duration)
    settings = render_settings(seed)
    rate = settings["sample_rate"]
    audio = synth.fluidsynth(arrangement.write_midi, settings["soundfont"], rate, 0.5, settings)
    audio = audio[: int(arrangement.duration * rate)]
    audio = _finish(audio, settings, np.random.default_rng([seed, 0x401CE]))
    synth.write_wav(wav_path, audio, rate)
    return arrangement, settings


def _finish(audio, settings, rng):
    """Scales to the chosen peak and adds white noise at the chosen ratio."""
    peak = np.max(np.abs(audio)) if audio.size else 0.0
    if peak > 0:
        audio = audio * (settings["peak"] / peak)
    if settings["snr_db"] is not None and audio.size:
        noise = rng.standard_normal(audio.shape)
        power = np.mean(audio ** 2)
        if power > 0:
            audio = audio + noise * np.sqrt(power / 10 ** (settings["snr_db"] / 10))
    return np.clip(audio, -1.0, 1.0)


def beat_features(features_tool, wav_path, prefix):
    """Runs the features tool as a job would read the file; returns the (T, 314) features."""
    subprocess.run([features_tool, "--threads", "1", "--mode", "beats-features", wav_path, prefix],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    features = np.load(prefix + ".beat_features.npy")
    os.remove(prefix + ".beat_times.npy")
    return features


def _make(job):
    seed, cache, duration, features_tool, keep_audio = job
    if os.path.exists(os.path.join(cache, f"{seed}.json")):
        return seed
    wav = os.path.join(cache, f"{seed}.wav")
    arrangement, settings = render(seed, wav, duration)
    beat_features(features_tool, wav, os.path.join(cache, str(seed)))
    np.save(os.path.join(cache, f"{seed}.beats.npy"), arrangement.beats)
    if not keep_audio:
        os.remove(wav)
    # Written last: its presence marks a complete clip.
    with open(os.path.join(cache, f"{seed}.json"), "w") as f:
        json.dump({"arrangement": arrangement.info, "sound": settings,
                   "duration": arrangement.duration}, f)
    return seed


def build(cache, train_seeds, held_out_seeds, duration, features_tool, processes):
    if any(s >= beats_arrange.HELD_OUT_SEED_START for s in train_seeds):
        raise SystemExit(f"training seeds must be below {beats_arrange.HELD_OUT_SEED_START}")
    if any(s < beats_arrange.HELD_OUT_SEED_START for s in held_out_seeds):
        raise SystemExit(f"held-out seeds must be at least {beats_arrange.HELD_OUT_SEED_START}")
    os.makedirs(cache, exist_ok=True)
    manifest_path = os.path.join(cache, "manifest.json")
    manifest = {"train": [], "held_out": [], "duration": duration}
    if os.path.exists(manifest_path):
        with open(manifest_path) as f:
            manifest = json.load(f)
    jobs = [(s, cache, duration, features_tool, False) for s in train_seeds]
    jobs += [(s, cache, duration, features_tool, True) for s in held_out_seeds]
    done = 0
    with Pool(processes) as pool:
        for seed in pool.imap_unordered(_make, jobs):
            done += 1
            key = "held_out" if seed >= beats_arrange.HELD_OUT_SEED_START else "train"
            if seed not in manifest[key]:
                manifest[key].append(seed)
            if done % 20 == 0 or done == len(jobs):
                manifest["train"].sort()
                manifest["held_out"].sort()
                with open(manifest_path + ".tmp", "w") as f:
                    json.dump(manifest, f)
                os.replace(manifest_path + ".tmp", manifest_path)
                print(f"{done}/{len(jobs)} clips", flush=True)
    return manifest


def seeds_slower_than(seeds, duration, bpm):
    """The seeds whose arrangement starts below `bpm` beats per minute (slow pieces are where
    the networks most often take a half beat for the beat, so a cache can be given more)."""
    return _seeds_whose_info(seeds, duration, lambda info: info["bpm"] < bpm)


def seeds_faster_than(seeds, duration, bpm):
    """The seeds whose arrangement starts at or above `bpm` (fast pieces of slow attacks, where
    the networks take two beats for one)."""
    return _seeds_whose_info(seeds, duration, lambda info: info["bpm"] >= bpm)


def seeds_where(seeds, duration, conditions):
    """The seeds whose arrangement info matches every KEY=VALUE of conditions (values compared
    as lower-case text, so "half_bar_chords=true" or "texture=piano"): a cache can be given
    more of the kinds of piece whose bars the networks most often misplace."""
    wanted = []
    for condition in conditions:
        key, sep, value = condition.partition("=")
        if not sep:
            raise SystemExit(f"not KEY=VALUE: {condition}")
        wanted.append((key, value.lower()))

    def matches(info):
        for key, _ in wanted:
            if key not in info:
                raise SystemExit(f"arrangements have no {key!r}; they have {', '.join(info)}")
        return all(str(info[key]).lower() == value for key, value in wanted)

    return _seeds_whose_info(seeds, duration, matches)


def _seeds_whose_info(seeds, duration, test):
    """The seeds whose arrangement info passes test (each arrangement generated once)."""
    return [s for s in seeds if test(beats_arrange.generate(s, duration).info)]


def load_manifest(cache):
    """{"train": seeds, "held_out": seeds} of the complete clips in the cache (those with their
    .json), ascending; several data commands may fill one cache at once."""
    seeds = sorted(int(name[:-5]) for name in os.listdir(cache)
                   if name.endswith(".json") and name[:-5].isdigit())
    split = beats_arrange.HELD_OUT_SEED_START
    return {"train": [s for s in seeds if s < split], "held_out": [s for s in seeds if s >= split]}


def load_clip(cache, seed, mmap=True):
    """(features (T, 314) float32, beats (N, 2))."""
    features = np.load(os.path.join(cache, f"{seed}.beat_features.npy"),
                       mmap_mode="r" if mmap else None)
    beats = np.load(os.path.join(cache, f"{seed}.beats.npy"))
    return features, beats


def beat_frame(times):
    """Frame of a time: frame t stands for t x 10 ms."""
    return np.floor(np.asarray(times) / FRAME_S + 0.5).astype(np.int64)


def targets(beats, frames):
    """(frames, 3) float32 class probabilities: the beat's frame holds its class (downbeat for
    number 1, else beat), the frame before it and the frames of the rest of its beat region
    TAIL_WEIGHT of it, the rest no beat.

    The bar tracker reads a beat over the first sixteenth of the beat period from the beat on
    (seven frames at 60 bpm, two at 200): activations that fall back to nothing right after the
    beat make a slow piece cheaper to track at twice its tempo, so the targets stay up over that
    region. The beat's own frame keeps the highest target, so it stays the peak."""
    out = np.zeros((frames, 3), dtype=np.float32)
    f = beat_frame(beats[:, 0])
    cls = np.where(beats[:, 1] == 1, DOWNBEAT, BEAT)
    periods = np.diff(f)
    periods = np.append(periods, periods[-1]) if len(periods) else np.full(len(f), 50)
    region = np.ceil(np.maximum(periods, 1) / 16.0).astype(np.int64)
    for offset in range(-1, int(region.max(initial=1))):
        g = f + offset
        ok = (g >= 0) & (g < frames) & (offset < region)
        weight = 1.0 if offset == 0 else TAIL_WEIGHT
        out[g[ok], cls[ok]] = np.maximum(out[g[ok], cls[ok]], weight)
    # Where two weights meet (never at tempos in range) keep the larger class only.
    both = (out[:, BEAT] > 0) & (out[:, DOWNBEAT] > 0)
    keep_down = out[:, DOWNBEAT] >= out[:, BEAT]
    out[both & keep_down, BEAT] = 0
    out[both & ~keep_down, DOWNBEAT] = 0
    out[:, NO_BEAT] = 1.0 - out[:, BEAT] - out[:, DOWNBEAT]
    return out


# Column layout of the beat features: per pass (frame size 1024, 2048, 4096) its log-compressed
# filter bands log10(1 + x), then their positive differences over LAG frames.
PASS_BANDS = (21, 45, 91)
PASS_LAGS = (1, 1, 2)


def equalise(features, gains):
    """The features the same audio would give through an equaliser: each filter band's magnitude
    x times gains[b] (one gain per band of the three passes, 157 in all, over the bands of each
    pass from low to high), the differences recomputed from the new bands. Exact for the log
    columns; the first LAG frames' differences, whose predecessors lie before the crop, keep
    their old values."""
    out = np.array(features, dtype=np.float32, copy=True)
    column, band = 0, 0
    for bands, lag in zip(PASS_BANDS, PASS_LAGS):
        g = np.asarray(gains[band:band + bands], dtype=np.float64)
        logs = np.log10(1.0 + g * np.expm1(np.log(10.0) * out[:, column:column + bands]))
        out[:, column:column + bands] = logs
        diffs = out[:, column + bands:column + 2 * bands]
        diffs[lag:] = np.maximum(0.0, logs[lag:] - logs[:-lag])
        column += 2 * bands
        band += bands
    return out


def random_gains(rng):
    """Per-band gains of a random smooth equaliser and level: an overall level of -12 to +12 dB,
    a tilt of up to 9 dB from lowest to highest band, and one broad bump or dip of up to 6 dB,
    so that training hears more timbres than the two soundfonts have."""
    level = rng.uniform(-12.0, 12.0)
    tilt = rng.uniform(-9.0, 9.0)
    centre, width, bump = rng.uniform(0.0, 1.0), rng.uniform(0.1, 0.4), rng.uniform(-6.0, 6.0)
    gains = []
    for bands in PASS_BANDS:
        x = np.linspace(0.0, 1.0, bands)  # position between 30 Hz and 17 kHz, log frequency
        db = level + tilt * (x - 0.5) + bump * np.exp(-0.5 * ((x - centre) / width) ** 2)
        gains.append(10.0 ** (db / 20.0))
    return np.concatenate(gains)
