#pragma once

// Free helpers shared by several subsystems: statistics, text, files, numbers and a few system
// facts. All are reentrant and keep no state.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

// A percentile of a sampled matrix (a vector of rows). Values are gathered at rows 0, row_step,
// 2 * row_step, ... below `rows` and, within each, at columns 0, col_step, ... below `cols`.
// The result is the gathered value of ascending rank trunc(n * 0.01 * p) (counting from 0) of the
// n values. When p2 is not 0, *second receives the p2-th percentile found among the values on
// its side of the first one only (above it when p2 > p, else at or below it); the result itself
// when that side is empty. `gather_none` is always false in the program: when true nothing is
// gathered. With no value gathered the result (and *second) is 0.
// Preconditions: 0 <= p < 100; p2 is 0 or in (0, 100) and differs from p; steps >= 1; `rows`
// does not exceed the matrix and every sampled row holds at least `cols` values.
float PercentileValue(const std::vector<std::vector<float>>& matrix, int rows, int cols, float p,
                      int row_step, int col_step, float p2, float* second, bool gather_none);

// A title from a file's base name: "_" becomes a space and each space-separated part of two or
// more characters starts with an upper-case letter ("my_song" -> "My Song", "x_ray" -> "x Ray").
QString FormatTitle(QString title);

// The non-empty lines of a text, in order, whatever the line ends (LF, CR or CR LF).
QStringList SplitLines(QString text);
// The first / last non-empty line of UTF-8 text, trimmed; the whole text when it has none.
std::string FirstLine(const std::string& text);
std::string LastLine(const std::string& text);

// The whole content of a file; empty when it cannot be opened.
QByteArray read_file(QString path);

// False only when |a - b| > tolerance, so a NaN difference counts as equal.
bool float_equals(float a, float b, float tolerance);
bool float_equals(double a, double b, double tolerance);

// The per-application data folder of the user (QStandardPaths::AppDataLocation).
QString get_data_folder();

// a - b * floor(a / b): the quotient and its floor in single precision, the product and the
// difference in double. The result has the sign of b (floor_mod(-1, 12) == 11).
float floor_mod(float a, float b);

// The vertex of the parabola through (x1, y1), (x2, y2), (x3, y3). When the points are not
// distinct in x or lie on a line, the vertex is the middle point.
void parabola_interpolation(double x1, double y1, double x2, double y2, double x3, double y3,
                            double* peak_x, double* peak_y);
// The same for evenly spaced x. When the points lie on a line (2 * y2 == y1 + y3) there is no
// vertex and the middle point is returned.
void parabola_interpolation_even(double x1, double y1, double x2, double y2, double x3, double y3,
                                 double* peak_x, double* peak_y);

// The key index (0-87, A0 = 0) whose frequency is nearest to `frequency_hz`; halfway between two
// keys goes to the higher one, below A0 gives 0, above C8 gives 87.
int ClosestPianoKey(double frequency_hz);

// Seconds since `start_ms` (milliseconds since the epoch, as QDateTime::currentMSecsSinceEpoch).
double elapsed_seconds(long long start_ms);

// Memory of the machine in MB, measured from /proc/meminfo. Both available pointers receive the
// available memory (the first is the crash-report prompt's figure), total_mb the total.
// Any pointer may be null. Returns false and writes nothing when no figure can be read.
bool MemoryStats(int* available_for_prompt_mb, int* available_mb, int* total_mb);
// The figures of a /proc/meminfo text ("MemAvailable:" and "MemTotal:", in kB) in MB; false when
// either is missing.
bool ParseMemInfo(const QByteArray& meminfo, int* available_mb, int* total_mb);

// A field of /etc/os-release (for example "NAME" or "VERSION_ID"), unquoted; empty when the file
// or the field is missing. /usr/lib/os-release is read when /etc/os-release is absent.
QString OsReleaseField(const QString& field);
// The same field from an os-release text.
QString ParseOsReleaseField(const QByteArray& os_release, const QString& field);

// For each file path, creates the file's folder with every missing level. Failures are left to
// the writer that follows.
void EnsureFoldersExist(const std::vector<QString>& file_paths);
