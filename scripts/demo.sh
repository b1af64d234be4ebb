#!/usr/bin/env bash
# The main job: sets up if needed, builds, renders the bundled demo piece to audio and
# transcribes it headless into MusicXML, PDF, MIDI, the data file and the spectrogram CSV under
# build/demo/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/install-deps.sh
scripts/build.sh "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
out="$root/build/demo"
mkdir -p "$out"
if [ ! -f "$out/demo.wav" ]; then
  fluidsynth -ni -g 0.8 -r 44100 -F "$out/demo.wav" /usr/share/sounds/sf2/FluidR3_GM.sf2 \
    demo/demo.mid >/dev/null
fi
"$root/build/src/ivorycanvas" -a "$out/demo.wav" -x "$out/demo.musicxml" \
  -p "$out/demo.pdf" -m "$out/demo.mid" -d "$out/demo.icdt" -c "$out/demo_spectrogram.csv"
