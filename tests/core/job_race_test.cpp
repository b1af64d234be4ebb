#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cmath>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "TestAudio.h"
#include "core/JobProcessor.h"
#include "core/Paths.h"
#include "core/Preferences.h"
#include "core/TranscriptionJob.h"
#include "nn/NetWeights.h"

#if defined(__SANITIZE_THREAD__)
// Qt and GLib are not built with the sanitizer: it cannot see that QThread::wait orders a
// worker's last wake-up of its own wait condition before the condition is destroyed, nor the
// event loop's own wake-ups.
extern "C" const char* __tsan_default_suppressions() {
  return "race:QWaitCondition::~QWaitCondition\ncalled_from_lib:libglib-2.0.so.0\n";
}
#endif

namespace {

struct Result {
  bool finished = false;
  std::vector<std::pair<int, double>> notes;  // key, start
  std::vector<std::pair<int, double>> beats;  // number, time
  std::vector<double> fractions;              // as reported
  int messages = 0;
};

// networks_first: the order of long audio, the beat networks before the windows.
Result Transcribe(const QString& wav, int threads, bool networks_first = false) {
  QTemporaryDir dir;
  Paths paths(dir.path());
  Preferences preferences(paths.preferences_path_);
  Messages messages;
  JobProcessor processor(preferences, messages, paths);
  if (networks_first)
    processor.SetNetworksBesideLongest(0);
  Result result;
  std::mutex mutex;
  const auto D = Qt::DirectConnection;
  QObject::connect(
      &processor, &JobProcessor::ProgressUpdate, &processor,
      [&](TranscriptionJob*, JobTasks::Tasks, int, int, double fraction) {
        std::lock_guard<std::mutex> lock(mutex);
        if (fraction >= 0)
          result.fractions.push_back(fraction);
      },
      D);
  QObject::connect(
      &processor, &JobProcessor::Message, &processor,
      [&](Messages::Message, const QString&) {
        std::lock_guard<std::mutex> lock(mutex);
        ++result.messages;
      },
      D);
  auto job = std::make_shared<TranscriptionJob>();
  job->input_filename_ = wav;
  job->thread_count_ = threads;
  job->find_notes_ = true;
  processor.ProcessJob(job);
  result.finished = job->finished_;
  for (const Note& note : job->note_list_)
    result.notes.push_back({note.key_, note.start_});
  for (const Beat& beat : job->beats_)
    result.beats.push_back({beat.number_, beat.time_});
  return result;
}

// The beat stage runs beside the spectrograms and notes when a job has several threads, both
// reporting progress and writing to the job, and on long audio its tracker beside them after
// its networks; the ThreadSanitizer tree runs this test. The results are those of one thread,
// and the job's fraction never goes back.
TEST(JobRaceTest, BeatsBesideSpectrogramsAndNotes) {
  int argc = 1;
  char name[] = "job_race_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QString error;
  ASSERT_TRUE(SetNetWeights(&error)) << error.toStdString();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Two seconds of plucked fifths, four a second.
  const int rate = 22050;
  std::vector<float> samples(2 * rate);
  for (size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i % (rate / 4)) / rate;
    const double f = 220.0 * ((i / (rate / 4)) % 2 ? 1.5 : 1.0);
    samples[i] = static_cast<float>(0.3 * std::exp(-6 * t) *
                                    (std::sin(2 * M_PI * f * t) + std::sin(3 * M_PI * f * t)));
  }
  const QString wav = test_audio::MakeFloatWav(dir.filePath("fifths.wav"), rate, 1, samples);
  ASSERT_FALSE(wav.isEmpty());

  const Result one = Transcribe(wav, 1);
  ASSERT_TRUE(one.finished);
  EXPECT_FALSE(one.beats.empty());
  EXPECT_FALSE(one.notes.empty());
  for (const bool networks_first : {false, true}) {
    SCOPED_TRACE(networks_first ? "networks first" : "networks beside the windows");
    const Result four = Transcribe(wav, 4, networks_first);
    ASSERT_TRUE(four.finished);
    EXPECT_EQ(four.messages, 0);
    EXPECT_EQ(four.beats, one.beats);
    EXPECT_EQ(four.notes, one.notes);
    ASSERT_FALSE(four.fractions.empty());
    for (size_t i = 1; i < four.fractions.size(); ++i)
      EXPECT_GE(four.fractions[i], four.fractions[i - 1]) << i;
    EXPECT_DOUBLE_EQ(four.fractions.back(), 1.0);
  }
}

}  // namespace
