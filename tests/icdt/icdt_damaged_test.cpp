// Damaged data files: each is rejected whole with message 4 and a cancelled job holding nothing
// from the file. Run under the sanitizers with an allocation cap and in the plain build under a
// small address-space limit, so that a file asking for a huge allocation fails the test.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "IcdtTestSupport.h"
#include "MidiIo.h"
#include "SheetMusic.h"

using namespace icdt_fixtures;

namespace {

// Damages good fixture files in one chosen way at a time and reads them from memory, to check that
// nothing of a bad file reaches the job. Record files are changed by replacing or appending
// records, stream files by overwriting an int32 at a computed offset, and both by cutting them
// short. The results go through one shared check of messages and job fields. One test works from
// the other side and requires values right at the limits to load and to give a score and a MIDI
// file. The stream offsets follow the layout written by StreamFile, so the two must change
// together.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Checks one finished read against the state a rejected file must leave: the error as the last
// message, the job cancelled, and its containers and loaded flags as in a job that was never
// filled.
void ExpectRejected(const IcdtFiles::Loaded& loaded, const std::string& what) {
  // Adds the case name to every failure below, since many cases share these same lines.
  SCOPED_TRACE(what);
  const TranscriptionJob& job = *loaded.job;
  // Fatal, because back() on an empty vector is undefined.
  ASSERT_FALSE(loaded.messages.empty());
  // The last message is compared, not the first, because a stream file announces its older version
  // before the error.
  EXPECT_EQ(loaded.messages.back(), Messages::kInvalidFormat);
  EXPECT_TRUE(job.cancelled_);
  EXPECT_TRUE(job.channels_.empty());
  EXPECT_TRUE(job.mono_.empty());
  EXPECT_EQ(job.frame_count_, 0);
  EXPECT_TRUE(job.audio_title_.isEmpty());
  EXPECT_TRUE(job.spectrograms_.empty());
  EXPECT_TRUE(job.spectrogram_.amplitudes_.empty());
  EXPECT_TRUE(job.note_list_.empty());
  EXPECT_TRUE(job.notes_.empty());
  EXPECT_TRUE(job.candidates_.empty());
  EXPECT_TRUE(job.beats_.empty());
  EXPECT_TRUE(job.edit_times_.empty());
  // The flags are checked as well as the containers, since a flag left set would announce data
  // that is not there.
  EXPECT_FALSE(job.spectrogram_loaded_);
  EXPECT_FALSE(job.notes_loaded_);
  EXPECT_FALSE(job.beats_loaded_);
}

// Swaps records by number and keeps their positions, so the rest of the file stays as it was. A
// replacement whose number is not in the list changes nothing, and the case would then test an
// undamaged file.
Bytes Replace(std::vector<Record> records, const std::vector<Record>& replacements) {
  for (const Record& n : replacements) {
    for (Record& r : records) {
      if (r.number == n.number)
        r = n;
    }
  }
  return File(7, records);
}

// A raw record header with any byte count, followed by `payload`.
Bytes RawRecord(uint16_t number, int32_t count, const Bytes& payload) {
  Builder b;
  // Encode takes the count from the payload, so it cannot write a false one. Here a count of 5 can
  // stand before two bytes.
  b.U16(number).I32(count).Raw(payload);
  return b.bytes();
}

// Takes the first argument by value, so the caller's bytes stay unchanged.
Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(IcdtDamaged, RecordFormRules) {
  const std::vector<Record> job = SmallJobRecords();
  struct Case {
    std::string what;
    Bytes file;
  };
  // Cases are built so that one rule alone is broken. Channels -2 and frames -6 still multiply to
  // the 12 samples present, so only the sign is wrong. The levels need 88 x 2 = 176 bytes and get
  // 175. The lone beat shortens all six beat lists to one entry, so their lengths still agree.
  // Where channels or frames are 0, the sample list is emptied too, so that the product matches
  // and the other huge number is what must be refused.
  const Case cases[] = {
      {"empty file", {}},
      {"shorter than its version", {0, 0, 7}},
      {"version 2", File(2, job)},
      {"version 0", File(0, job)},
      {"negative version", File(-1, job)},
      {"negative byte count", Join(SmallJobFile(), RawRecord(3, -1, {}))},
      {"byte count past the end", Join(SmallJobFile(), RawRecord(3, 5, {1, 2}))},
      {"huge byte count", Join(SmallJobFile(), RawRecord(9, 0x7fffffff, {1, 2}))},
      {"header cut", Join(SmallJobFile(), {0, 3, 0})},
      {"int32 of 8 bytes", Replace(job, {I64(6, 22050)})},
      {"double list of 12 bytes", Join(SmallJobFile(), RawRecord(23, 12, Bytes(12, 0)))},
      {"int16 list of odd size", Join(SmallJobFile(), RawRecord(9, 3, {0, 0, 0}))},
      {"samples short of channels x frames", Replace(job, {I32(8, 7)})},
      {"huge channels x frames", Replace(job, {I32(7, 0x7fffffff), I32(8, 0x7fffffff)})},
      {"negative channels", Replace(job, {I32(7, -2), I32(8, -6)})},
      {"frames without channels", Replace(job, {I32(7, 0), I32(8, 0x7fffffff), ListI16(9, {})})},
      {"channels without frames", Replace(job, {I32(7, 0x7fffffff), I32(8, 0), ListI16(9, {})})},
      {"no audio", File(7, {I32(6, 22050)})},
      {"sample rate 0", Replace(job, {I32(6, 0)})},
      {"non-finite region", Replace(job, {F64(5, kNaN)})},
      {"levels short of bins x frames", Replace(job, {{17, Bytes(175, 1)}})},
      {"levels for a longer time axis", Replace(job, {F64(12, 0.75)})},
      {"step of 0", Replace(job, {F64(13, 0.0)})},
      {"negative step", Replace(job, {F64(13, -0.25)})},
      {"non-finite step", Replace(job, {F64(13, kInf)})},
      {"tiny step", Replace(job, {F64(13, 1e-300)})},
      {"no bins", Replace(job, {F64(14, 0.0)})},
      {"huge resolution", Replace(job, {F64(14, 1e12)})},
      {"non-finite spectrogram start", Replace(job, {F64(11, kNaN)})},
      {"non-finite edit time", Replace(job, {ListF64(23, {0.0, kNaN})})},
      {"key above 87", Replace(job, {ListI16(24, {39, 88, 40})})},
      {"negative key", Replace(job, {ListI16(24, {-1, 43, 40})})},
      {"candidate key above 87", Replace(job, {ListI16(24, {39, 43, 300})})},
      {"non-finite note start", Replace(job, {ListF64(25, {0.1, kInf, 0.2})})},
      {"non-finite note end", Replace(job, {ListF64(26, {0.3, kNaN, 0.25})})},
      {"note starts short of keys", Replace(job, {ListF64(25, {0.1, 0.1})})},
      {"note flags short of keys", Replace(job, {ListU8(29, {0, 0})})},
      {"note scores short of keys", Replace(job, {ListF32(27, {})})},
      {"beat numbers short of times", Replace(job, {ListI32(30, {1, 2, 3})})},
      {"beat keys short of times", Replace(job, {ListI32(35, {})})},
      {"non-finite beat time", Replace(job, {ListF32(31, {0.0f, NAN, 0.25f, 0.375f})})},
      {"equal beat times", Replace(job, {ListF32(31, {0.0f, 0.125f, 0.125f, 0.375f})})},
      {"decreasing beat times", Replace(job, {ListF32(31, {0.0f, 0.25f, 0.125f, 0.375f})})},
      {"zero beats per bar", Replace(job, {ListI32(32, {0, 0, 0, 0})})},
      {"negative beats per bar", Replace(job, {ListI32(32, {3, 0, -3, 0})})},
      {"a lone beat", Replace(job, {ListI32(30, {1}), ListF32(31, {0.0f}), ListI32(32, {3}),
                                    ListI32(33, {4}), ListI32(34, {120}), ListI32(35, {0})})},
      {"key signature of 8 sharps", Replace(job, {ListI32(35, {8, 1000, 1000, 1000})})},
      {"key signature of 8 flats", Replace(job, {ListI32(35, {-2, 1000, -8, 1000})})},
      {"key signature of 999", Replace(job, {ListI32(35, {999, 1000, 1000, 1000})})},
      {"huge beats per bar", Replace(job, {ListI32(32, {100000, 0, 0, 0})})},
      {"65 beats per bar", Replace(job, {ListI32(32, {3, 0, 65, 0})})},
      {"negative beat type", Replace(job, {ListI32(33, {-4, 0, 0, 0})})},
      {"beat type not a power of two", Replace(job, {ListI32(33, {4, 0, 6, 0})})},
      {"beat type of 2048", Replace(job, {ListI32(33, {2048, 0, 0, 0})})},
      {"no beat type in effect", Replace(job, {ListI32(33, {0, 0, 0, 0})})},
      {"negative tempo", Replace(job, {ListI32(34, {-120, 0, 0, 0})})},
  };
  for (const Case& c : cases)
    ExpectRejected(IcdtFiles::FromMemory(c.file), c.what);
}

TEST(IcdtDamaged, BeatFieldsAtTheirBoundsGiveScoreAndMidi) {
  // The widest values a file may hold are read, and the outputs made from them are sound.
  const std::vector<Record> job = SmallJobRecords();
  struct Case {
    std::string what;
    std::vector<Record> beats;
    std::string in_score;
  };
  // These sit just inside the limits of the rejected cases: 7 against 8 sharps or flats, 64
  // against 65 beats, 1024 against 2048. Seven sharps are expected as the same key written with
  // flats, 7 - 12 = -5, while seven flats stay at -7. The case without a tempo looks for the 3
  // beats of the unchanged fixture, which shows that the score was still made.
  const Case cases[] = {
      {"7 sharps, spelt flat", {ListI32(35, {7, 1000, 1000, 1000})}, "<fifths>-5</fifths>"},
      {"7 flats", {ListI32(35, {-7, 1000, 1000, 1000})}, "<fifths>-7</fifths>"},
      {"64 beats per bar", {ListI32(32, {64, 0, 0, 0})}, "<beats>64</beats>"},
      {"beat type 1024", {ListI32(33, {1024, 0, 0, 0})}, "<beat-type>1024</beat-type>"},
      {"beat type 1", {ListI32(33, {1, 0, 0, 0})}, "<beat-type>1</beat-type>"},
      {"no tempo", {ListI32(34, {0, 0, 0, 0})}, "<beats>3</beats>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto loaded = IcdtFiles::FromMemory(Replace(job, c.beats));
    // Fatal, because a score or MIDI file made from a cancelled job would say nothing about the
    // limits.
    ASSERT_FALSE(loaded.job->cancelled_);
    SheetMusic sheet;
    sheet.GetScore(loaded.job.get());
    EXPECT_NE(sheet.DocumentText().toStdString().find(c.in_score), std::string::npos);
    EXPECT_FALSE(MidiIo::BuildMidiFile(loaded.job.get()).toBytes().isEmpty());
  }
}

TEST(IcdtDamaged, RecordFormCutInsideEveryRecord) {
  // A cut at a record boundary leaves a shorter valid record form; a cut anywhere inside a
  // record (header or payload) is damage.
  const Bytes file = SmallJobFile();
  const std::vector<size_t> offsets = SmallJobRecordOffsets();
  // The last offset is the file size, so it closes the final record and does not start one.
  for (size_t r = 0; r + 1 < offsets.size(); ++r) {
    // Both ends are left out because they are record boundaries. The first record starts at 4 and
    // takes 6 + 4 bytes, so its cuts run from 5 to 13. The last record has an empty payload, so
    // its cuts all fall in the header.
    for (size_t cut = offsets[r] + 1; cut < offsets[r + 1]; ++cut) {
      const Bytes part(file.begin(), file.begin() + cut);
      ExpectRejected(IcdtFiles::FromMemory(part), "cut at " + std::to_string(cut));
    }
  }
}

TEST(IcdtDamaged, StreamFormCutAnywhere) {
  for (int version : {3, 4, 5}) {
    StreamJob stream;
    stream.version = version;
    const Bytes file = StreamFile(stream);
    // Starting at 4 keeps the version number whole, so the reader still recognises the older form.
    // The stream has no boundary at which a shorter file would be valid, so every later cut must
    // fail.
    for (size_t cut = 4; cut < file.size(); ++cut) {
      const Bytes part(file.begin(), file.begin() + cut);
      auto loaded = IcdtFiles::FromMemory(part);
      ExpectRejected(loaded,
                     "version " + std::to_string(version) + " cut at " + std::to_string(cut));
      // The notice about the older version must come first, even when the rest of the file turns
      // out to be damaged.
      EXPECT_EQ(loaded.messages.front(), Messages::kFileFromOlderVersion);
    }
  }
}

namespace {

// The stream fixture with one int32 at a given offset replaced.
Bytes PatchInt32(Bytes file, size_t offset, int32_t value) {
  // Writes the high byte first, as Builder does: 250 becomes 0, 0, 0, 250. The cast to unsigned
  // makes the shift well defined for negative values, and -1 becomes four bytes of 255.
  for (int i = 0; i < 4; ++i)
    file[offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * (3 - i)));
  return file;
}

}  // namespace

TEST(IcdtDamaged, StreamFormCountsAndRules) {
  StreamJob stream;
  // The offsets below hold for version 5 only, since older versions leave out the velocity scale,
  // the velocities and, in version 3, the note scores and file name.
  stream.version = 5;
  const Bytes file = StreamFile(stream);
  // Offsets of the stream fixture's values (see StreamFile).
  const size_t title_length = 4;
  // With the 8-byte title this is 4 + 4 + 8 = 16. The embedded zero byte counts as part of the
  // title.
  const size_t region = title_length + 4 + stream.title.size();  // start, end, rate, channels, N
  const size_t rate = region + 8;
  const size_t channels = region + 12;
  const size_t samples = region + 16;
  // Skips the sample count itself and two bytes per sample; this works without the channel count
  // because the fixture is mono.
  const size_t spectrogram_count = samples + 4 + 2 * stream.samples.size();
  const size_t f_count = spectrogram_count + 4;
  const size_t m_count = f_count + 4;
  // The start and end times lie between the frame count and the step, four bytes each.
  const size_t step = f_count + 16;
  const size_t bins = f_count + 20;
  // After the six leading int32 values come 88 bin values of 4 bytes, the minimum and maximum at 8
  // bytes each, 88 x 2 level bytes, and a tail of two int32 and two int64 values.
  const size_t record_end = f_count + 24 + 4 * 88 + 16 + 2 * 88 + 24;
  const size_t edit_count = record_end;
  // The final 4 is the velocity scale, which stands between the edit times and the notes.
  const size_t note_count = edit_count + 4 + 4 * stream.edit_ms.size() + 4;
  const size_t first_key = note_count + 4;
  const size_t first_start = first_key + 4;
  // Each of the two notes takes 20 bytes: key, start, end, score and velocity.
  const size_t candidate_count = note_count + 4 + 2 * 20;
  const size_t candidate_key = candidate_count + 4;
  const size_t beats_per_bar = candidate_count + 4 + 20;
  const size_t beat_count = beats_per_bar + 4;
  // The 8 is the single beat of the fixture, its number and its time.
  const size_t pair_count = beat_count + 4 + 8;
  const size_t name_length = pair_count + 4 + 16;
  // Ties the sum of all offsets to the real file size. It is fatal because after a change of
  // layout the patches would hit other values than their names say.
  ASSERT_EQ(name_length + 4 + stream.filename.size(), file.size());

  struct Case {
    std::string what;
    size_t offset;
    int32_t value;
  };
  const int32_t kHuge = 0x7fffffff;
  // Each case overwrites one int32 and leaves the bytes around it alone, so a count no longer fits
  // what follows it. The stored 87 bins disagree with the 88 that one bin per semitone gives, and
  // a step of 1 ms over one second asks for far more than the 2 stored frames.
  const Case cases[] = {
      {"version 2", 0, 2},
      {"huge title", title_length, kHuge},
      {"negative title", title_length, -1},
      {"rate 0", rate, 0},
      {"region past the audio and its slack", region + 4, 1001},
      {"region ending a day after it starts", region + 4, 86400000},
      {"three channels", channels, 3},
      {"no channels", channels, 0},
      {"huge sample count", samples, kHuge},
      {"negative sample count", samples, -5},
      {"huge spectrogram count", spectrogram_count, kHuge},
      {"negative spectrogram count", spectrogram_count, -1},
      {"bins not as rebuilt", f_count, 87},
      {"huge bins", f_count, kHuge},
      {"frames not as rebuilt", m_count, 3},
      {"huge frames", m_count, kHuge},
      {"step of 0", step, 0},
      {"negative step", step, -500},
      {"tiny step with huge frames", step, 1},
      {"no resolution", bins, 0},
      {"huge resolution", bins, kHuge},
      {"huge edit count", edit_count, kHuge},
      {"negative edit count", edit_count, -1},
      {"huge note count", note_count, kHuge},
      {"negative note count", note_count, -3},
      {"key above 87", first_key, 88},
      {"negative key", first_key, -1},
      {"huge candidate count", candidate_count, kHuge},
      {"candidate key above 87", candidate_key, 1000},
      {"zero beats per bar", beats_per_bar, 0},
      {"negative beats per bar", beats_per_bar, -4},
      {"huge beats per bar", beats_per_bar, 100000},
      {"huge beat count", beat_count, kHuge},
      {"negative beat count", beat_count, -1},
      {"huge pair count", pair_count, kHuge},
      {"negative pair count", pair_count, -1},
      {"huge file name", name_length, kHuge},
      {"negative file name", name_length, -1},
  };
  // The unpatched file must load, otherwise the rejections below would prove nothing about the
  // patched values.
  ASSERT_FALSE(IcdtFiles::FromMemory(file).job->cancelled_);
  // The note start offset is right: a different start moves the note.
  EXPECT_EQ(IcdtFiles::FromMemory(PatchInt32(file, first_start, 250)).job->notes_.count({0.25, 39}),
            1u);
  for (const Case& c : cases)
    ExpectRejected(IcdtFiles::FromMemory(PatchInt32(file, c.offset, c.value)), c.what);

  // Two beats at the same time.
  Builder beats;
  // Three beats per bar, then a count of two, then beats 1 and 2 both at 500 ms.
  beats.I32(3).I32(2).I32(1).I32(500).I32(2).I32(500);
  // Stops just before the beats per bar, because the new bytes bring their own.
  Bytes same(file.begin(), file.begin() + beats_per_bar);
  same = Join(same, beats.bytes());
  // The new block is 24 bytes long instead of 16, so it is spliced in and not patched. With the
  // pairs and the file name put back behind it, the equal times are the only damage.
  same.insert(same.end(), file.begin() + pair_count, file.end());
  ExpectRejected(IcdtFiles::FromMemory(same), "equal beat times");
}
