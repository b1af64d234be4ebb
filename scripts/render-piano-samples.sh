#!/usr/bin/env bash
# Renders the program's 88 piano samples: scripts/render-piano-samples.sh OUT_DIR [SOUNDFONT]
# Writes OUT_DIR/piano_key_0.wav (A0) ... piano_key_87.wav (C8): 22050 Hz, mono, 16-bit PCM,
# each key struck at one fixed velocity, from the acoustic grand piano (program 0) of the
# General MIDI soundfont. One synthesizer run renders all keys in sequence; sox cuts them apart.
set -euo pipefail
out="${1:?usage: render-piano-samples.sh OUT_DIR [SOUNDFONT]}"
soundfont="${2:-/usr/share/sounds/sf2/FluidR3_GM.sf2}"
rate=22050
velocity=100
hold_ticks=2400  # 2.5 s held at 960 ticks per second (120 bpm, 480 per quarter)
gap_ticks=480    # 0.5 s of release before the next key
slot_seconds=3   # hold + release: the length of every sample

[ -f "$soundfont" ] || { echo "soundfont not found: $soundfont" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Standard MIDI file, format 0: the 88 keys one after another, each held then released.
vlq() {  # variable-length quantity of $1 (below 2^14), as printf escapes
  local v=$1
  if [ "$v" -lt 128 ]; then printf '\\x%02x' "$v"
  else printf '\\x%02x\\x%02x' $(((v >> 7) | 0x80)) $((v & 0x7f)); fi
}
track='\x00\xc0\x00'  # at time 0, program 0: acoustic grand piano
len=3
for key in $(seq 0 87); do
  note=$((key + 21))
  d=$([ "$key" -eq 0 ] && echo 0 || echo $gap_ticks)
  ev="$(vlq $d)$(printf '\\x90\\x%02x\\x%02x' $note $velocity)$(vlq $hold_ticks)$(printf '\\x80\\x%02x\\x00' $note)"
  track+="$ev"
  len=$((len + $(printf "$ev" | wc -c)))
done
track+="$(vlq $gap_ticks)"'\xff\x2f\x00'
len=$((len + $(printf "$(vlq $gap_ticks)" | wc -c) + 3))
{
  printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xe0'
  printf 'MTrk'
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((len >> 24 & 255)) $((len >> 16 & 255)) \
    $((len >> 8 & 255)) $((len & 255)))"
  printf "$track"
} >"$work/keys.mid"

# No reverb or chorus: the samples are the dry instrument.
fluidsynth -q -n -i -R 0 -C 0 -g 2.0 -r "$rate" -O s16 -T wav -F "$work/all.wav" \
  "$soundfont" "$work/keys.mid" >/dev/null

mkdir -p "$work/keys"
seq 0 87 | xargs -P "$(nproc)" -I{} sh -c \
  'sox -D "$1" -c 1 -b 16 "$2/piano_key_$3.wav" trim $(($3 * $4)) $4 fade t 0 $4 0.25' \
  sh "$work/all.wav" "$work/keys" {} "$slot_seconds"

mkdir -p "$out"
for key in $(seq 0 87); do mv -f "$work/keys/piano_key_$key.wav" "$out/"; done
