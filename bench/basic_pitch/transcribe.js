// Peer note transcription for bench/transcription_quality: reads 22050 Hz mono float32 samples
// (raw, little-endian) and prints the notes found as CSV onset_s,offset_s,midi_pitch,velocity.
// The model comes from the package's own files, read into memory: nothing is fetched.
//
//   node transcribe.js clip.f32

const fs = require('fs');
const path = require('path');
const tf = require('@tensorflow/tfjs');
require('@tensorflow/tfjs-backend-wasm');
const bp = require('@spotify/basic-pitch');

function loadModel() {
  const dir = path.join(path.dirname(require.resolve('@spotify/basic-pitch/package.json')), 'model');
  const json = JSON.parse(fs.readFileSync(path.join(dir, 'model.json'), 'utf8'));
  const specs = [];
  const buffers = [];
  for (const group of json.weightsManifest) {
    specs.push(...group.weights);
    for (const p of group.paths) buffers.push(fs.readFileSync(path.join(dir, p)));
  }
  const all = Buffer.concat(buffers);
  const weightData = all.buffer.slice(all.byteOffset, all.byteOffset + all.byteLength);
  return tf.loadGraphModel(tf.io.fromMemory({
    modelTopology: json.modelTopology,
    weightSpecs: specs,
    weightData,
    format: json.format,
    generatedBy: json.generatedBy,
    convertedBy: json.convertedBy,
  }));
}

// The WebAssembly backend's Fill kernel of this release needs a dtype, which tf.signal.frame
// leaves out when it pads the last frame; the values are float32 here.
function patchFillKernel() {
  const fill = tf.getKernel('Fill', 'wasm');
  tf.unregisterKernel('Fill', 'wasm');
  tf.registerKernel({
    ...fill,
    kernelFunc: (args) => fill.kernelFunc(
        {...args, attrs: {...args.attrs, dtype: args.attrs.dtype || 'float32'}}),
  });
}

async function main() {
  const file = process.argv[2];
  if (!file) {
    console.error('usage: node transcribe.js clip.f32');
    process.exit(2);
  }
  await tf.setBackend('wasm');
  await tf.ready();
  patchFillKernel();
  const raw = fs.readFileSync(file);
  const audio = new Float32Array(raw.buffer.slice(raw.byteOffset, raw.byteOffset + raw.byteLength));
  const model = new bp.BasicPitch(loadModel());
  const frames = [];
  const onsets = [];
  const contours = [];
  await model.evaluateModel(audio, (f, o, c) => {
    frames.push(...f);
    onsets.push(...o);
    contours.push(...c);
  }, () => {});
  // The package's own defaults (onset 0.5, frame 0.3, minimum length 5 frames, onsets inferred,
  // melodia trick on).
  const notes = bp.noteFramesToTime(bp.addPitchBendsToNoteEvents(
      contours, bp.outputToNotesPoly(frames, onsets, 0.5, 0.3, 5)));
  notes.sort((a, b) => a.startTimeSeconds - b.startTimeSeconds || a.pitchMidi - b.pitchMidi);
  const lines = ['onset_s,offset_s,midi_pitch,velocity'];
  for (const n of notes) {
    lines.push(`${n.startTimeSeconds.toFixed(6)},` +
               `${(n.startTimeSeconds + n.durationSeconds).toFixed(6)},` +
               `${n.pitchMidi},${Math.round(n.amplitude * 127)}`);
  }
  process.stdout.write(lines.join('\n') + '\n');
}

main().catch((e) => {
  console.error(String(e && e.stack || e));
  process.exit(1);
});
