"""Shared parts of the quality benches: the cache folder, rendering through a piano and
instruments training never hears, running the features tool, and printing tables.

The clips come from the training generators (tools/train/) with held-out seeds, so no clip was
ever trained on or used for the training runs' validation (those use the first held-out seeds).
"""

import hashlib
import os
import shutil
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
CACHE = os.path.join(ROOT, ".cache", "quality")
DEFAULT_TOOL = os.path.join(ROOT, "build", "tools", "features", "ivorycanvas-features")
# Seeds from 1,000,000 up are held out of training; the training runs validate on the first
# few of them, so measurement takes its own stretch further up.
BENCH_SEED_START = 2_000_000
SAMPLE_RATE = 44100

# The Debian timidity configuration sources a GM soundfont that training renders with; the
# benches use the freepats patches only, and remove those soundfonts explicitly in case the
# system configuration pulls one in.
TRAINING_SOUNDFONTS = ["/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2"]
FREEPATS_CONFIG = "/etc/timidity/freepats.cfg"


def add_common_arguments(parser, clips=10, duration=30.0):
    parser.add_argument("--tool", default=DEFAULT_TOOL,
                        help="the ivorycanvas-features binary (default: %(default)s)")
    parser.add_argument("--clips", type=int, default=clips, help="number of clips (%(default)s)")
    parser.add_argument("--duration", type=float, default=duration,
                        help="seconds per clip (%(default)s)")
    parser.add_argument("--generators", default=os.path.join(ROOT, "tools", "train"),
                        help="folder of the training generators (default: %(default)s)")
    parser.add_argument("--cache", default=CACHE, help="clips and results (default: %(default)s)")


def timidity_problem():
    """Why clips cannot be rendered, or None."""
    if shutil.which("timidity") is None:
        return "timidity is not installed (scripts/install-deps.sh installs it)"
    if not os.path.exists(FREEPATS_CONFIG):
        return f"{FREEPATS_CONFIG} is missing (package freepats)"
    return None


def clip_name(seed, duration, content):
    """Cache name of a clip: its seed, length and a digest of its content (a numpy array), so a
    changed generator never meets audio rendered from an earlier one."""
    digest = hashlib.sha1(content.tobytes()).hexdigest()[:10]
    return f"{seed}-{duration:g}s-{digest}"


def render(midi_path, wav_path):
    """Renders a MIDI file to a 44100 Hz 16-bit WAV through timidity's freepats instruments."""
    command = ["timidity", "-c", FREEPATS_CONFIG]
    for soundfont in TRAINING_SOUNDFONTS:
        command += ["-x", f"soundfont {soundfont} remove"]
    # Timidity drops the silence before the first note unless told otherwise; the labels count
    # from the start of the file.
    command += ["--preserve-silence", "-Ow", "-s", str(SAMPLE_RATE), "-o", wav_path, midi_path]
    subprocess.run(command, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE, timeout=300)


def run_tool(args, timeout=900):
    """Runs a command; returns its stdout, or raises RuntimeError with its stderr."""
    done = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=timeout)
    if done.returncode != 0:
        raise RuntimeError(done.stderr.strip() or f"exit code {done.returncode}")
    return done.stdout


def check_tool(path):
    if not os.access(path, os.X_OK):
        sys.exit(f"{path} not found: build the project first (scripts/build.sh) or pass --tool")


def import_generator(folder, module):
    """The generator module from the training tools, or None when it is not there."""
    if not os.path.exists(os.path.join(folder, module + ".py")):
        return None
    if folder not in sys.path:
        sys.path.insert(0, folder)
    return __import__(module)


def print_table(header, rows):
    widths = [max(len(str(c)) for c in column) for column in zip(header, *rows)]
    for row in [header] + rows:
        print("  ".join(str(c).rjust(w) for c, w in zip(row, widths)))


def fmt(value):
    return "-" if value is None else f"{value:.3f}"
