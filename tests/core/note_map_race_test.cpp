#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "AudioSink.h"
#include "PlaybackManager.h"
#include "TranscriptionJob.h"
#include "WavBytes.h"

namespace {

// An editor thread toggles notes through the job's locked members while the playback thread
// mixes the note map into its buffers, as a right click during playback does. The
// ThreadSanitizer tree runs this test.
TEST(NoteMapRaceTest, TogglingWhilePlaybackWalksTheMap) {
  const int rate = 22050;
  const int first_key = 30;
  const int key_count = 8;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString prefix = dir.filePath("piano_key_");
  std::vector<short> sample(rate / 10);
  for (size_t i = 0; i < sample.size(); ++i)
    sample[i] = short(1000 - int(i % 2000));
  for (int k = first_key; k < first_key + key_count; ++k) {
    QFile file(prefix + QString::number(k) + ".wav");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const std::vector<char> bytes = WavBytes::Mono(sample, rate);
    file.write(bytes.data(), qint64(bytes.size()));
  }
  PlaybackManager playback(prefix,
                           [](const QAudioFormat&, QObject*) -> AudioSink* { return nullptr; });
  auto job = std::make_shared<TranscriptionJob>();
  job->sample_rate_ = rate;
  job->channel_count_ = 1;
  const auto note_at = [&](int i) {
    InteractiveNote note;
    note.key_ = first_key + i % key_count;
    note.start_ = (i % 40) * 0.025;
    note.velocity_ = 80;
    return note;
  };
  // The samples are loaded before the threads start, so that only the map is shared.
  for (int i = 0; i < key_count; ++i)
    job->InsertNote(note_at(i));
  std::vector<short> buffer(4096, 0);
  playback.AddNotesToAudio(0, 1.0, job.get(), &buffer);
  for (int i = 0; i < key_count; ++i)
    job->EraseNote({note_at(i).start_, note_at(i).key_});

  std::atomic<bool> editing{true};
  std::atomic<int> walks{0};
  std::thread player([&] {
    std::vector<short> block(2048);
    int frame = 0;
    while (editing || walks == 0) {
      std::fill(block.begin(), block.end(), 0);
      playback.AddNotesToAudio(frame, 0.5, job.get(), &block);
      frame = (frame + 2048) % rate;
      ++walks;
    }
  });
  std::thread editor([&] {
    for (int i = 0; i < 10000; ++i) {
      const InteractiveNote note = note_at(i * 7);
      if (!job->InsertNote(note))
        job->EraseNote({note.start_, note.key_});
    }
    editing = false;
  });
  editor.join();
  player.join();
  EXPECT_GT(walks.load(), 0);
  EXPECT_LE(job->notes_.size(), 40u);
}

}  // namespace
