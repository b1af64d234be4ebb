/*
 * Converts between the bytes of a Standard MIDI File and tracks of events in absolute ticks.
 * Reading goes from read through readBytes to Parse, which cuts the input into bounded cursors and
 * hands each track chunk to ParseTrack; on failure the object is left without tracks. Writing
 * starts with the add methods, which clamp their values and append through AddEvent; sortTracks
 * then orders the events so that toBytes can turn ticks back into deltas. For note lengths,
 * doTimeAnalysis has to run before linkNotePairs, because durations are differences of the seconds
 * it sets.
 */
#include "MidiFile.h"

#include <QFile>
#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <utility>

namespace {

constexpr uint32_t kMaxVlq = 0x0FFFFFFF;  // four bytes of seven bits
constexpr int kMaxTempo = 0xFFFFFF;       // microseconds per quarter in three bytes
constexpr int kDefaultTempo = 500000;     // 120 quarter notes per minute

// A bounded reader over a byte range: every read checks what is left first, in a form that
// cannot overflow, and a failed read leaves `ok` false for good.
class Cursor {
 public:
  // The cursor borrows the bytes, so they must outlive it. pos_ never passes size_, which keeps
  // the unsigned subtraction in left() from wrapping.
  Cursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool ok() const { return ok_; }
  size_t left() const { return size_ - pos_; }
  bool AtEnd() const { return pos_ == size_; }
  size_t pos() const { return pos_; }

  uint8_t Byte() {
    if (!ok_ || left() < 1) {
      ok_ = false;
      return 0;
    }
    return data_[pos_++];
  }
  uint8_t Peek() const { return ok_ && left() >= 1 ? data_[pos_] : 0; }
  // After a failure Byte supplies zeros, so a caller can read several fields in a row and check
  // ok() once.
  uint32_t BigEndian(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      value = (value << 8) | Byte();
    }
    return value;
  }
  // A variable-length quantity: at most four bytes, the last without its high bit.
  uint32_t Vlq() {
    // The bytes 81 48 give 1 * 128 + 72 = 200. A failed Byte returns 0, whose clear high bit ends
    // the loop at once with ok_ already false.
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const uint8_t b = Byte();
      value = (value << 7) | (b & 0x7F);
      if ((b & 0x80) == 0) {
        return value;
      }
    }
    ok_ = false;
    return 0;
  }
  // `count` bytes appended to out.
  void Bytes(size_t count, std::vector<uint8_t>* out) {
    // Checked before the insert, so a length far beyond the input cannot cause a huge allocation.
    if (!ok_ || count > left()) {
      ok_ = false;
      return;
    }
    out->insert(out->end(), data_ + pos_, data_ + pos_ + count);
    pos_ += count;
  }
  void Skip(size_t count) {
    if (!ok_ || count > left()) {
      ok_ = false;
      return;
    }
    pos_ += count;
  }
  // Moves this cursor past the whole range at once, so it stands at the next chunk however little
  // of the sub-cursor is read. On failure the returned cursor is empty but its own ok() is true,
  // so the caller must check the parent.
  Cursor Sub(size_t count) {
    if (!ok_ || count > left()) {
      ok_ = false;
      return Cursor(data_, 0);
    }
    Cursor sub(data_ + pos_, count);
    pos_ += count;
    return sub;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Data bytes that follow the status of a channel message.
int DataByteCount(uint8_t status) {
  // The low four bits are the channel. Program change (0xC0) and channel pressure (0xD0) carry one
  // data byte, the other channel messages two.
  const int kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// Reads the events of one track chunk. False when the chunk is damaged.
bool ParseTrack(Cursor chunk, MidiEventList* track) {
  // Deltas are summed in 64 bits, since many large ones would overflow 32.
  int64_t tick = 0;
  uint8_t running = 0;  // 0: no running status in effect
  while (!chunk.AtEnd()) {
    tick += chunk.Vlq();
    if (!chunk.ok()) {
      return false;
    }
    std::vector<uint8_t> bytes;
    // Only peeked at, because a byte below 0x80 is already data and has to stay for the loop that
    // reads it. After 90 3C 40, the bytes 00 3C 00 are a delta of 0 and the message 90 3C 00.
    uint8_t status = chunk.Peek();
    if (status >= 0x80) {
      chunk.Byte();
    } else if (running != 0) {
      status = running;  // running status: the byte just peeked is the first data byte
    } else {
      return false;
    }
    if (status < 0xF0) {
      running = status;
      bytes.push_back(status);
      for (int i = 0; i < DataByteCount(status); ++i) {
        // Past the end of the chunk this gives 0, which passes the range test; the ok() check
        // after the branches catches it.
        const uint8_t data = chunk.Byte();
        if (data >= 0x80) {
          return false;
        }
        bytes.push_back(data);
      }
    } else if (status == 0xFF) {
      running = 0;  // meta and sysex events cancel running status
      const uint8_t type = chunk.Byte();
      const uint32_t length = chunk.Vlq();
      bytes = {0xFF, type};
      chunk.Bytes(length, &bytes);
      // Must come before the tempo test, which indexes bytes[2] to bytes[4]: a failed read leaves
      // the vector without them.
      if (!chunk.ok() || type >= 0x80) {
        return false;
      }
      // A tempo of no time per quarter note would put every later note at one instant.
      if (type == 0x51 && length == 3 && bytes[2] == 0 && bytes[3] == 0 && bytes[4] == 0) {
        return false;
      }
      // The end event is kept with its tick, so silence after the last note survives reading and
      // writing.
      if (type == 0x2F) {
        track->append(MidiEvent(tick, std::move(bytes)));
        return true;  // anything after the end of the track is not part of it
      }
    } else if (status == 0xF0 || status == 0xF7) {
      running = 0;
      const uint32_t length = chunk.Vlq();
      bytes = {status};
      chunk.Bytes(length, &bytes);
    } else {
      return false;  // system common and real-time messages have no place in a file
    }
    if (!chunk.ok()) {
      return false;
    }
    track->append(MidiEvent(tick, std::move(bytes)));
  }
  return true;  // a track without an end-of-track event ends with its chunk
}

void AppendBigEndian(QByteArray* out, uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    out->append(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

// Seven-bit groups are collected lowest first and written highest first: 200 gives 0x48 and 0x01,
// written as 81 48. The do loop makes 0 one byte. Values above kMaxVlq would lose their upper
// bits.
void AppendVlq(QByteArray* out, uint32_t value) {
  uint8_t groups[4];
  int n = 0;
  do {
    groups[n++] = value & 0x7F;
    value >>= 7;
  } while (value != 0 && n < 4);
  for (int i = n - 1; i >= 0; --i) {
    out->append(static_cast<char>(groups[i] | (i > 0 ? 0x80 : 0)));
  }
}

int Clamp(int value, int lo, int hi) {
  return std::min(std::max(value, lo), hi);
}

}  // namespace

MidiFile::MidiFile() {
  // Track 0 exists from the start, so events can be added without addTrack. Clear, by contrast,
  // leaves no track at all.
  tracks_.resize(1);
}

MidiFile::MidiFile(const std::string& filename) {
  read(filename);
}

// Leaves status_ alone, because readBytes clears after a failure and still has to report it.
void MidiFile::Clear() {
  tracks_.clear();
  format_ = 0;
  ticks_per_quarter_ = 120;
  smpte_frames_ = 0;
}

MidiFile::ReadStatus MidiFile::read(const std::string& filename) {
  Clear();
  QFile file(QString::fromStdString(filename));
  if (!file.open(QIODevice::ReadOnly)) {
    status_ = ReadStatus::kOpenError;
    return status_;
  }
  return readBytes(file.readAll());
}

MidiFile::ReadStatus MidiFile::readBytes(const QByteArray& bytes) {
  Clear();
  status_ = Parse(bytes);
  if (status_ != ReadStatus::kOk) {
    Clear();
  }
  return status_;
}

MidiFile::ReadStatus MidiFile::Parse(const QByteArray& bytes) {
  Cursor file(reinterpret_cast<const uint8_t*>(bytes.constData()),
              static_cast<size_t>(bytes.size()));
  // A short input needs no check of its own here: the missing bytes read as 0, so the value cannot
  // match.
  if (file.BigEndian(4) != 0x4D546864) {  // "MThd"
    return ReadStatus::kDamaged;
  }
  const uint32_t header_length = file.BigEndian(4);
  if (!file.ok() || header_length < 6) {
    return ReadStatus::kDamaged;
  }
  // A header longer than six bytes is accepted, and its extra bytes stay unread in the sub-cursor.
  Cursor header = file.Sub(header_length);
  format_ = static_cast<int>(header.BigEndian(2));
  const int track_count = static_cast<int>(header.BigEndian(2));
  const uint32_t division = header.BigEndian(2);
  if (!file.ok() || !header.ok() || format_ > 2 || (format_ == 0 && track_count != 1)) {
    return ReadStatus::kDamaged;
  }
  // The top bit selects SMPTE division: E728 means 256 - 231 = 25 frames per second and 40 ticks
  // per frame, so a tick lasts 1 ms.
  if (division & 0x8000) {
    // SMPTE: the high byte is minus the frames per second, the low byte ticks per frame.
    smpte_frames_ = 256 - static_cast<int>(division >> 8);
    ticks_per_quarter_ = static_cast<int>(division & 0xFF);
    const int f = smpte_frames_;
    if ((f != 24 && f != 25 && f != 29 && f != 30) || ticks_per_quarter_ == 0) {
      return ReadStatus::kDamaged;
    }
  } else {
    ticks_per_quarter_ = static_cast<int>(division);
    if (ticks_per_quarter_ == 0) {
      return ReadStatus::kDamaged;
    }
  }

  // Chunks of other types are skipped, as the format asks of readers.
  while (static_cast<int>(tracks_.size()) < track_count) {
    // If the input ends before the declared number of tracks is found, these reads or Sub fail and
    // the file counts as damaged. Bytes after the last declared track are not looked at.
    const uint32_t type = file.BigEndian(4);
    const uint32_t length = file.BigEndian(4);
    Cursor chunk = file.Sub(length);
    if (!file.ok()) {
      return ReadStatus::kDamaged;
    }
    if (type != 0x4D54726B) {  // "MTrk"
      continue;
    }
    tracks_.emplace_back();
    if (!ParseTrack(chunk, &tracks_.back())) {
      return ReadStatus::kDamaged;
    }
  }
  return ReadStatus::kOk;
}

void MidiFile::setTicksPerQuarterNote(int ticks) {
  // The upper limit keeps bit 15 clear, which would mark an SMPTE division in the header.
  ticks_per_quarter_ = Clamp(ticks, 1, 0x7FFF);
  smpte_frames_ = 0;
}

int MidiFile::addTrack() {
  tracks_.emplace_back();
  return getTrackCount() - 1;
}

void MidiFile::AddEvent(int track, int64_t tick, std::vector<uint8_t> bytes) {
  // at() throws std::out_of_range when there is no such track; a negative index becomes a huge one
  // and throws too.
  tracks_.at(static_cast<size_t>(track)).append(MidiEvent(tick, std::move(bytes)));
}

void MidiFile::addTimeSignature(int track, int64_t tick, int numerator, int denominator,
                                int clocks_per_click, int thirty_seconds_per_quarter) {
  int power = 0;
  // For 8, the values 2, 4 and 8 fit, so power ends at 3; for 6, only 2 and 4 fit, giving 2. A
  // denominator below 2 gives 0, and 128 is the largest that can be written.
  while (power < 7 && (2 << power) <= denominator) {
    ++power;
  }
  AddEvent(track, tick,
           {0xFF, 0x58, static_cast<uint8_t>(Clamp(numerator, 1, 255)), static_cast<uint8_t>(power),
            static_cast<uint8_t>(Clamp(clocks_per_click, 1, 255)),
            static_cast<uint8_t>(Clamp(thirty_seconds_per_quarter, 1, 255))});
}

void MidiFile::addTempo(int track, int64_t tick, double bpm) {
  int us = kMaxTempo;
  if (std::isfinite(bpm) && bpm > 0) {
    const double value = std::round(60000000.0 / bpm);
    // Compared as a double before the conversion, since a very small tempo gives a value that no
    // int can hold.
    us = value >= kMaxTempo ? kMaxTempo : std::max(1, static_cast<int>(value));
  }
  // The value is stored high byte first: 120 bpm is 500000 microseconds, written as 07 A1 20.
  AddEvent(track, tick,
           {0xFF, 0x51, static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8),
            static_cast<uint8_t>(us)});
}

void MidiFile::addNoteOn(int track, int64_t tick, int channel, int key, int velocity) {
  AddEvent(
      track, tick,
      {static_cast<uint8_t>(0x90 | Clamp(channel, 0, 15)), static_cast<uint8_t>(Clamp(key, 0, 127)),
       static_cast<uint8_t>(Clamp(velocity, 0, 127))});
}

void MidiFile::addNoteOff(int track, int64_t tick, int channel, int key, int velocity) {
  AddEvent(
      track, tick,
      {static_cast<uint8_t>(0x80 | Clamp(channel, 0, 15)), static_cast<uint8_t>(Clamp(key, 0, 127)),
       static_cast<uint8_t>(Clamp(velocity, 0, 127))});
}

// Moves events without updating their linked indices, so linkNotePairs has to run after sorting.
void MidiFile::sortTracks() {
  for (MidiEventList& track : tracks_) {
    std::stable_sort(track.events_.begin(), track.events_.end(),
                     [](const MidiEvent& a, const MidiEvent& b) {
                       if (a.tick != b.tick) {
                         return a.tick < b.tick;
                       }
                       return a.isNoteOff() && !b.isNoteOff();
                     });
  }
}

QByteArray MidiFile::toBytes() const {
  QByteArray out("MThd");
  AppendBigEndian(&out, 6, 4);
  // The format written follows from the number of tracks, whatever format_ says.
  AppendBigEndian(&out, tracks_.size() > 1 ? 1 : 0, 2);
  AppendBigEndian(&out, static_cast<uint32_t>(tracks_.size()), 2);
  const uint32_t division = isSmpte() ? ((256 - smpte_frames_) << 8) | ticks_per_quarter_
                                      : static_cast<uint32_t>(ticks_per_quarter_);
  AppendBigEndian(&out, division, 2);
  for (const MidiEventList& track : tracks_) {
    QByteArray body;
    int64_t previous = 0;
    bool ended = false;
    for (const MidiEvent& event : track.events_) {
      const int64_t delta = event.tick - previous;
      // An event after an end-of-track event also fails the whole file, because a reader stops at
      // that event and would lose the rest.
      if (delta < 0 || delta > kMaxVlq || event.bytes_.empty() || ended) {
        return QByteArray();
      }
      previous = event.tick;
      AppendVlq(&body, static_cast<uint32_t>(delta));
      const uint8_t status = event.bytes_[0];
      // bytes_ holds meta and sysex events without their length, as ParseTrack stores them, so the
      // length is worked out from the size and put back here.
      if (status == 0xFF) {
        body.append(static_cast<char>(0xFF));
        body.append(static_cast<char>(event.bytes_[1]));
        AppendVlq(&body, static_cast<uint32_t>(event.bytes_.size() - 2));
        body.append(reinterpret_cast<const char*>(event.bytes_.data()) + 2,
                    static_cast<int>(event.bytes_.size() - 2));
        ended = event.bytes_[1] == 0x2F;
      } else if (status == 0xF0 || status == 0xF7) {
        body.append(static_cast<char>(status));
        AppendVlq(&body, static_cast<uint32_t>(event.bytes_.size() - 1));
        body.append(reinterpret_cast<const char*>(event.bytes_.data()) + 1,
                    static_cast<int>(event.bytes_.size() - 1));
      } else {
        body.append(reinterpret_cast<const char*>(event.bytes_.data()),
                    static_cast<int>(event.bytes_.size()));
      }
    }
    // The added end event has a delta of 0. The count is passed because the literal begins with a
    // zero byte and would otherwise be taken as empty.
    if (!ended) {
      body.append("\x00\xFF\x2F\x00", 4);
    }
    out.append("MTrk");
    AppendBigEndian(&out, static_cast<uint32_t>(body.size()), 4);
    out.append(body);
  }
  return out;
}

bool MidiFile::write(const std::string& filename) const {
  const QByteArray bytes = toBytes();
  // A successful result holds at least the 14 header bytes, so empty can only mean failure.
  if (bytes.isEmpty()) {
    return false;
  }
  QSaveFile file(QString::fromStdString(filename));
  if (!file.open(QIODevice::WriteOnly)) {
    return false;
  }
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

void MidiFile::doTimeAnalysis() {
  if (isSmpte()) {
    // The stored 29 stands for about 29.97 frames per second. Tempo events play no part in this
    // branch.
    const double fps = smpte_frames_ == 29 ? 30000.0 / 1001.0 : smpte_frames_;
    const double seconds_per_tick = 1.0 / (fps * ticks_per_quarter_);
    for (MidiEventList& track : tracks_) {
      for (MidiEvent& event : track.events_) {
        event.seconds = static_cast<double>(event.tick) * seconds_per_tick;
      }
    }
    return;
  }
  // The tempo map of the whole file: tempo changes in tick order (track order at equal ticks),
  // each with the time in seconds at which it takes effect.
  std::vector<std::pair<int64_t, int>> changes;
  for (const MidiEventList& track : tracks_) {
    for (const MidiEvent& event : track.events_) {
      if (event.isTempo()) {
        changes.emplace_back(event.tick, event.getTempoMicroseconds());
      }
    }
  }
  std::stable_sort(changes.begin(), changes.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  struct Segment {
    int64_t tick;
    double seconds;
    double seconds_per_tick;
  };
  // Seconds per tick for each microsecond of tempo: at 120 ticks per quarter, the default tempo
  // gives 500000 * 1e-6 / 120, about 0.00417 s.
  const double quarter = 1e-6 / ticks_per_quarter_;
  std::vector<Segment> segments = {{0, 0.0, kDefaultTempo * quarter}};
  for (const auto& change : changes) {
    const Segment& last = segments.back();
    // Worked out before push_back below, which may move the segments and leave `last` dangling.
    const double seconds =
        last.seconds + static_cast<double>(change.first - last.tick) * last.seconds_per_tick;
    // Of several changes at one tick the last one wins. This also lets a tempo at tick 0 replace
    // the default segment.
    if (change.first == last.tick) {
      segments.back().seconds_per_tick = change.second * quarter;
    } else {
      // With 120 ticks per quarter, a change to 1000000 at tick 240 starts at 1 s, and tick 360
      // then falls at 2 s.
      segments.push_back({change.first, seconds, change.second * quarter});
    }
  }
  for (MidiEventList& track : tracks_) {
    for (MidiEvent& event : track.events_) {
      // Finds the first segment that starts after the event, so the one before it is in effect; an
      // event at the tick of a change gets the new tempo. The segment at tick 0 ensures that there
      // is one before any tick from 0 up.
      auto it = std::upper_bound(segments.begin(), segments.end(), event.tick,
                                 [](int64_t tick, const Segment& s) { return tick < s.tick; });
      const Segment& s = *(it - 1);
      event.seconds = s.seconds + static_cast<double>(event.tick - s.tick) * s.seconds_per_tick;
    }
  }
}

void MidiFile::linkNotePairs() {
  for (MidiEventList& track : tracks_) {
    // Unlinked note-ons by (channel, key), oldest first.
    std::map<std::pair<int, int>, std::deque<int>> open;
    for (int i = 0; i < track.size(); ++i) {
      MidiEvent& event = track[i];
      // Drops the result of an earlier run. A link made in this pass is not undone, because its
      // note-on has a lower index and was reset already.
      event.linked = -1;
      event.duration_seconds = 0;
      if (!event.isNoteOn() && !event.isNoteOff()) {
        continue;
      }
      const auto place = std::make_pair(event.getChannelNibble(), event.getKeyNumber());
      if (event.isNoteOn()) {
        open[place].push_back(i);
        continue;
      }
      auto found = open.find(place);
      // A note-off with no open note-on stays unlinked, with -1 and a duration of 0.
      if (found == open.end() || found->second.empty()) {
        continue;
      }
      // For the same key, starts at 0 s and 2 s with ends at 5 s and 6 s pair as 0 to 5 and 2 to
      // 6.
      MidiEvent& on = track[found->second.front()];
      found->second.pop_front();
      on.linked = i;
      // The index was popped from the queue, so it is recovered as the distance from the first
      // event, which works because a vector is contiguous.
      event.linked = static_cast<int>(&on - &track[0]);
      on.duration_seconds = event.seconds - on.seconds;
      event.duration_seconds = on.duration_seconds;
    }
  }
}
