"""Renders generated pieces to WAV through the training pianos, with varied sound.

Only the piano programs of the two training soundfonts are used; other pianos stay unheard by
training so that measurement can use them. Every choice (soundfont, program, reverb, chorus,
level, noise) follows from the seed, so a seed always gives the same file.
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


def render(seed, wav_path, duration=40.0, piece=None):
    """Writes the seed's piece as a stereo 16-bit WAV; returns (piece, settings)."""
    piece = piece or midigen.generate(seed, duration)
    settings = render_settings(seed)
    audio = synth.fluidsynth(lambda path: piece.write_midi(path, settings["program"]),
                             settings["soundfont"], SAMPLE_RATE, 0.6, settings)
    audio = audio[: int(piece.duration * SAMPLE_RATE)]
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
