/*
 * Runs the spectrogram calculation and the onset finder on whole jobs filled with made-up audio,
 * and checks what they leave in the job. SetAudio fills a job, and Compute runs
 * AutoFocusSpectrogram on it while a PassLog collects the signals it sends. A run leaves a preview
 * spectrogram, a Q-map and a main spectrogram; Recalculate then reuses that Q-map, and
 * TimeIndicator works on the finished job to set its times. Settings such as the thread count and
 * resolution are put in the job before Compute.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "analysis/AutoFocusSpectrogram.h"
#include "analysis/TimeIndicator.h"
#include "core/Spectrogram.h"
#include "core/TranscriptionJob.h"

namespace {

// Gives the job a single channel that covers its whole length. The parameter is moved from early
// on, so the later lines must read job->mono_ instead.
void SetAudio(TranscriptionJob* job, std::vector<float> mono, double sr) {
  job->sample_rate_ = sr;
  job->mono_ = std::move(mono);
  job->frame_count_ = static_cast<int>(job->mono_.size());
  job->duration_ = job->frame_count_ / sr;
  job->start_time_ = 0.0;
  job->stop_time_ = job->duration_;
  job->channels_ = {job->mono_};
  job->channel_count_ = 1;
}

std::vector<float> Sine(double f, double amplitude, double sr, double seconds) {
  std::vector<float> out(static_cast<size_t>(sr * seconds));
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * f * i / sr));
  return out;
}

// Decaying notes of random pitch every 60 ms: a dense passage.
std::vector<float> DensePassage(double sr, double seconds, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> key(20, 70);
  std::vector<float> out(static_cast<size_t>(sr * seconds), 0.0f);
  // A note lasts 0.3 s and a new one starts every 0.06 s, so about five sound at once after the
  // start. Keys 20 to 70 give roughly 87 to 1568 Hz.
  for (double start = 0.0; start < seconds; start += 0.06) {
    const double f = 27.5 * std::pow(2.0, key(gen) / 12.0);
    const size_t s0 = static_cast<size_t>(start * sr);
    for (size_t i = s0; i < out.size() && i < s0 + static_cast<size_t>(0.3 * sr); ++i) {
      const double t = (i - s0) / sr;
      out[i] += static_cast<float>(8000.0 * std::exp(-t * 12.0) * std::sin(2 * M_PI * f * t));
    }
  }
  return out;
}

// What one run reported, in order of arrival. The spectrogram pointers refer to members of the
// job, so they are valid only while it lives.
struct PassLog {
  std::vector<JobTasks::Tasks> tasks;
  std::vector<std::pair<int, int>> last_progress;  // per pass: (finished, count) of its last report
  std::vector<std::pair<bool, bool>> ready;
  std::vector<const Spectrogram*> ready_spectrograms;
};

PassLog Compute(TranscriptionJob* job) {
  Messages messages;
  AutoFocusSpectrogram afs(messages);
  PassLog run;
  std::mutex m;
  QObject::connect(
      &afs, &AutoFocusSpectrogram::ProgressUpdate, &afs,
      [&](TranscriptionJob*, JobTasks::Tasks task, int finished, int count) {
        // The direct connection runs this in whichever thread reports progress, so the log needs
        // the lock. Queued delivery would need an event loop, which is not run here.
        std::lock_guard<std::mutex> lock(m);
        // A change of task opens a new entry, so tasks lists the passes in order, one entry for
        // each unbroken series of reports.
        if (run.tasks.empty() || run.tasks.back() != task) {
          run.tasks.push_back(task);
          run.last_progress.push_back({0, count});
        }
        auto& last = run.last_progress.back();
        // Reports from several threads can arrive out of order, so the highest count is kept
        // instead of the latest.
        last.first = std::max(last.first, finished);
      },
      Qt::DirectConnection);
  QObject::connect(&afs, &AutoFocusSpectrogram::SpectrogramReady,
                   [&](bool display, bool add, const Spectrogram* s) {
                     run.ready.push_back({display, add});
                     run.ready_spectrograms.push_back(s);
                   });
  afs.Calculate(job);
  return run;
}

bool AllFinite(const Spectrogram& s) {
  for (const auto& row : s.amplitudes_)
    for (float v : row)
      if (!std::isfinite(v))
        return false;
  return true;
}

TEST(AutoFocusSpectrogram, SineAtAKeyPeaksInItsCentreBinWithItsAmplitude) {
  TranscriptionJob job;
  job.thread_count_ = 4;
  const int key = 48;  // A4, 440 Hz
  SetAudio(&job, Sine(440.0, 3000.0, 22050.0, 1.5), 22050.0);
  const PassLog run = Compute(&job);

  const Spectrogram& main = job.spectrogram_;
  ASSERT_EQ(main.frequency_count_, 352);
  // A key has four bins and its centre is the third of them: 48 * 4 + 2 = 194. Four bins to either
  // side is one semitone.
  const int centre = key * 4 + 2;
  EXPECT_NEAR(main.frequencies_[centre], 440.0, 0.01);
  // The first 60 and the last 20 frames are left out, as the start and end of the sound can affect
  // the level there.
  for (int t = 60; t < main.time_count_ - 20; ++t) {
    EXPECT_NEAR(main.amplitudes_[centre][t], 3000.0, 30.0) << "frame " << t;
    for (int b : {centre - 4, centre + 4})
      EXPECT_LT(main.amplitudes_[b][t], main.amplitudes_[centre][t]);
  }
  // Announcements, progress in bins, and the job's bookkeeping.
  EXPECT_EQ(run.ready, (std::vector<std::pair<bool, bool>>{{true, false}, {true, true}}));
  EXPECT_EQ(run.ready_spectrograms[0], &job.preview_spectrogram_);
  EXPECT_EQ(run.ready_spectrograms[1], &job.spectrogram_);
  EXPECT_EQ(run.tasks, (std::vector<JobTasks::Tasks>{JobTasks::kPreview, JobTasks::kLeftChannel}));
  // The preview has 53 bins and the main pass 352, which is 88 keys times 4. Both must report
  // their full count.
  EXPECT_EQ(run.last_progress, (std::vector<std::pair<int, int>>{{53, 53}, {352, 352}}));
  EXPECT_TRUE(job.spectrogram_loaded_);
  EXPECT_EQ(job.spectrograms_, std::vector<Spectrogram*>{&job.spectrogram_});
  EXPECT_FLOAT_EQ(job.preview_spectrogram_.ceiling_value_, 1.0f);
  EXPECT_EQ(job.q_map_.name_, "Q-map");
}

TEST(AutoFocusSpectrogram, SilenceGivesZerosAndTheBaseQ) {
  TranscriptionJob job;
  job.thread_count_ = 2;
  SetAudio(&job, std::vector<float>(22050, 0.0f), 22050.0);
  Compute(&job);
  for (const Spectrogram* s : {&job.preview_spectrogram_, &job.spectrogram_})
    for (const auto& row : s->amplitudes_)
      EXPECT_EQ(row, std::vector<float>(row.size(), 0.0f));
  EXPECT_EQ(job.preview_spectrogram_.scale_, 1.0);
  // One second of audio gives a Q-map of 53 rows and 10 frames, and silence must leave each cell
  // at exactly 5.
  ASSERT_EQ(job.q_map_.frequency_count_, 53);
  ASSERT_EQ(job.q_map_.time_count_, 10);
  for (const auto& row : job.q_map_.amplitudes_)
    EXPECT_EQ(row, std::vector<float>(10, 5.0f));
}

TEST(AutoFocusSpectrogram, DensePassageRaisesQWithinItsLimit) {
  TranscriptionJob job;
  job.thread_count_ = 8;
  SetAudio(&job, DensePassage(22050.0, 2.5, 5), 22050.0);
  Compute(&job);
  // Both start values lie outside the expected range of 5 to 40, so the first cell replaces them.
  float highest = 0.0f, lowest = 100.0f;
  for (const auto& row : job.q_map_.amplitudes_) {
    for (float q : row) {
      highest = std::max(highest, q);
      lowest = std::min(lowest, q);
    }
  }
  EXPECT_GT(highest, 5.0f);
  EXPECT_LE(highest, 40.0f);
  // Q must rise only where the sound calls for it: with the check for a value above 5, this shows
  // that the map is not uniform.
  EXPECT_EQ(lowest, 5.0f);
  // Q-map frame t sampled preview frame 20 t.
  EXPECT_DOUBLE_EQ(job.q_map_.times_[3], job.preview_spectrogram_.times_[60]);
}

TEST(AutoFocusSpectrogram, ThreadCountsGiveIdenticalSpectrograms) {
  // 16 threads also make the preview's work items groups of 4 bins instead of 8.
  const auto audio = DensePassage(22050.0, 1.0, 9);
  TranscriptionJob one;
  one.thread_count_ = 1;
  SetAudio(&one, audio, 22050.0);
  Compute(&one);
  for (int threads : {8, 16}) {
    TranscriptionJob many;
    many.thread_count_ = threads;
    SetAudio(&many, audio, 22050.0);
    Compute(&many);
    // The comparison is exact, because the way bins are divided among threads must not change a
    // single value. That depends on a row being the same whichever bins are computed along with
    // it.
    EXPECT_EQ(one.preview_spectrogram_.amplitudes_, many.preview_spectrogram_.amplitudes_);
    EXPECT_EQ(one.q_map_.amplitudes_, many.q_map_.amplitudes_);
    EXPECT_EQ(one.spectrogram_.amplitudes_, many.spectrogram_.amplitudes_);
  }
}

TEST(AutoFocusSpectrogram, EightKilohertzAudioGivesOnlyFiniteValues) {
  TranscriptionJob job;
  job.thread_count_ = 4;
  std::vector<float> audio = DensePassage(8000.0, 2.0, 2);
  // A strong tone 50 Hz below half the sample rate, so that the bins next to the limit have
  // something to filter.
  const auto high = Sine(3950.0, 5000.0, 8000.0, 2.0);
  for (size_t i = 0; i < audio.size(); ++i)
    audio[i] += high[i];
  SetAudio(&job, audio, 8000.0);
  Compute(&job);
  EXPECT_TRUE(AllFinite(job.preview_spectrogram_));
  EXPECT_TRUE(AllFinite(job.spectrogram_));
  EXPECT_TRUE(std::isfinite(job.spectrogram_.max_));
  // Bins at or above 4 kHz stay empty.
  EXPECT_EQ(job.spectrogram_.amplitudes_[351], std::vector<float>(job.spectrogram_.time_count_));
}

TEST(AutoFocusSpectrogram, ResolutionFollowsTheJob) {
  struct Case {
    bool find_notes;
    const char* input;
    double freq_resolution;
    int time_step_ms;
    int bins;
    double step;
  };
  // The bin count is 88 keys times the bins per key. The second case has a job step of 5 ms but a
  // result of 10 ms, while the third keeps its 20 ms. The upper-case extension must be recognised
  // as MIDI too.
  const std::vector<Case> cases = {
      {true, "a.wav", 8.0, 5, 352, 0.01},   // note finding: the network's resolution
      {false, "a.wav", 2.0, 5, 176, 0.01},  // no notes: own bins, 10 ms
      {true, "a.MID", 2.0, 20, 176, 0.02},  // MIDI input: own bins and step
  };
  for (const Case& c : cases) {
    TranscriptionJob job;
    job.find_notes_ = c.find_notes;
    job.input_filename_ = c.input;
    job.freq_resolution_ = c.freq_resolution;
    job.time_step_ = c.time_step_ms;
    SetAudio(&job, Sine(220.0, 1000.0, 22050.0, 0.3), 22050.0);
    Compute(&job);
    EXPECT_EQ(job.spectrogram_.frequency_count_, c.bins) << c.input;
    EXPECT_DOUBLE_EQ(job.spectrogram_.time_step_, c.step) << c.input;
  }
  // The display recalculation always uses the job's own resolution, with the first Q-map.
  TranscriptionJob job;
  job.freq_resolution_ = 8.0;
  job.time_step_ = 5;
  SetAudio(&job, Sine(220.0, 1000.0, 22050.0, 0.3), 22050.0);
  Compute(&job);
  const auto q_map = job.q_map_.amplitudes_;
  Messages messages;
  // A new object shares nothing with the one inside Compute, so the first Q-map has to come from
  // the job.
  AutoFocusSpectrogram afs(messages);
  // Kept both as an address and as a copy: the address shows whether the rows were reallocated,
  // the copy whether their values changed.
  const std::vector<float>* main_row = &job.spectrogram_.amplitudes_[0];
  const std::vector<float> main_before = *main_row;
  afs.Recalculate(&job);
  ASSERT_NE(job.display_spectrogram_, nullptr);
  // 704 is 88 keys times 8 bins, and 60 frames are 0.3 s at the job's own 5 ms, which is not
  // raised to 10 ms here.
  EXPECT_EQ(job.display_spectrogram_->frequency_count_, 704);
  EXPECT_EQ(job.display_spectrogram_->time_count_, 60);
  EXPECT_GT(job.display_spectrogram_->max_, 500.0f);
  EXPECT_EQ(job.q_map_.amplitudes_, q_map);
  // The matrix a window may be drawing is neither reallocated nor rewritten.
  EXPECT_EQ(&job.spectrogram_.amplitudes_[0], main_row);
  EXPECT_EQ(*main_row, main_before);
  EXPECT_EQ(job.spectrogram_.frequency_count_, 352);
}

TEST(AutoFocusSpectrogram, CancelledJobIsLeftUntouched) {
  TranscriptionJob job;
  SetAudio(&job, Sine(220.0, 1000.0, 22050.0, 0.3), 22050.0);
  // Cancelled before the calculation starts, so neither a signal nor a result may appear.
  job.Cancel();
  const PassLog run = Compute(&job);
  EXPECT_TRUE(run.ready.empty());
  EXPECT_FALSE(job.spectrogram_loaded_);
  EXPECT_TRUE(job.spectrogram_.amplitudes_.empty());
}

// Clicks every 0.4 s: short decaying bursts of several partials.
std::vector<float> ClickTrack(double sr, double seconds, std::vector<double>* click_times) {
  std::vector<float> out(static_cast<size_t>(sr * seconds), 0.0f);
  // For 2.5 s the clicks fall at 0.25, 0.65 and so on up to 2.25, six in all. A click is cut off
  // after 0.1 s, when its envelope is down to e^-6 or about 0.25 %, so silence separates it from
  // the next.
  for (double c = 0.25; c < seconds - 0.2; c += 0.4) {
    click_times->push_back(c);
    const size_t s0 = static_cast<size_t>(c * sr);
    for (size_t i = s0; i < out.size() && i < s0 + static_cast<size_t>(0.1 * sr); ++i) {
      const double t = (i - s0) / sr;
      double v = 0.0;
      for (double f : {110.0, 440.0, 1000.0, 2500.0})
        v += std::sin(2 * M_PI * f * t);
      out[i] += static_cast<float>(6000.0 * std::exp(-t * 60.0) * v);
    }
  }
  return out;
}

TEST(TimeIndicator, OnsetsOfAClickTrackFallOnTheClicksOrJustBefore) {
  {
    const int threads = 8;
    TranscriptionJob job;
    job.thread_count_ = threads;
    std::vector<double> clicks;
    SetAudio(&job, ClickTrack(22050.0, 2.5, &clicks), 22050.0);
    Compute(&job);
    TimeIndicator indicator;
    indicator.Calculate(&job);
    // A wrong count ends the test here, as the loop below indexes both lists together.
    ASSERT_EQ(job.indicator_times_.size(), clicks.size()) << threads;
    EXPECT_EQ(job.edit_times_, job.indicator_times_);
    for (size_t i = 0; i < clicks.size(); ++i) {
      // On the click's frame or up to the look-ahead of 4 frames before it.
      EXPECT_LE(job.indicator_times_[i], clicks[i] + 0.01 + 1e-9) << i;
      EXPECT_GE(job.indicator_times_[i], clicks[i] - 0.04 - 1e-9) << i;
    }
    // This fills the gaps in edit_times_ until neighbours are at most 0.12 s apart. A gap of 0.4
    // s, for example, needs at least three times put in between.
    indicator.RecalculateIndicatorTimes(&job);
    for (size_t i = 1; i < job.edit_times_.size(); ++i)
      EXPECT_LE(job.edit_times_[i] - job.edit_times_[i - 1], 0.12 + 1e-12);
    EXPECT_EQ(job.edit_times_.front(), job.indicator_times_.front());
  }
}

TEST(TimeIndicator, WithoutOnsetsTheSecondFrameOrTheOnlyOneIsUsed) {
  for (int frames : {1, 50}) {
    TranscriptionJob job;
    job.spectrogram_.time_step_ = 0.01;
    job.spectrogram_.q_ = 12.0;
    // No audio is needed, since the indicator works from the main spectrogram. The step is set
    // beforehand because Initialize is given only the start, the stop and the resolution.
    job.spectrogram_.Initialize(2.0, 2.0 + frames * 0.01, 4);
    TimeIndicator indicator;
    indicator.Calculate(&job);
    // The second frame lies one step after the start, at 2.0 + 0.01 s; a single frame leaves only
    // the start itself.
    const double expected = frames > 1 ? 2.01 : 2.0;
    EXPECT_EQ(job.indicator_times_, std::vector<double>{expected}) << frames;
    EXPECT_EQ(job.edit_times_, std::vector<double>{expected}) << frames;
  }
  TranscriptionJob cancelled;
  cancelled.spectrogram_.time_step_ = 0.01;
  cancelled.spectrogram_.Initialize(0.0, 0.5, 4);
  cancelled.Cancel();
  // A cancelled job must not even get the fallback time that the loop above expects.
  TimeIndicator().Calculate(&cancelled);
  EXPECT_TRUE(cancelled.edit_times_.empty());
}

}  // namespace
