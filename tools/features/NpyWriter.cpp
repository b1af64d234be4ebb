/*
 * Builds .npy files in memory and writes them in one go. Both public writers turn their values
 * into little-endian bytes, describe them with Header and pass the pieces to Save, which alone
 * touches the disk.
 */
#include "NpyWriter.h"

#include <QSaveFile>
#include <QtEndian>
#include <cstring>

namespace {

QByteArray Header(const char* descr, const QString& shape) {
  QByteArray dict = QString("{'descr': '%1', 'fortran_order': False, 'shape': %2, }")
                        .arg(descr, shape)
                        .toLatin1();
  // Magic (6) + version (2) + header length (2) + dict + padding + '\n', a multiple of 64.
  const int unpadded = 10 + dict.size() + 1;
  // A float32 matrix of shape (352, 1000) has a 64-byte dict: unpadded is 75, so 53 spaces bring
  // the header to 128. The outer % 64 adds none when the length already fits.
  dict.append(QByteArray((64 - unpadded % 64) % 64, ' '));
  dict.append('\n');
  // The explicit size keeps the version's closing zero byte, which would otherwise end the string.
  QByteArray out("\x93NUMPY\x01\x00", 8);
  const quint16 length = qToLittleEndian(static_cast<quint16>(dict.size()));
  out.append(reinterpret_cast<const char*>(&length), 2);
  out.append(dict);
  return out;
}

template <typename T>
QByteArray LittleEndian(const T* values, size_t count) {
  QByteArray bytes(static_cast<int>(count * sizeof(T)), Qt::Uninitialized);
  qToLittleEndian<T>(values, static_cast<qsizetype>(count), bytes.data());
  return bytes;
}

bool Save(const QString& path, const QByteArray& header, const std::vector<QByteArray>& parts,
          QString* error) {
  QSaveFile file(path);
  bool ok = file.open(QIODevice::WriteOnly) && file.write(header) == header.size();
  for (const QByteArray& part : parts)
    ok = ok && file.write(part) == part.size();
  // Reached only when every write succeeded; without commit the QSaveFile discards its temporary
  // file.
  ok = ok && file.commit();
  if (!ok)
    *error = "cannot write " + path + ": " + file.errorString();
  return ok;
}

}  // namespace

bool WriteNpyMatrix(const QString& path, const std::vector<std::vector<float>>& rows, int columns,
                    QString* error) {
  std::vector<QByteArray> parts;
  parts.reserve(rows.size());
  for (const auto& row : rows) {
    // The header states one column count for all rows, so a differing row is refused before any
    // file is opened.
    if (static_cast<int>(row.size()) != columns) {
      *error = "ragged matrix for " + path;
      return false;
    }
    parts.push_back(LittleEndian(row.data(), row.size()));
  }
  const QString shape = QString("(%1, %2)").arg(rows.size()).arg(columns);
  return Save(path, Header("<f4", shape), parts, error);
}

bool WriteNpyVector(const QString& path, const std::vector<double>& values, QString* error) {
  // The comma makes the shape a one-element Python tuple.
  const QString shape = QString("(%1,)").arg(values.size());
  return Save(path, Header("<f8", shape), {LittleEndian(values.data(), values.size())}, error);
}
