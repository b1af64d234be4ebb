#pragma once

#include <QObject>

class TranscriptionJob;

// Key signature and tempo marks of a transcription, written into the job's beat list. Keeps no
// state between calls; runs on whichever thread owns the job at the time.
class MusicAnalysis : public QObject {
  Q_OBJECT
 public:
  // CalculateKeySignature, CalculateMajorTempos, then rebuilds job->beats_analyzer_ so that it
  // sees the new values. A job without beats keeps its (empty) list; without notes the key is
  // C major.
  void Calculate(TranscriptionJob* job);
  // Writes to key_ of the first beat the key (in fifths) whose missing pitch classes hold the
  // fewest of the job's notes; ties go to the key tried first (0, 1, ..., 7, -1, ..., -7).
  // One key for the whole job: a modulation is not followed.
  void CalculateKeySignature(TranscriptionJob* job);
  // Marks tempo_ (quarter notes per minute, rounded) on the first beat and on every beat whose
  // calculated tempo departs by more than 20 % from the last marked one; other beats keep
  // their tempo_. Rebuilds job->beats_analyzer_ first.
  void CalculateMajorTempos(TranscriptionJob* job);
};
