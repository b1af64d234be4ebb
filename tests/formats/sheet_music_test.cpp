// Score builder: key folding, staves, note values, grid placement, key marks and saving.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ScoreFixtures.h"
#include "SheetMusic.h"

namespace {

using score_fixtures::AddNote;
using score_fixtures::JobSpec;
using score_fixtures::MakeJob;

// A missing file reads as empty, so callers compare with known content or check existence
// separately.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Succeeds only if the file opens and takes every byte; the file is closed on return.
bool WriteText(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The builder's copy of the job's note with this key index.
const Note& CopyOf(const SheetMusic& builder, int key) {
  for (const Note& note : builder.notes()) {
    if (note.key_ == key) {
      return note;
    }
  }
  // Static, so that the returned reference outlives the call. When no note matches, the caller's
  // expectations see a default Note.
  static const Note none;
  return none;
}

// The shift is added first, then whole octaves move the key into the range, so its pitch class is
// kept: 70 in 20..40 drops by 36 to 34. With `remove` set, a key outside the range gets -1
// instead, while the bound itself, 40, stays. A range shorter than twelve keys is widened
// downwards, or upwards at the bottom of the keyboard, since otherwise some pitch classes would
// have no place in it.
TEST(SheetMusic, FoldsKeysIntoTheKeyboardAndTheRange) {
  const struct {
    int key_shift, lowest, highest;
    bool remove;
    int key, expected;
  } cases[] = {
      {3, 0, 87, false, 87, 78},   // 90 lowered by octaves into 76..87
      {-5, 0, 87, false, 2, 9},    // -3 raised to the same pitch class
      {0, 20, 40, false, 45, 33},  // moved into the range
      {0, 20, 40, false, 10, 22}, {0, 20, 40, false, 70, 34}, {0, 20, 40, true, 45, -1},  // removed
      {0, 20, 40, true, 40, 40},  {0, 50, 55, false, 43, 55},  // the range widens to 44..55
      {0, 50, 55, false, 56, 44}, {0, 0, 5, false, 12, 0},     // ... and to 0..11
      {0, 0, 5, false, 30, 6},
  };
  for (const auto& c : cases) {
    auto job = MakeJob(JobSpec{});
    job->sheet_music_options_.key_shift = c.key_shift;
    job->sheet_music_options_.lowest_note_idx = c.lowest;
    job->sheet_music_options_.highest_note_idx = c.highest;
    job->sheet_music_options_.remove_notes_outside_range = c.remove;
    AddNote(job.get(), c.key, 0.0, 0.5);
    SheetMusic builder;
    builder.GetScore(job.get());
    // The copy keeps the original key in key_ and carries the folded one in score_key_, so the
    // lookup uses the unshifted key.
    const Note& copy = CopyOf(builder, c.key);
    EXPECT_EQ(copy.score_key_, c.expected) << "key " << c.key << " range " << c.lowest;
    EXPECT_EQ(copy.on_, c.expected >= 0) << "key " << c.key;
    // The builder must switch off and fold only its own copies, so that the same job can be scored
    // again with other options.
    EXPECT_TRUE(job->notes_.begin()->second.on_);
    EXPECT_EQ(job->notes_.begin()->second.score_key_, -1);  // the job's notes are untouched
  }
}

// With both clefs, notes split at C4, key 39: that key goes to staff 1 and key 38 to staff 2. With
// a single clef there is only staff 1, which takes every note whatever its pitch.
TEST(SheetMusic, ChoosesStavesFromTheClefs) {
  const struct {
    bool treble, bass;
    int count;
    std::vector<int> staves;
    int staff_of_low, staff_of_high;
  } cases[] = {
      {true, true, 2, {1, 2}, 2, 1},
      {true, false, 1, {1}, 1, 1},
      {false, true, 1, {1}, 1, 1},
  };
  for (const auto& c : cases) {
    JobSpec spec;
    spec.treble = c.treble;
    spec.bass = c.bass;
    auto job = MakeJob(spec);
    AddNote(job.get(), 38, 0.0, 0.5);  // B3, below the treble start C4
    AddNote(job.get(), 39, 0.5, 1.0);
    SheetMusic builder;
    builder.GetScore(job.get());
    EXPECT_EQ(builder.staff_count(), c.count);
    EXPECT_EQ(builder.staff_numbers(), c.staves);
    EXPECT_EQ(CopyOf(builder, 38).staff_, c.staff_of_low);
    EXPECT_EQ(CopyOf(builder, 39).staff_, c.staff_of_high);
  }
}

// Lengths are cut greedily, longest value first, on a scale where a quarter is six times the
// smallest-note setting. At setting 4 a quarter is 24, so 42 becomes a dotted quarter (36) and a
// 16th (6), or without dots 24 + 12 + 6. At setting 8 a quarter is 48, which makes 18 a dotted
// 16th. Zero gives no pieces.
TEST(SheetMusic, CutsLengthsIntoNoteValues) {
  const struct {
    int smallest, divisions;
    bool no_dotted;
    std::vector<std::pair<const char*, bool>> values;  // name, dotted
  } cases[] = {
      {4, 30, false, {{"quarter", false}, {"16th", false}}},
      {4, 42, false, {{"quarter", true}, {"16th", false}}},
      {8, 18, false, {{"16th", true}}},
      {4, 42, true, {{"quarter", false}, {"eighth", false}, {"16th", false}}},
      {4, 72, true, {{"half", false}, {"quarter", false}}},
      {4, 96, true, {{"whole", false}}},
      {1, 30, false, {{"whole", false}, {"quarter", false}}},
      {4, 0, false, {}},
  };
  for (const auto& c : cases) {
    JobSpec spec;
    spec.smallest_note_divisions = c.smallest;
    auto job = MakeJob(spec);
    SheetMusic builder;
    // FrameBreakdown() receives no job, so the builder must learn the scale from a score made
    // beforehand.
    builder.GetScore(job.get());
    std::vector<NoteType> pieces;
    builder.FrameBreakdown(c.divisions, c.no_dotted, &pieces);
    // Must stop the test on a mismatch, because the loop below indexes both lists by the same
    // position.
    ASSERT_EQ(pieces.size(), c.values.size()) << c.divisions;
    for (size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].name.toStdString(), c.values[i].first) << c.divisions;
      EXPECT_EQ(pieces[i].dotted, c.values[i].second) << c.divisions;
    }
  }
}

// The setting counts slots per quarter, so a beat has setting * 4 / beat type of them, and at
// least one. An eighth beat at setting 4 gives 16 / 8 = 2, while at setting 1 the half slot is
// raised to 1.
TEST(SheetMusic, SlotsPerBeatFollowTheSmallestNoteAndTheBeatType) {
  const struct {
    int beat_type, smallest, expected;
  } cases[] = {{8, 4, 2}, {4, 8, 8}, {8, 1, 1}, {2, 1, 2}, {4, 4, 4}};
  for (const auto& c : cases) {
    TranscriptionJob job;
    job.sheet_music_options_.smallest_note_divisions = c.smallest;
    EXPECT_EQ(SheetMusic::SmallestNotesPerBeat(c.beat_type, job), c.expected);
    EXPECT_EQ(SheetMusic::TicksPerQuarter(&job), c.smallest * 6);
  }
}

// A chord starts on the slot nearest its note and lasts until the next chord, whatever the notes'
// own ends are. 0.066 / 0.125 is 0.53 and rounds to slot 1; 0.60 / 0.125 is 4.8 and rounds to 5,
// so the second chord ends on slot 4. The last one runs to slot 15, the end of the 2 s bar.
TEST(SheetMusic, PlacesNotesOnTheNearestSlotAndGroupsChords) {
  auto job = MakeJob(JobSpec{});        // 0.125 s slots
  AddNote(job.get(), 46, 0.0625, 0.3);  // halfway between slots 0 and 1: the earlier
  AddNote(job.get(), 40, 0.066, 0.3);   // nearest slot 1: a chord of its own
  AddNote(job.get(), 43, 0.60, 0.9);    // slot 5
  AddNote(job.get(), 41, 0.60, 0.9);
  SheetMusic builder;
  const auto& chords = builder.GetChords(job.get());
  ASSERT_EQ(chords.size(), 1u);
  ASSERT_EQ(chords[0].size(), 3u);
  EXPECT_EQ(chords[0][0].start_slot_, 0);
  EXPECT_EQ(chords[0][1].start_slot_, 1);
  // The slot is rounded but the time is not: the chord keeps the moment at which its note was
  // played.
  EXPECT_DOUBLE_EQ(chords[0][1].start_time_, 0.066);
  EXPECT_EQ(chords[0][1].end_slot_, 4);
  EXPECT_DOUBLE_EQ(chords[0][1].end_time_, 0.60);
  ASSERT_EQ(chords[0][2].notes_.size(), 2u);
  EXPECT_EQ(chords[0][2].notes_[0]->key_, 41);  // ascending within a start time
  EXPECT_EQ(chords[0][2].notes_[1]->key_, 43);
  EXPECT_EQ(chords[0][2].end_slot_, 15);
  EXPECT_DOUBLE_EQ(chords[0][2].end_time_, 2.0);
  for (const auto& chord : chords[0]) {
    EXPECT_EQ(chord.triplet_index_, -1);
  }
}

// A length of 7 is as far from the 16th's 6 divisions as from the triplet eighth's 8, and a tie is
// not a triplet; 7.5 is nearer to 8 and counts. Since one case sits right on this boundary, the
// times have to be exact in binary, or rounding could tip it.
TEST(SheetMusic, MarksTripletsOnlyWhenTheLengthIsClosestToATriplet) {
  // Beats of 0.75 s make a division 1/32 s, so the lengths below are exact. Chords at 0, 8 and
  // 16 divisions (slots 0, 1 and 3 of 6 divisions each), the next chord `third` divisions later
  // (slot 4): the first two are triplet eighths (8 divisions); the third decides the run.
  const struct {
    double third;
    bool triplet;
  } cases[] = {{8.0, true}, {7.5, true}, {7.0, false}, {6.5, false}};
  for (const auto& c : cases) {
    JobSpec spec;
    spec.beat_interval = 0.75;
    auto job = MakeJob(spec);
    const double division = 0.75 / 24;
    AddNote(job.get(), 39, 0.0, 0.1);
    AddNote(job.get(), 40, 8 * division, 0.1);
    AddNote(job.get(), 41, 16 * division, 0.1);
    AddNote(job.get(), 42, (16 + c.third) * division, 0.1);
    SheetMusic builder;
    const auto& chords = builder.GetChords(job.get());
    ASSERT_EQ(chords[0].size(), 4u);
    EXPECT_EQ(chords[0][3].start_slot_, 4);
    for (int i = 0; i < 3; ++i) {
      // A triplet is marked as a whole or not at all: when the third length fails, the first two
      // chords lose their marks too, although they fit. Unmarked chords hold -1 in both fields.
      EXPECT_EQ(chords[0][i].triplet_type_, c.triplet ? 0 : -1) << c.third;
      EXPECT_EQ(chords[0][i].triplet_index_, c.triplet ? i : -1) << c.third;
    }
    EXPECT_EQ(chords[0][3].triplet_type_, -1);
  }
}

// At setting 1 a quarter is 6 divisions, so a bar of four beats is 24 and a whole note fills it.
// The bass chord from the first bar must reach the end of the score as one whole note per bar,
// joined by ties.
TEST(SheetMusic, LastChordRunsTiedThroughEveryLaterBar) {
  JobSpec spec;
  spec.bars = 3;
  spec.smallest_note_divisions = 1;
  spec.bass = true;
  auto job = MakeJob(spec);
  AddNote(job.get(), 27, 0.0, 0.5);  // the bass staff's last chord, in the first bar
  AddNote(job.get(), 51, 4.5, 5.0);  // keeps the third bar in the score
  SheetMusic builder;
  builder.GetScore(job.get());
  // The part belongs to the builder's score, so these pointers are good only while the builder
  // keeps it.
  const auto* part = static_cast<const xml::Part*>(builder.score()->parts().front());
  const std::vector<xml::Measure*> bars = part->measures();
  ASSERT_EQ(bars.size(), 3u);
  for (size_t b = 0; b < bars.size(); ++b) {
    std::vector<const xml::XmlNote*> bass;
    for (const xml::XmlNote* note : bars[b]->notes()) {
      if (note->staff_ == 2) {
        bass.push_back(note);
      }
    }
    ASSERT_EQ(bass.size(), 1u) << "bar " << b + 1;
    EXPECT_FALSE(bass[0]->rest_.enabled());
    EXPECT_EQ(bass[0]->type_.toStdString(), "whole");
    // The first bar only starts a tie, the middle one stops one and starts the next, and the last
    // only stops. MusicXML states this twice, as `tie` for the sound and as `tied` for the drawn
    // curve, and both must agree.
    EXPECT_EQ(bass[0]->tie_start_.enabled(), b < 2) << "bar " << b + 1;
    EXPECT_EQ(bass[0]->tie_stop_.enabled(), b > 0) << "bar " << b + 1;
    EXPECT_EQ(bass[0]->notations_.tied_start_.enabled(), b < 2);
    EXPECT_EQ(bass[0]->notations_.tied_stop_.enabled(), b > 0);
    ASSERT_EQ(bars[b]->backups().size(), 1u);
    // After the treble notes the position goes back by a full bar, 24 divisions, so that the bass
    // notes start at the bar's beginning again.
    EXPECT_EQ(bars[b]->backups()[0]->duration_, 24);
  }
  // The treble staff rests until its note: whole rests, then a quarter rest before it.
  EXPECT_TRUE(bars[0]->notes()[0]->rest_.enabled());
  EXPECT_TRUE(bars[2]->notes()[0]->rest_.enabled());
  // The note at 4.5 s comes one beat into the bar that starts at 4 s. That leaves a quarter rest
  // and three beats, written as a dotted half.
  EXPECT_EQ(bars[2]->notes()[0]->type_.toStdString(), "quarter");
  EXPECT_EQ(bars[2]->notes()[1]->type_.toStdString(), "half");
  EXPECT_TRUE(bars[2]->notes()[1]->dot_.enabled());
}

// Bars last 2 s, so notes at 8.5 s and 9.5 s both fall into 8..10 s, which is index 4 counted from
// zero. The empty bars before and after are left out of the score, and the job is told which ones
// remain.
TEST(SheetMusic, RecordsTheMeasuresTheScoreShows) {
  JobSpec spec;
  spec.bars = 6;
  auto job = MakeJob(spec);
  AddNote(job.get(), 39, 8.5, 9.0);  // fifth measure
  AddNote(job.get(), 40, 9.5, 9.9);
  SheetMusic builder;
  builder.GetScore(job.get());
  EXPECT_EQ(job->first_score_measure_, 4);
  EXPECT_EQ(job->last_score_measure_, 4);
  EXPECT_EQ(builder.bar_lengths().size(), 1u);

  // A first note exactly at a bar's end keeps that bar, filled with rests.
  auto edge = MakeJob(spec);
  AddNote(edge.get(), 39, 2.0, 2.5);
  // The same builder is used again, so nothing of the first job's score may leak into this one.
  builder.GetScore(edge.get());
  EXPECT_EQ(edge->first_score_measure_, 0);
  EXPECT_EQ(edge->last_score_measure_, 1);
}

// key_ counts sharps, or flats when negative. Each semitone of shift adds seven, and the sum is
// brought back by twelves: a shift of 2 gives 14 - 12 = 2. From five sharps on the flat spelling
// is taken, so 5 becomes 5 - 12 = -7. An octave shift changes nothing.
TEST(SheetMusic, WritesTheKeyWithTheFlatSpellingOfATonic) {
  const struct {
    int key, semitone_shift, octave_shift, fifths;
  } cases[] = {{5, 0, 0, -7}, {6, 0, 0, -6}, {7, 0, 0, -5},
               {0, 2, 0, 2},  {0, 0, 1, 0},  {-2, 0, 0, -2}};
  for (const auto& c : cases) {
    auto job = MakeJob(JobSpec{});
    job->beats_[0].key_ = c.key;
    score_fixtures::Finish(job.get());
    SheetMusicOptions& options = job->sheet_music_options_;
    options.semitone_shift = c.semitone_shift;
    options.octave_shift = c.octave_shift;
    // key_shift is the total in semitones and must agree with the two separate fields, so it is
    // worked out from them here.
    options.key_shift = c.octave_shift * 12 + c.semitone_shift;
    AddNote(job.get(), 39, 0.0, 0.5);
    SheetMusic builder;
    builder.GetScore(job.get());
    EXPECT_NE(builder.DocumentText().indexOf(QStringLiteral("<fifths>%1</fifths>").arg(c.fifths)),
              -1)
        << "key " << c.key;
  }
}

// Gives each test a job with one note, a path in a fresh folder and the unsaved flag set, so that
// a save which clears the flag can be told from one that doesn't.
class SheetMusicSave : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    job_ = MakeJob(JobSpec{});
    AddNote(job_.get(), 39, 0.0, 0.5);
    job_->musicxml_filename_ = dir_.filePath(QStringLiteral("score.musicxml"));
    job_->SetHasUnsavedChanges(true);
    // Without a receiver object the lambda runs directly during the emit, so messages_ is complete
    // as soon as a save returns.
    QObject::connect(&builder_, &SheetMusic::Message,
                     [this](Messages::Message message, const QString& additional) {
                       messages_.emplace_back(message, additional);
                     });
  }

  QTemporaryDir dir_;
  std::unique_ptr<TranscriptionJob> job_;
  SheetMusic builder_;
  std::vector<std::pair<Messages::Message, QString>> messages_;
};

// The copy has to be saved first: once the job's own path is written the flag is clear, and a
// wrong clearing by the copy would go unseen.
TEST_F(SheetMusicSave, ClearsTheUnsavedFlagOnlyAfterWritingTheJobsOwnPath) {
  const QString copy = dir_.filePath(QStringLiteral("viewer/temp.xml"));
  EXPECT_TRUE(builder_.SaveSheetMusic(job_.get(), copy));
  EXPECT_TRUE(QFile::exists(copy));
  EXPECT_TRUE(job_->has_unsaved_changes_);

  EXPECT_TRUE(builder_.SaveSheetMusic(job_.get()));
  EXPECT_FALSE(job_->has_unsaved_changes_);
  EXPECT_TRUE(ReadAll(job_->musicxml_filename_).startsWith("<?xml version=\"1.0\""));
  EXPECT_EQ(ReadAll(job_->musicxml_filename_), ReadAll(copy));
  EXPECT_TRUE(messages_.empty());
  // Whoever needs the score's objects must call GetScore() rather than a save.
  EXPECT_EQ(builder_.score(), nullptr);  // released after the save
}

// Cancelling must take effect before the disk is touched: the earlier file keeps its content and
// the new path doesn't even get its folder. It is not an error, so no message is sent.
TEST_F(SheetMusicSave, CancelledJobWritesNothing) {
  ASSERT_TRUE(WriteText(job_->musicxml_filename_, "good file"));
  job_->Cancel();
  EXPECT_FALSE(builder_.SaveSheetMusic(job_.get()));
  EXPECT_EQ(ReadAll(job_->musicxml_filename_), QByteArray("good file"));
  EXPECT_FALSE(builder_.SaveSheetMusic(job_.get(), dir_.filePath(QStringLiteral("new/x.xml"))));
  EXPECT_FALSE(QDir(dir_.filePath(QStringLiteral("new"))).exists());
  EXPECT_TRUE(job_->has_unsaved_changes_);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(SheetMusicSave, ReportsAFailedWriteAndKeepsTheFlag) {
  // A regular file where the folder should be: neither the folder nor the file can be made.
  const QString blocker = dir_.filePath(QStringLiteral("blocker"));
  ASSERT_TRUE(WriteText(blocker, "x"));
  job_->musicxml_filename_ = blocker + QStringLiteral("/score.musicxml");
  EXPECT_FALSE(builder_.SaveSheetMusic(job_.get()));
  // Exactly one message, although both making the folder and opening the file fail.
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].first, Messages::kFileWriteError);
  EXPECT_EQ(messages_[0].second, job_->musicxml_filename_);
  EXPECT_TRUE(job_->has_unsaved_changes_);
}

// Without beats there are no measures to write. The save returns false and must not leave an empty
// file behind.
TEST_F(SheetMusicSave, JobWithoutMeasuresWritesNothing) {
  job_->beats_.clear();
  score_fixtures::Finish(job_.get());
  EXPECT_FALSE(builder_.SaveSheetMusic(job_.get()));
  EXPECT_FALSE(QFile::exists(job_->musicxml_filename_));
  EXPECT_TRUE(job_->has_unsaved_changes_);
}

}  // namespace
