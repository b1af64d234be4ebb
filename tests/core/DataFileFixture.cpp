/*
 * Builds a small job in memory, saves it with Icdt and turns jobs into plain numbers for
 * comparison. WriteFile chains MakeJob and Write; once a file has been read back, the ContentOf of
 * both jobs can be compared with ==. The beats and notes are fixed and reach 3.5 s whatever
 * spec.seconds says, so a shorter length leaves some of them past the end of the audio.
 */
#include "DataFileFixture.h"

#include <cmath>

#include "icdt/Icdt.h"

namespace data_file_fixture {

namespace {

constexpr int kRate = 22050;

// Keeps three collections in step: the plain list, the interactive notes keyed by start and then
// key, and the edit times. A chord adds its start once per note, so MakeJob puts 0.0 into
// edit_times_ three times.
void AddNote(TranscriptionJob* job, int key, double start, double end, int velocity) {
  Note note;
  note.key_ = key;
  note.start_ = start;
  note.end_ = end;
  note.score_ = 0.75;
  note.velocity_ = velocity;
  job->note_list_.push_back(note);
  job->notes_.emplace(std::make_pair(start, key), InteractiveNote(note));
  job->edit_times_.push_back(start);
}

}  // namespace

std::unique_ptr<TranscriptionJob> MakeJob(const Spec& spec) {
  auto job = std::make_unique<TranscriptionJob>();
  job->version_ = "4.1.4";
  job->audio_title_ = spec.title;
  job->title_ = spec.title;
  job->audio_filename_ = QStringLiteral("/music/") + spec.title + QStringLiteral(".wav");
  job->start_time_ = 0.0;
  job->stop_time_ = spec.seconds;
  job->duration_ = spec.seconds;
  job->sample_rate_ = kRate;
  job->channel_count_ = 2;
  job->frame_count_ = static_cast<int>(spec.seconds * kRate);
  job->channels_.assign(2, std::vector<float>(job->frame_count_, 0.0f));
  job->mono_.assign(job->frame_count_, 0.0f);
  for (int i = 0; i < job->frame_count_; ++i) {
    const double t = static_cast<double>(i) / kRate;
    double v = 0.0;
    for (double f : {261.63, 329.63, 392.0})
      v += 1500.0 * std::sin(2 * M_PI * f * t);
    // Samples are whole numbers within 4500 either way, from three sines of 1500. The mono mean
    // can end in a half: 101 and 50 give 75.5.
    job->channels_[0][i] = static_cast<float>(std::trunc(v));
    job->channels_[1][i] = static_cast<float>(std::trunc(0.5 * v));
    job->mono_[i] = 0.5f * (job->channels_[0][i] + job->channels_[1][i]);
  }

  if (spec.spectrogram) {
    Spectrogram& s = job->spectrogram_;
    s.time_step_ = 0.05;
    s.Initialize(0.0, spec.seconds, 1.0);
    // A repeating pattern of whole values from 1 to 50, which min_ and max_ below must match. Bin
    // 10 at frame 5 gives 85 % 50 = 35, so 36. The percentile values are set by hand and not
    // computed from the pattern.
    for (int bin = 0; bin < s.frequency_count_; ++bin)
      for (int t = 0; t < s.time_count_; ++t)
        s.amplitudes_[bin][t] = 1.0f + static_cast<float>((bin * 7 + t * 3) % 50);
    s.min_ = 1.0f;
    s.max_ = 50.0f;
    s.percentile_ = 97.0f;
    s.ceiling_percentile_ = 98.0f;
    s.percentile_value_ = 40.0f;
    s.ceiling_value_ = 45.0f;
  } else {
    job->icdt_compact_ = true;
  }

  if (spec.beats) {
    for (int i = 0; i < 8; ++i) {
      Beat beat;
      beat.number_ = i % 4 + 1;
      beat.time_ = 0.5 * i;
      job->beats_.push_back(beat);
    }
    // Only the first beat is given a signature, tempo and key, and this happens before the
    // analyzer receives the beats.
    Beat& first = job->beats_.front();
    first.numerator_ = 4;
    first.denominator_ = 4;
    first.tempo_ = 120;
    first.key_ = 0;
    job->beats_analyzer_.Set(job->beats_);
  }

  // C4 E4 G4 as a chord, then A4 and C5 one after the other (key index 39 is C4).
  AddNote(job.get(), 39, 0.0, 1.0, 80);
  AddNote(job.get(), 43, 0.0, 1.0, 70);
  AddNote(job.get(), 46, 0.0, 1.0, 70);
  AddNote(job.get(), 48, 1.0, 2.0, 90);
  AddNote(job.get(), 51, 2.0, 3.5, 100);
  return job;
}

bool Write(TranscriptionJob* job, const QString& path) {
  // The writer is handed only the job, so the path has to be stored in it first.
  job->icdt_filename_ = path;
  Icdt icdt;
  return icdt.Write(*job);
}

QString WriteFile(const Spec& spec, const QString& path) {
  auto job = MakeJob(spec);
  return Write(job.get(), path) ? path : QString();
}

Content ContentOf(const TranscriptionJob& job) {
  Content c;
  for (const auto& entry : job.notes_) {
    const Note& n = entry.second;
    c.notes.push_back({double(n.key_), n.start_, n.end_, double(n.velocity_)});
  }
  for (const Beat& b : job.beats_)
    c.beats.push_back({double(b.number_), b.time_, double(b.numerator_), double(b.denominator_),
                       double(b.tempo_), double(b.key_)});
  return c;
}

}  // namespace data_file_fixture
