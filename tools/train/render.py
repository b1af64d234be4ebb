"""Renders generated pieces to WAV through the training pianos, with varied sound.

Only the piano programs of the two training soundfonts are used; other pianos stay unheard by
training so that measurement can use them. Every choice (soundfont, program, reverb, chorus,
level, noise) follows from the seed, so a seed always gives the same file. The training seeds
from midigen.FOCUS_SEED_START up (the focus pieces, and from midigen.RECORDED_SEED_START the
older pieces again) are also heard in rooms, through microphone-like colourings and with the
level moving over the piece (see `recording_settings`), so that the same two soundfonts sound
like more pianos and recordings. The training seeds from midigen.RETUNED_SEED_START up are played
with the partials of every note re-tuned, re-levelled and re-timed in the audio (see
`retune_settings`), as a piano with other strings would put them. The training seeds from
midigen.RESAMPLED_SEED_START up play every note from the sample of a key a few semitones away,
rendered faster or slower and resampled back to the note's own pitch and time (see
`resample_settings`): its partial balance, body resonances, inharmonicity and decay come from
another part of the keyboard, as on a piano of other make; from midigen.RESAMPLED_FOCUS_SEED_START
up those are the clean focus pieces, played from keys 5 to 12 away without room or microphone.
The training seeds from midigen.BANDS_SEED_START up (below midigen.RESAMPLED_FOCUS_SEED_START)
split the older pieces into register bands, each played from its own keys' samples through its
own soundfont and program (see `band_settings`): a piano whose sample map changes by register.
"""


import numpy as np

import midigen
import synth

SOUNDFONTS = [
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
]
# General MIDI pianos: acoustic grand, bright acoustic, electric grand, honky-tonk.
PROGRAMS = [0, 1, 2, 3]
PROGRAM_WEIGHTS = [0.5, 0.25, 0.15, 0.1]
SAMPLE_RATE = 44100


def render_settings(seed):
    """The sound of the seed's rendering: a dict of soundfont, program and effect values."""
    rng = np.random.default_rng([seed, 0x5EED])
    reverb = rng.random() < 0.6
    return {
        "soundfont": SOUNDFONTS[int(rng.random() < 0.35)],
        "program": int(rng.choice(PROGRAMS, p=PROGRAM_WEIGHTS)),
        "reverb": reverb,
        "room_size": float(rng.uniform(0.1, 0.9)),
        "damp": float(rng.uniform(0.0, 0.8)),
        "reverb_level": float(rng.uniform(0.2, 0.9)),
        "chorus": bool(rng.random() < 0.2),
        "peak": float(10 ** rng.uniform(np.log10(0.05), np.log10(0.95))),  # of full scale
        "snr_db": float(rng.uniform(25, 70)) if rng.random() < 0.6 else None,
        "noise_colour": float(rng.uniform(0.0, 1.0)),  # 0 white, 1 brown-ish
    }


def recording_settings(seed):
    """How the training seeds from midigen.FOCUS_SEED_START up are recorded beyond the
    synthesiser's own effects: a room (None or its reverberation time, pre-delay and wet share),
    a microphone colouring (None or a dict of low cut, presence bump, high roll-off and a near
    reflection's comb) and level changes over the piece (None or depth in dB and the seconds
    between turns). Other seeds (and the re-tuned ones from midigen.RETUNED_SEED_START up) get None
    for each, so their renderings stay as they were."""
    if not midigen.FOCUS_SEED_START <= seed < midigen.RETUNED_SEED_START:
        return {"room": None, "colouring": None, "level_changes": None}
    rng = np.random.default_rng([seed, 0x4EC0])
    room = {"rt60_s": float(rng.uniform(0.3, 2.5)), "predelay_s": float(rng.uniform(0.004, 0.03)),
            "wet": float(rng.uniform(0.1, 0.6))} if rng.random() < 0.7 else None
    colouring = {"low_cut_hz": float(np.exp(rng.uniform(np.log(30), np.log(250)))),
                 "bump_hz": float(np.exp(rng.uniform(np.log(300), np.log(8000)))),
                 "bump_db": float(rng.uniform(-8, 8)), "bump_octaves": float(rng.uniform(0.5, 2)),
                 "roll_off_hz": float(np.exp(rng.uniform(np.log(4000), np.log(16000)))),
                 "comb_ms": float(rng.uniform(0.3, 5.0)), "comb_gain": float(rng.uniform(0, 0.5))
                 } if rng.random() < 0.7 else None
    level = {"depth_db": float(rng.uniform(3, 15)), "turn_s": float(rng.uniform(2, 10))
             } if rng.random() < 0.5 else None
    return {"room": room, "colouring": colouring, "level_changes": level}


def room(audio, settings, rng):
    """The audio heard in a room: convolved with an impulse response of exponentially decaying
    noise (reverberation time rt60_s, first reflection after predelay_s, the decay darkening as
    it goes) mixed with the direct sound at the wet share of the energy."""
    rate = SAMPLE_RATE
    n = int(min(1.5 * settings["rt60_s"], 3.0) * rate)
    t = np.arange(n) / rate
    envelope = np.exp(-6.91 * t / settings["rt60_s"]) * (t >= settings["predelay_s"])
    response = rng.standard_normal((n, audio.shape[1])) * envelope[:, None]
    # darker later: a second, faster-decaying copy carries the highs
    kernel = np.ones(8) / 8
    dark = np.stack([np.convolve(response[:, c], kernel, mode="same")
                     for c in range(response.shape[1])], axis=1)
    mix = np.exp(-t / (0.3 * settings["rt60_s"]))[:, None]
    response = mix * response + (1 - mix) * dark
    size = 1 << int(np.ceil(np.log2(len(audio) + n)))
    wet = np.fft.irfft(np.fft.rfft(audio, size, axis=0) * np.fft.rfft(response, size, axis=0),
                       size, axis=0)[:len(audio)]
    dry_power, wet_power = np.mean(audio ** 2), np.mean(wet ** 2)
    if dry_power == 0 or wet_power == 0:
        return audio
    share = settings["wet"]
    return np.sqrt(1 - share) * audio + np.sqrt(share * dry_power / wet_power) * wet


def colouring_gains(settings, frequencies):
    """Complex gains of a microphone-like colouring at frequencies (Hz): a second-order low cut,
    a broad bump or dip, a roll-off of the highs and the comb of one near reflection."""
    f = np.maximum(np.asarray(frequencies, dtype=np.float64), 1e-3)
    low = (f / settings["low_cut_hz"]) ** 2
    gain = np.sqrt(low ** 2 / (1 + low ** 2))
    octaves = np.log2(f / settings["bump_hz"]) / settings["bump_octaves"]
    gain = gain * 10 ** (settings["bump_db"] * np.exp(-0.5 * octaves ** 2) / 20)
    gain = gain / np.sqrt(1 + (f / settings["roll_off_hz"]) ** 4)
    comb = 1 + settings["comb_gain"] * np.exp(-2j * np.pi * f * settings["comb_ms"] / 1000)
    return gain * comb / (1 + settings["comb_gain"])


def colour(audio, settings):
    spectrum = np.fft.rfft(audio, axis=0)
    f = np.fft.rfftfreq(len(audio), 1.0 / SAMPLE_RATE)
    return np.fft.irfft(spectrum * colouring_gains(settings, f)[:, None], n=len(audio), axis=0)


def level_curve(samples, settings, rng):
    """Gains (samples,) of a level that wanders over the piece: turns every turn_s seconds to a
    random level within depth_db, joined smoothly (raised-cosine steps in dB)."""
    turn = max(int(settings["turn_s"] * SAMPLE_RATE), 1)
    points = rng.uniform(-0.5, 0.5, samples // turn + 2) * settings["depth_db"]
    position = np.arange(samples) / turn
    i = position.astype(np.int64)
    w = 0.5 - 0.5 * np.cos(np.pi * (position - i))
    db = points[i] * (1 - w) + points[i + 1] * w
    return 10 ** (db / 20)


RETUNE_FFT = 4096
RETUNE_HOP = 1024
RETUNE_PARTIALS = np.arange(2, 13)
RETUNE_TOP_HZ = 10000.0
RETUNE_LEAD_S = 0.025   # a key's partials are taken from this long before its onset


def retune_settings(seed):
    """How the seeds from midigen.RETUNED_SEED_START up re-tune the partials of their notes, or
    None for other seeds: the inharmonicity each key's strings add to (or, below zero, take from)
    the sampled ones (b_keys, 88 values: from -3e-4 to 1.2e-3 at C4, growing towards the treble
    and again below a break in the bass), a gain in dB for each of RETUNE_PARTIALS and the dB a
    second that each dies away faster than the sample."""
    if not midigen.RETUNED_SEED_START <= seed < midigen.RESAMPLED_SEED_START:
        return None
    rng = np.random.default_rng([seed, 0x2E7E])
    key = np.arange(88, dtype=np.float64)
    c4, bass_break = 39.0, rng.uniform(19.0, 27.0)
    log_scale = np.where(key >= c4, rng.uniform(0.25, 0.42) * (key - c4) / 12,
                         rng.uniform(-0.2, 0.0) * (c4 - key) / 12)
    at_break = np.interp(bass_break, key, log_scale)
    log_scale = np.where(key < bass_break,
                         at_break + rng.uniform(0.1, 0.35) * (bass_break - key) / 12, log_scale)
    b_keys = rng.uniform(-3e-4, 1.2e-3) * 10.0 ** log_scale
    return {"b_keys": b_keys,
            "gains_db": rng.uniform(-6.0, 4.0, len(RETUNE_PARTIALS)),
            "decay_db_s": rng.uniform(0.0, 3.0) * (RETUNE_PARTIALS - 1)}


RESAMPLE_SEMITONES = (-4, -3, -2, -1, 1, 2, 3, 4)
RESAMPLE_FAR_SEMITONES = tuple(range(-12, -4)) + tuple(range(5, 13))


def resample_settings(seed, highest_pitch=midigen.LOWEST_PITCH):
    """How the seeds from midigen.RESAMPLED_SEED_START up are played from other keys' samples,
    or None for other seeds: the piece is rendered `semitones` higher (a whole number, never 0;
    from RESAMPLE_SEMITONES, and from RESAMPLE_FAR_SEMITONES for the seeds from
    midigen.RESAMPLED_FAR_SEED_START up), `speed` times faster, at `rate` samples a second, and
    its audio is then read as SAMPLE_RATE, which brings every note back to its own key and time.
    rate is whole, so speed is rate / SAMPLE_RATE exactly and the pitch is within 0.03 cent of
    the key. A shift that would take the piece's highest pitch above C8, where the soundfonts'
    pianos are silent, goes down instead."""
    if not midigen.RESAMPLED_SEED_START <= seed < midigen.HELD_OUT_SEED_START:
        return None
    if midigen.BANDS_SEED_START <= seed < midigen.RESAMPLED_FOCUS_SEED_START:
        return None  # shifted band by band instead (band_settings)
    rng = np.random.default_rng([seed, 0x5A3B])
    shifts = (RESAMPLE_FAR_SEMITONES if seed >= midigen.RESAMPLED_FAR_SEED_START
              else RESAMPLE_SEMITONES)
    semitones = int(rng.choice(shifts))
    if highest_pitch + semitones > midigen.HIGHEST_PITCH:
        semitones = -semitones
    return _shift(semitones)


def _shift(semitones):
    """A rendering `semitones` higher at a whole `rate`, `speed` times faster, that read back at
    SAMPLE_RATE sounds at the piece's own keys and times."""
    rate = int(round(SAMPLE_RATE * 2.0 ** (semitones / 12)))
    return {"semitones": semitones, "rate": rate, "speed": rate / SAMPLE_RATE}


def _play(piece, soundfont, program, shift, settings):
    """The piece through fluidsynth with the shift of _shift, cut at the piece's end."""
    audio = synth.fluidsynth(
        lambda path: piece.write_midi(path, program, shift["semitones"], shift["speed"]),
        soundfont, shift["rate"], 0.6, settings)
    return audio[: int(piece.duration * SAMPLE_RATE)]


def band_settings(seed, pitches):
    """How the seeds from midigen.BANDS_SEED_START up (below midigen.RESAMPLED_FOCUS_SEED_START)
    split their piece by register, or None for other seeds: a list of up to 4 bands (2 to 4
    boundaries drawn at random over the piece's compass; a band without keys is dropped), each
    {"low", "high"} (its lowest and highest key of pitches) with its own soundfont, program and
    shift (semitones, rate and speed as in resample_settings): drawn from RESAMPLE_FAR_SEMITONES
    among those that keep the band within A0 to C8, or 0 for one band in two pieces (and for a
    band that no shift keeps there). Every band is rendered with the piece's pedal."""
    if not midigen.BANDS_SEED_START <= seed < midigen.RESAMPLED_FOCUS_SEED_START:
        return None
    keys = np.unique(np.asarray(pitches, dtype=np.int64))
    if not len(keys):
        keys = np.array([60])
    rng = np.random.default_rng([seed, 0xBA4D])
    count = min(int(rng.integers(2, 5)), keys[-1] - keys[0] + 1)
    edges = np.sort(rng.choice(np.arange(keys[0] + 1, keys[-1] + 1), count - 1, replace=False))
    edges = np.concatenate([[keys[0]], edges, [keys[-1] + 1]])
    held = [i for i in range(count) if np.any((keys >= edges[i]) & (keys < edges[i + 1]))]
    lows = [int(keys[keys >= edges[i]][0]) for i in held]  # a band starts at its lowest key
    highs = lows[1:] + [int(keys[-1]) + 1]
    highs = [int(keys[keys < h][-1]) for h in highs]
    count = len(held)
    unshifted = int(rng.integers(count)) if rng.random() < 0.5 else -1
    bands = []
    for i, (low, high) in enumerate(zip(lows, highs)):
        allowed = [s for s in RESAMPLE_FAR_SEMITONES
                   if low + s >= midigen.LOWEST_PITCH and high + s <= midigen.HIGHEST_PITCH]
        drawn = int(rng.choice(allowed)) if allowed else 0
        bands.append({"low": int(low), "high": int(high),
                      "soundfont": SOUNDFONTS[int(rng.random() < 0.35)],
                      "program": int(rng.choice(PROGRAMS, p=PROGRAM_WEIGHTS)),
                      **_shift(0 if i == unshifted else drawn)})
    return bands


def _render_bands(piece, bands, settings):
    """The sum of the bands' renderings (band_settings), each read back at SAMPLE_RATE so that
    all of them line up sample for sample with the piece's times."""
    samples = int(piece.duration * SAMPLE_RATE)
    total = np.zeros((samples, 2))
    pitches = piece.notes[:, 2]
    for band in bands:
        part = midigen.Piece(piece.notes[(pitches >= band["low"]) & (pitches <= band["high"])],
                             piece.pedal, piece.duration)
        audio = _play(part, band["soundfont"], band["program"], band, settings)
        total[:len(audio)] += audio
    return total


def sounding_spans(piece, release_s=0.3):
    """(start_s, end_s, pitch) of each note while its strings sound: from its onset until its
    release (or the pedal's release after it) plus release_s, cut at the key's next onset."""
    ups = np.array(sorted(t for t, down in piece.pedal if not down))
    events = sorted(piece.pedal)
    spans = []
    for onset, offset, pitch, _ in piece.notes:
        end = offset
        held = [d for t, d in events if t <= offset]
        if held and held[-1]:
            later = ups[ups >= offset]
            end = later[0] if len(later) else piece.duration
        spans.append([onset, end + release_s, pitch])
    spans = np.array(spans, dtype=np.float64).reshape(-1, 3)
    for pitch in np.unique(spans[:, 2]):
        rows = np.flatnonzero(spans[:, 2] == pitch)
        rows = rows[np.argsort(spans[rows, 0])]
        spans[rows[:-1], 1] = np.minimum(spans[rows[:-1], 1], spans[rows[1:], 0])
    return spans


def _stft(audio):
    pad = RETUNE_FFT // 2
    padded = np.pad(audio, ((pad, pad + RETUNE_FFT), (0, 0)))
    frames = (len(audio) + RETUNE_HOP - 1) // RETUNE_HOP + 1
    window = np.hanning(RETUNE_FFT + 1)[:-1]
    index = np.arange(frames)[:, None] * RETUNE_HOP + np.arange(RETUNE_FFT)[None, :]
    return np.fft.rfft(padded[index] * window[None, :, None], axis=1), window  # (frames, bins, ch)


def _istft(spectrum, window, samples):
    frames = spectrum.shape[0]
    pad = RETUNE_FFT // 2
    out = np.zeros(((frames - 1) * RETUNE_HOP + RETUNE_FFT, spectrum.shape[2]))
    norm = np.zeros(len(out))
    pieces = np.fft.irfft(spectrum, n=RETUNE_FFT, axis=1) * window[None, :, None]
    for m in range(frames):
        out[m * RETUNE_HOP:m * RETUNE_HOP + RETUNE_FFT] += pieces[m]
        norm[m * RETUNE_HOP:m * RETUNE_HOP + RETUNE_FFT] += window ** 2
    return (out / np.maximum(norm, 1e-8)[:, None])[pad:pad + samples]


def retune_partials(audio, spans, b_keys, gains_db, decay_db_s):
    """The audio (samples, channels) with partial n of every sounding note (spans from
    sounding_spans) moved from where the sample has it to that times sqrt((1 + b n^2) / (1 + b))
    (b = b_keys of its key, the fundamental staying in tune), scaled by gains_db and dying away
    by decay_db_s after the onset. Each partial is found as the peak of the note's spectrum near
    n f0 and moved with the bins around it (a phase vocoder shift); bins that two notes' partials
    or fundamentals share are left as they are, so consonances keep their common partials."""
    spectrum, window = _stft(audio)
    frames, bins = spectrum.shape[:2]
    bin_hz = SAMPLE_RATE / RETUNE_FFT
    times = np.arange(frames) * RETUNE_HOP / SAMPLE_RATE
    magnitude = np.abs(spectrum).sum(axis=2)
    claims = []  # (frames slice, bins, shift Hz, partial index or -1, onset)
    count = np.zeros((frames, bins), dtype=np.int16)
    for start, end, pitch in spans:
        m0, m1 = np.searchsorted(times, [start - RETUNE_LEAD_S, end])
        if m1 <= m0:
            continue
        f0 = 440.0 * 2.0 ** ((pitch - 69) / 12)
        b = b_keys[int(pitch) - 21]
        mean = magnitude[m0:m1].mean(axis=0)
        half = int(np.clip(np.ceil(0.2 * f0 / bin_hz), 2, 4))
        for i, n in enumerate(np.concatenate([[1], RETUNE_PARTIALS])):
            nominal = n * f0
            if nominal > RETUNE_TOP_HZ:
                break
            lo = int(max(np.floor((nominal - 0.3 * f0) / bin_hz), 1))
            hi = int(min(np.ceil((nominal * np.sqrt(1 + 1.5e-3 * n * n) + 0.3 * f0) / bin_hz),
                         min(nominal + 0.45 * f0, RETUNE_TOP_HZ) / bin_hz))
            peak = lo + int(np.argmax(mean[lo:hi + 1])) if hi >= lo else int(nominal / bin_hz)
            band = np.arange(max(peak - half, 1), min(peak + half + 1, bins))
            count[m0:m1, band] += 1
            if n > 1:
                ratio = np.sqrt(max(1 + b * n * n, 0.5) / (1 + b))
                claims.append((m0, m1, band, peak * bin_hz * (ratio - 1), i - 1, start))
    out = spectrum.copy()
    for m0, m1, band, shift, i, onset in claims:
        alone = count[m0:m1, band] == 1
        if not alone.any():
            continue
        mm, kk = np.nonzero(alone)
        mm, kk = mm + m0, band[kk]
        age = np.maximum(times[mm] - onset, 0.0)
        gain = 10.0 ** ((gains_db[i] - decay_db_s[i] * age) / 20.0)
        rotation = np.exp(2j * np.pi * shift * mm * RETUNE_HOP / SAMPLE_RATE)
        target = kk + int(np.rint(shift / bin_hz))
        keep = target < bins
        moved = spectrum[mm[keep], kk[keep]] * (gain * rotation)[keep, None]
        out[mm, kk] -= spectrum[mm, kk]
        np.add.at(out, (mm[keep], target[keep]), moved)
    return _istft(out, window, len(audio))


def render(seed, wav_path, duration=40.0, piece=None):
    """Writes the seed's piece as a stereo 16-bit WAV; returns (piece, settings)."""
    piece = piece or midigen.generate(seed, duration)
    settings = render_settings(seed)
    highest = int(piece.notes[:, 2].max()) if len(piece.notes) else midigen.LOWEST_PITCH
    resample = resample_settings(seed, highest) or _shift(0)
    bands = band_settings(seed, piece.notes[:, 2])
    if bands:
        audio = _render_bands(piece, bands, settings)
        settings = dict(settings, soundfont=None, program=None, bands=bands)
    else:
        audio = _play(piece, settings["soundfont"], settings["program"], resample, settings)
    if resample["semitones"]:
        settings = dict(settings, resample=resample)
    retune = retune_settings(seed)
    if retune is not None and len(audio):
        audio = retune_partials(audio, sounding_spans(piece), **retune)
    recording = recording_settings(seed)
    settings = dict(settings, **recording)
    rng = np.random.default_rng([seed, 0x4ECD])
    if recording["room"]:
        audio = room(audio, recording["room"], rng)
    if recording["colouring"]:
        audio = colour(audio, recording["colouring"])
    if recording["level_changes"] and len(audio):
        audio = audio * level_curve(len(audio), recording["level_changes"], rng)[:, None]
    audio = _finish(audio, settings, np.random.default_rng([seed, 0x401CE]))
    synth.write_wav(wav_path, audio, SAMPLE_RATE)
    return piece, settings


def _finish(audio, settings, rng):
    """Level and noise: scales to the chosen peak and adds noise at the chosen ratio."""
    peak = np.max(np.abs(audio)) if audio.size else 0.0
    if peak > 0:
        audio = audio * (settings["peak"] / peak)
    if settings["snr_db"] is not None and audio.size:
        noise = rng.standard_normal(audio.shape)
        if settings["noise_colour"] > 0:  # tilt the spectrum: 1/f^(colour) in power
            spectrum = np.fft.rfft(noise, axis=0)
            f = np.maximum(np.fft.rfftfreq(len(noise), 1.0 / SAMPLE_RATE), 20.0)
            spectrum *= (f / 1000.0)[:, None] ** (-0.5 * settings["noise_colour"])
            noise = np.fft.irfft(spectrum, n=len(noise), axis=0)
        signal_power = np.mean(audio ** 2)
        noise_power = np.mean(noise ** 2)
        if signal_power > 0 and noise_power > 0:
            scale = np.sqrt(signal_power / noise_power / 10 ** (settings["snr_db"] / 10))
            audio = audio + noise * scale
    return np.clip(audio, -1.0, 1.0)
