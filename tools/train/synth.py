"""Rendering through fluidsynth and 16-bit WAV input and output, shared by the note and beat data.

Only the soundfonts that the callers name are used; the callers keep to the two training ones.
"""

import os
import subprocess
import tempfile
import wave

import numpy as np


def fluidsynth(write_midi, soundfont, rate, gain, settings):
    """Float64 (samples, 2) audio in [-1, 1) of the MIDI file that write_midi(path) writes,
    rendered on one core with the reverb and chorus of settings (keys reverb, room_size, damp,
    reverb_level, chorus)."""
    with tempfile.TemporaryDirectory(prefix="ivc-render-") as tmp:
        midi = os.path.join(tmp, "piece.mid")
        raw = os.path.join(tmp, "raw.wav")
        write_midi(midi)
        command = [
            "fluidsynth", "-ni", "-q", "-F", raw, "-T", "wav", "-O", "s16",
            "-r", str(rate), "-g", str(gain),
            "-o", "synth.cpu-cores=1",
            "-o", f"synth.reverb.active={int(settings['reverb'])}",
            "-o", f"synth.reverb.room-size={settings['room_size']:.3f}",
            "-o", f"synth.reverb.damp={settings['damp']:.3f}",
            "-o", f"synth.reverb.level={settings['reverb_level']:.3f}",
            "-o", f"synth.chorus.active={int(settings['chorus'])}",
            soundfont, midi,
        ]
        subprocess.run(command, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        return read_wav(raw)[0]


def read_wav(path):
    """(float64 (samples, channels) in [-1, 1), rate) of a 16-bit WAV."""
    with wave.open(path, "rb") as w:
        channels, rate = w.getnchannels(), w.getframerate()
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
    return data.reshape(-1, channels).astype(np.float64) / 32768.0, rate


def write_wav(path, audio, rate):
    """Writes float (samples, channels) audio in [-1, 1] as a 16-bit WAV."""
    data = np.round(audio * 32767.0).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(data.shape[1])
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(data.tobytes())
