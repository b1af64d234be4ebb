/*
 * Turns the bytes of a weight file into named float tensors and compares them with what a network
 * expects. Read loads the file and hands its bytes to Parse, which walks them with a
 * bounds-checked Cursor and collects tensors in a local vector. That vector moves into tensors_
 * only after the last check, the checksum, so Matches and Find see either a complete file or
 * nothing. Error texts go through Fault, which quotes label_; Read and Parse therefore set label_
 * before anything can fail.
 */
#include "nn/WeightFile.h"

#include <QFile>
#include <QStringList>
#include <array>
#include <cmath>
#include <cstring>

// The definition outside the class is needed before C++17, because the array's address is used
// below; from C++17 on it is merely redundant.
constexpr char WeightFile::kMagic[];

namespace {

// Not sizeof kMagic, which is 9 because it counts the terminator.
constexpr size_t kMagicBytes = 8;

// The extents {64, 1, 3, 3} give "64 x 1 x 3 x 3".
QString ShapeText(const std::vector<int>& shape) {
  QStringList parts;
  for (int extent : shape)
    parts << QString::number(extent);
  return parts.join(" x ");
}

// Explicit ASCII ranges keep the answer independent of the locale and refuse bytes from 0x80 up,
// whether char is signed or not.
bool NameCharacterAllowed(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.';
}

// Bounds-checked reading of the little-endian fields, never past the end.
class Cursor {
 public:
  Cursor(const char* data, size_t size) : data_(data), size_(size) {}

  size_t position() const { return pos_; }
  // Cannot wrap, because pos_ only advances after a check against this value and so never passes
  // size_.
  size_t remaining() const { return size_ - pos_; }

  bool U32(uint32_t* value) {
    if (remaining() < 4)
      return false;
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended. The shifts
    // give the same result on any host byte order: 01 02 00 00 reads as 1 + 2 * 256 = 513.
    const auto* p = reinterpret_cast<const unsigned char*>(data_ + pos_);
    *value = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    pos_ += 4;
    return true;
  }

  // Hands out a pointer into the buffer, not a copy, so it is valid only as long as the buffer. A
  // failed call leaves the position unchanged.
  bool Bytes(size_t count, const char** start) {
    // Compared with what remains rather than as pos_ + count, which could overflow for a huge
    // count.
    if (count > remaining())
      return false;
    *start = data_ + pos_;
    pos_ += count;
    return true;
  }

 private:
  const char* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Rebuilds the bit pattern and copies it into a float: 00 00 80 3F becomes 0x3F800000, which is
// 1.0.
float FloatFromLittleEndian(const char* bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  const uint32_t bits =
      uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

uint32_t WeightFile::Crc32(const char* data, size_t size) {
  // Built once, on the first call; entry i is the effect of shifting the byte i through all 8 bit
  // steps, so the loop below handles a whole byte per lookup. The nine characters "123456789" give
  // 0xCBF43926.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i)
    crc = table[(crc ^ static_cast<unsigned char>(data[i])) & 0xFFu] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

QString WeightFile::Fault(const QString& what) const {
  // Both texts are filled in by one arg call, so a "%2" inside a path is left as it is instead of
  // being taken for a placeholder.
  return QStringLiteral("weight file \"%1\": %2").arg(label_, what);
}

bool WeightFile::Read(const QString& path, QString* error) {
  tensors_.clear();
  label_ = path;
  QFile file(path);
  if (!file.exists()) {
    *error = Fault(QStringLiteral("the file does not exist"));
    return false;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    *error = Fault(QStringLiteral("cannot be opened (%1)").arg(file.errorString()));
    return false;
  }
  // The size is tested before readAll, which would otherwise load a file of any length into
  // memory.
  const qint64 size = file.size();
  if (size > kMaxFileBytes) {
    *error = Fault(QStringLiteral("%1 bytes is larger than any weight file").arg(size));
    return false;
  }
  const QByteArray bytes = file.readAll();
  // readAll has no failure result of its own; a read error shows only as a short array.
  if (bytes.size() != size) {
    *error = Fault(QStringLiteral("read %1 of its %2 bytes").arg(bytes.size()).arg(size));
    return false;
  }
  return Parse(bytes, path, error);
}

bool WeightFile::Parse(const QByteArray& bytes, const QString& label, QString* error) {
  // Cleared first, so that each early return below leaves the object empty even if an earlier
  // parse had succeeded.
  tensors_.clear();
  label_ = label;
  std::vector<WeightTensor> tensors;
  Cursor in(bytes.constData(), static_cast<size_t>(bytes.size()));
  auto fail = [&](const QString& what) {
    *error = Fault(what);
    return false;
  };

  const char* magic = nullptr;
  if (!in.Bytes(kMagicBytes, &magic) || std::memcmp(magic, kMagic, kMagicBytes) != 0)
    return fail(QStringLiteral("not a weight file (no \"%1\" at its start)").arg(kMagic));
  uint32_t version = 0;
  if (!in.U32(&version))
    return fail(QStringLiteral("truncated in its header"));
  if (version != kFormatVersion)
    return fail(QStringLiteral("format version %1, this program reads version %2")
                    .arg(version)
                    .arg(kFormatVersion));
  uint32_t count = 0;
  if (!in.U32(&count))
    return fail(QStringLiteral("truncated in its header"));
  // The smallest tensor record (one-letter name, rank 1, one value) takes 17 bytes: a count
  // beyond what the file can hold is refused before any allocation.
  if (count == 0 || count > in.remaining() / 17)
    return fail(QStringLiteral("claims %1 tensors, which %2 bytes cannot hold")
                    .arg(count)
                    .arg(bytes.size()));
  tensors.reserve(count);

  for (uint32_t t = 0; t < count; ++t) {
    // Tensors are numbered from 1 in error texts, while the value index reported further down
    // counts from 0.
    const QString which = QStringLiteral("tensor %1").arg(t + 1);
    uint32_t name_length = 0;
    if (!in.U32(&name_length))
      return fail(which + QStringLiteral(": truncated before its name"));
    if (name_length == 0 || name_length > kMaxNameLength)
      return fail(which + QStringLiteral(": name length %1 is out of range").arg(name_length));
    const char* name = nullptr;
    if (!in.Bytes(name_length, &name))
      return fail(which + QStringLiteral(": truncated in its name"));
    WeightTensor tensor;
    tensor.name.assign(name, name_length);
    for (char c : tensor.name)
      if (!NameCharacterAllowed(c))
        return fail(which + QStringLiteral(": its name holds a character other than letters, "
                                           "digits, '_' and '.'"));
    // The name is quoted only after its characters were checked, so it holds no zero byte at which
    // c_str() would stop short.
    const QString named = which + QStringLiteral(" (\"%1\")").arg(tensor.name.c_str());

    uint32_t rank = 0;
    if (!in.U32(&rank))
      return fail(named + QStringLiteral(": truncated before its shape"));
    if (rank == 0 || rank > kMaxRank)
      return fail(named + QStringLiteral(": rank %1 is out of range").arg(rank));
    uint64_t value_count = 1;
    for (uint32_t a = 0; a < rank; ++a) {
      uint32_t extent = 0;
      if (!in.U32(&extent))
        return fail(named + QStringLiteral(": truncated in its shape"));
      // The limit is 2^28, so the extent also fits the int it is stored as.
      if (extent == 0 || extent > static_cast<uint32_t>(kMaxFileBytes / 4))
        return fail(named + QStringLiteral(": extent %1 is out of range").arg(extent));
      tensor.shape.push_back(static_cast<int>(extent));
      // Checked against the file after every axis, so the product stays below 2^56.
      value_count *= extent;
      // A shape of 64 x 1 x 3 x 3 needs 576 values, 2304 bytes. The remaining bytes may still
      // include later extents and the checksum, so this bound is loose; the Bytes call below makes
      // the exact test, and resize is reached only after it.
      if (value_count > in.remaining() / 4)
        return fail(named + QStringLiteral(": its shape %1 needs more values than the file holds")
                                .arg(ShapeText(tensor.shape)));
    }
    const char* values = nullptr;
    if (!in.Bytes(value_count * 4, &values))
      return fail(named + QStringLiteral(": truncated in its values"));
    tensor.values.resize(value_count);
    for (uint64_t i = 0; i < value_count; ++i) {
      // Names have any length, so values can start at an unaligned offset and are assembled
      // bytewise instead of being read through a float pointer.
      const float v = FloatFromLittleEndian(values + 4 * i);
      if (!std::isfinite(v))
        return fail(named + QStringLiteral(": value %1 is not a finite number").arg(i));
      tensor.values[i] = v;
    }
    tensors.push_back(std::move(tensor));
  }

  // Taken before the stored checksum is read, since the checksum does not cover itself.
  const size_t covered = in.position();
  uint32_t stored_crc = 0;
  if (!in.U32(&stored_crc))
    return fail(QStringLiteral("truncated before its checksum"));
  if (in.remaining() != 0)
    return fail(QStringLiteral("%1 bytes follow the checksum").arg(in.remaining()));
  // Computed last, so damage to a length or shape field is usually reported as a structural fault
  // before the checksum is compared.
  const uint32_t crc = Crc32(bytes.constData(), covered);
  if (crc != stored_crc)
    return fail(QStringLiteral("checksum mismatch (stored %1, computed %2): the file is damaged")
                    .arg(stored_crc, 8, 16, QLatin1Char('0'))
                    .arg(crc, 8, 16, QLatin1Char('0')));
  tensors_ = std::move(tensors);
  return true;
}

bool WeightFile::Matches(const std::vector<WeightSpec>& expected, QString* error) const {
  auto fail = [&](const QString& what) {
    *error = Fault(what);
    return false;
  };
  // The common part is compared before the counts, so a file that lacks its fifth tensor is
  // reported by the name found at position 5 and not just by a differing total.
  for (size_t i = 0; i < expected.size() && i < tensors_.size(); ++i) {
    const WeightTensor& have = tensors_[i];
    const WeightSpec& want = expected[i];
    const QString which = QStringLiteral("tensor %1").arg(i + 1);
    if (have.name != want.name)
      return fail(which + QStringLiteral(" is named \"%1\", expected \"%2\"")
                              .arg(have.name.c_str(), want.name.c_str()));
    if (have.shape != want.shape)
      return fail(which +
                  QStringLiteral(" (\"%1\") has shape %2, expected %3")
                      .arg(have.name.c_str(), ShapeText(have.shape), ShapeText(want.shape)));
  }
  if (tensors_.size() != expected.size())
    return fail(
        QStringLiteral("holds %1 tensors, expected %2").arg(tensors_.size()).arg(expected.size()));
  return true;
}

// Parse accepts repeated names, and the first one wins here. The pointer refers into tensors_ and
// dangles after the next Read or Parse.
const WeightTensor* WeightFile::Find(const std::string& name) const {
  for (const WeightTensor& tensor : tensors_)
    if (tensor.name == name)
      return &tensor;
  return nullptr;
}
