#pragma once

class BeatGraphicsItem;

// One beat of the job's beat grid. Beats carry only changes: a zero numerator, denominator or
// tempo, or a key of kNoKeyChange, means "as before" (BeatsAnalyzer carries values forward).
// The defaults are those of a beat that a reader is about to fill.
struct Beat {
  static constexpr int kNoKeyChange = 1000;

  int number_ = 0;          // beat number within its measure; 1 = downbeat
  double time_ = -1.0;      // seconds
  int numerator_ = 0;       // time-signature numerator starting here; 0 = unchanged
  int denominator_ = 0;     // time-signature denominator; 0 = unchanged
  int tempo_ = 0;           // quarter notes per minute starting here; 0 = unchanged
  int key_ = kNoKeyChange;  // key signature in fifths (-7..7) starting here
  // The editor's marker of the beat: non-owning, null until drawn, GUI thread only.
  BeatGraphicsItem* item_ = nullptr;
};
