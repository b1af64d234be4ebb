#pragma once

#include <QString>
#include <vector>

// Writers of NumPy .npy files (format 1.0, little-endian, C order) through QSaveFile, so a
// failed write leaves any earlier file in place. Return false and set *error on failure.

// A float32 matrix of shape (rows.size(), columns); every row must hold `columns` values.
bool WriteNpyMatrix(const QString& path, const std::vector<std::vector<float>>& rows, int columns,
                    QString* error);
// A float64 vector of shape (values.size(),).
bool WriteNpyVector(const QString& path, const std::vector<double>& values, QString* error);
