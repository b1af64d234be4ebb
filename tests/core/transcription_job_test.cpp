/*
 * Checks the data object behind a transcription, the step that turns a plain note into an
 * interactive one, and the hand-off on which one thread waits for another to finish a PDF. Each
 * test builds its own job or hand-off on the stack and sets public fields directly, so no state
 * passes between tests. Where threads are involved they call into those stack objects, and so they
 * are joined before the test ends. Cancelling ties the parts together: it locks the job, which
 * stops note editing, and it releases whoever waits on the job's hand-off.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <thread>
#include <vector>

#include "core/Keyboard.h"
#include "core/Note.h"
#include "core/TranscriptionJob.h"

namespace {

// Keys here are keyboard indexes from 0 to 87, not MIDI numbers. The note lasts 0.5 s, and
// velocity and frequency are not set, so tests that look at those rely on other code to fill them.
Note MakeNote(int key, double start, double score = 0.0) {
  Note note;
  note.key_ = key;
  note.start_ = start;
  note.end_ = start + 0.5;
  note.score_ = score;
  return note;
}

// MakeNote sets no frequency, so the value checked here can only come from the key: index 48 gives
// 440 Hz, and the end keys 0 and 87 give 27.5 and 4186 Hz. The comparisons are exact, so rounding
// the values differently would fail.
TEST(NoteTest, InteractiveNoteTakesTheKeyFrequency) {
  Note note = MakeNote(48, 1.0, 0.7);
  note.velocity_ = 90;
  const InteractiveNote interactive(note);
  EXPECT_EQ(interactive.frequency_, 440.0);
  EXPECT_EQ(interactive.key_, 48);
  EXPECT_EQ(interactive.start_, 1.0);
  EXPECT_EQ(interactive.score_, 0.7);
  EXPECT_EQ(interactive.velocity_, 90);
  EXPECT_EQ(interactive.item_, nullptr);
  EXPECT_EQ(interactive.playback_cursor_, 0);
  EXPECT_EQ(InteractiveNote(MakeNote(0, 0)).frequency_, 27.5);
  EXPECT_EQ(InteractiveNote(MakeNote(87, 0)).frequency_, 4186.0);
}

// The keys 88 and -1 are the first ones past either end. EXPECT_DEATH runs the statement in a
// child process and matches its error output, so the process must both die and mention key_ in its
// message.
TEST(NoteDeathTest, InteractiveNoteRejectsAKeyOutsideTheKeyboard) {
  EXPECT_DEATH(InteractiveNote(MakeNote(88, 0)), "key_");
  EXPECT_DEATH(InteractiveNote(MakeNote(-1, 0)), "key_");
}

// Only the last extension counts, in any letter case: song.mid.wav is neither MIDI nor a data
// file. An empty path is neither as well.
TEST(TranscriptionJobTest, ClassifiesInputByExtension) {
  const struct {
    const char* path;
    bool midi;
    bool icdt;
  } cases[] = {
      {"/a/song.mid", true, false},  {"/a/SONG.MID", true, false},
      {"/a/song.Midi", true, false}, {"/a/song.mid.wav", false, false},
      {"/a/song.ICDT", false, true}, {"/a/song.icdt.mp3", false, false},
      {"/a/song.wav", false, false}, {"", false, false},
  };
  for (const auto& c : cases) {
    TranscriptionJob job;
    job.input_filename_ = c.path;
    EXPECT_EQ(job.IsMidiInput(), c.midi) << c.path;
    EXPECT_EQ(job.IsIcdtInput(), c.icdt) << c.path;
  }
}

// The second Cancel must emit nothing, and a later LockJob must not bring the job back. The
// connection names no receiver object, so the lambda runs inside Cancel and the list is filled by
// the time it returns.
TEST(TranscriptionJobTest, CancelIsOneWayAndAnnouncedOnce) {
  TranscriptionJob job;
  std::vector<TranscriptionJob*> seen;
  QObject::connect(&job, &TranscriptionJob::Cancelled,
                   [&](TranscriptionJob* cancelled) { seen.push_back(cancelled); });
  job.Cancel();
  job.Cancel();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], &job);
  EXPECT_TRUE(job.cancelled_);
  EXPECT_TRUE(job.locked_);
  job.LockJob();
  EXPECT_TRUE(job.cancelled_);
  EXPECT_TRUE(job.locked_);
}

TEST(TranscriptionJobTest, CancelFromManyThreadsEmitsOnce) {
  TranscriptionJob job;
  std::atomic<int> emitted{0};
  // The direct connection is needed: the job belongs to the test's thread, so a default connection
  // would queue signals from the other threads, and no event loop runs here to deliver them. The
  // lambda therefore runs in the cancelling thread, which is why the counter is atomic.
  QObject::connect(
      &job, &TranscriptionJob::Cancelled, &job, [&](TranscriptionJob*) { ++emitted; },
      Qt::DirectConnection);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] { job.Cancel(); });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  EXPECT_EQ(emitted, 1);
}

// Of the combinations tried, only drawn and finished without a lock allows editing.
TEST(TranscriptionJobTest, NoteEditingNeedsDrawnNotesAFinishedJobAndNoLock) {
  const struct {
    bool drawn, finished, locked, allowed;
  } cases[] = {
      {false, true, false, false}, {false, true, true, false}, {true, false, false, false},
      {true, true, true, false},   {true, true, false, true},
  };
  for (const auto& c : cases) {
    TranscriptionJob job;
    job.notes_drawn_ = c.drawn;
    job.finished_ = c.finished;
    job.locked_ = c.locked;
    EXPECT_EQ(job.NoteEditingAllowed(), c.allowed)
        << c.drawn << " " << c.finished << " " << c.locked;
  }
  TranscriptionJob job;
  job.notes_drawn_ = true;
  job.finished_ = true;
  // Cancel also sets the lock, so a job that allowed editing a moment ago refuses it now.
  job.Cancel();
  EXPECT_FALSE(job.NoteEditingAllowed());
}

// The signal does not depend on a change of value: setting false on a new job emits, and so does
// the second true, which makes three in total.
TEST(TranscriptionJobTest, SetHasUnsavedChangesAlwaysSignals) {
  TranscriptionJob job;
  int emitted = 0;
  QObject::connect(&job, &TranscriptionJob::NewHasUnsavedChanges, [&] { ++emitted; });
  job.SetHasUnsavedChanges(false);
  EXPECT_EQ(emitted, 1);
  EXPECT_FALSE(job.has_unsaved_changes_);
  job.SetHasUnsavedChanges(true);
  job.SetHasUnsavedChanges(true);
  EXPECT_EQ(emitted, 3);
  EXPECT_TRUE(job.has_unsaved_changes_);
}

TEST(TranscriptionJobTest, SaveFilenamesListsTheRequestedOutputsInOrder) {
  TranscriptionJob job;
  EXPECT_TRUE(job.SaveFilenames().empty());
  job.pdf_filename_ = "/o/a.pdf";
  EXPECT_EQ(job.SaveFilenames(), std::vector<QString>{"/o/a.pdf"});
  // The names are set in a different order from the one expected below, so the list must follow
  // its own fixed order. Outputs without a name are left out, as the PDF-only case shows.
  job.extra_csv_filename_ = "/o/extra.csv";
  job.midi_filename_ = "/o/a.mid";
  job.musicxml_filename_ = "/o/a.xml";
  job.spectrogram_csv_filename_ = "/o/s.csv";
  job.icdt_filename_ = "/o/a.icdt";
  EXPECT_EQ(job.SaveFilenames(), (std::vector<QString>{"/o/a.xml", "/o/a.icdt", "/o/a.mid",
                                                       "/o/s.csv", "/o/a.pdf", "/o/extra.csv"}));
}

TEST(TranscriptionJobTest, NoteMapKeepsTheFirstNoteAtAPlaceAndOrdersByTimeThenKey) {
  TranscriptionJob job;
  for (const Note& note : {MakeNote(40, 1.0, 0.9), MakeNote(30, 1.0, 0.8), MakeNote(50, 0.5, 0.7),
                           MakeNote(40, 1.0, 0.1)}) {
    // emplace leaves an existing entry alone, so the fourth note, again key 40 at 1.0 s, is
    // dropped and the score stays 0.9 instead of 0.1.
    job.notes_.emplace(std::make_pair(note.start_, note.key_), InteractiveNote(note));
  }
  ASSERT_EQ(job.notes_.size(), 3u);
  EXPECT_EQ(job.notes_.at({1.0, 40}).score_, 0.9);
  for (int i = 0; i < 5; ++i) {
    // Start times fall from 2.0 to 1.6 s while the keys rise, so sorting the candidates by time
    // would reverse them. The keys expected below show that they keep their insertion order.
    job.candidates_.emplace_back(MakeNote(60 + i, 2.0 - i * 0.1, 0.1 * i));
  }

  std::vector<Note> notes = {MakeNote(1, 9.0)};
  job.GetNotes(&notes);
  ASSERT_EQ(notes.size(), 4u);  // appended, not replaced
  EXPECT_EQ(notes[1].key_, 50);
  EXPECT_EQ(notes[2].key_, 30);
  EXPECT_EQ(notes[3].key_, 40);

  // Notes come first in map order, then the candidates, and the flag is true for candidates.
  const std::vector<std::pair<Note, bool>> all = job.GetNotesCandidates();
  ASSERT_EQ(all.size(), 8u);
  const int keys[] = {50, 30, 40, 60, 61, 62, 63, 64};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(all[i].first.key_, keys[i]) << i;
    EXPECT_EQ(all[i].second, i >= 3) << i;
  }
  EXPECT_EQ(all[3].first.frequency_, Keyboard::key_freqs_[60]);
}

TEST(TranscriptionJobTest, DefaultsMatchANewJob) {
  TranscriptionJob job;
  EXPECT_TRUE(job.find_notes_);
  EXPECT_TRUE(job.full_song_);
  EXPECT_EQ(job.freq_resolution_, 4.0);
  EXPECT_EQ(job.time_step_, 10);
  EXPECT_EQ(job.thread_count_, 1);
  EXPECT_EQ(job.velocity_, 64);
  EXPECT_EQ(job.volume_scale_, 1.0);
  // The memory figures start at -1, which no real measurement gives, so an unset figure differs
  // from a measured 0.
  EXPECT_EQ(job.min_available_mb_, -1);
  EXPECT_EQ(job.total_memory_mb_, -1);
  EXPECT_EQ(job.beat_move_count_, 0);
  EXPECT_EQ(job.sheet_music_options_.highest_note_idx, 87);
  EXPECT_EQ(job.sheet_music_options_.treble_start_idx, 39);
  EXPECT_EQ(job.sheet_music_options_.smallest_note_divisions, 4);
  EXPECT_FALSE(job.cancelled_ || job.locked_ || job.finished_ || job.has_unsaved_changes_);
}

// The PDF hand-off: every wait ends, whether the writer succeeds, fails or never answers
// because the job is cancelled.
TEST(PdfHandoffTest, CompletionFromAnotherThreadEndsTheWait) {
  PdfHandoff handoff;
  // Each request carries its own outcome: written, failed, written.
  for (int request = 0; request < 3; ++request) {
    // Arm must clear the outcome of the request before: the second round starts after a successful
    // write, yet written() has to be false again.
    handoff.Arm();
    EXPECT_FALSE(handoff.written());
    const bool written = request != 1;
    std::thread writer([&] {
      QThread::msleep(5);
      handoff.Complete(written);
    });
    // Wait tells only that an answer came, so it is true for the failed request too; success is
    // read from written(). The pause in the writer makes it likely that the wait begins first, but
    // the result does not depend on it.
    EXPECT_TRUE(handoff.Wait());
    EXPECT_EQ(handoff.written(), written);
    writer.join();
  }
}

TEST(PdfHandoffTest, CompletionWithoutWaiterIsHarmless) {
  PdfHandoff handoff;
  // Completing with no request armed must not leave anything pending or block a later Wait.
  handoff.Complete(true);
  handoff.Complete(false);
  EXPECT_FALSE(handoff.pending());
  EXPECT_TRUE(handoff.Wait());  // nothing armed: returns at once
  handoff.Arm();
  EXPECT_TRUE(handoff.pending());
  handoff.Complete(true);
  EXPECT_FALSE(handoff.pending());
  EXPECT_TRUE(handoff.Wait());  // completed before the wait began
  EXPECT_TRUE(handoff.written());
}

TEST(PdfHandoffTest, CancellingTheJobReleasesAWaitingRequester) {
  TranscriptionJob job;
  job.mutex_.Arm();
  std::thread canceller([&] {
    QThread::msleep(5);
    job.Cancel();
  });
  // False means that the wait ended by cancellation and not by an answer. Without that release
  // this line would block forever, since nothing here calls Complete before it.
  EXPECT_FALSE(job.mutex_.Wait());
  canceller.join();
  EXPECT_FALSE(job.mutex_.pending());
  // Later requests do not block either, and a late completion writes nothing.
  job.mutex_.Arm();
  // After cancellation Arm no longer makes a request pending, so the Complete(true) that follows
  // has nothing to answer and written() stays false.
  EXPECT_FALSE(job.mutex_.pending());
  job.mutex_.Complete(true);
  EXPECT_FALSE(job.mutex_.Wait());
  EXPECT_FALSE(job.mutex_.written());
}

}  // namespace
