#pragma once

// The items of the editor's display: the ten layers of the plots scene and the two side views.
namespace display {

enum SceneItems : int {
  kBackground = 0,      // grey data area and side margins
  kSpectrogram = 1,     // colour tiles
  kNoteLines = 2,       // one line per piano key
  kCandidateNotes = 3,  // the note network's suggestions
  kNotes = 4,           // confirmed notes
  kHarmonicLines = 5,   // lines that follow the mouse
  kPlaybackLine = 6,
  kKeyboard = 7,  // side view, handled by the controller
  kTimeline = 8,  // side view, handled by the controller
  kSelection = 9,
  kBeats = 10,
  kBeatHighlight = 11,  // band over the selected beat
};

enum DisplayModes : int {
  kNoteMode = 0,     // note editing
  kMeasureMode = 1,  // beat and measure editing
};

}  // namespace display
