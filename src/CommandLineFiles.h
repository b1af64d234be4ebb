#pragma once

#include <QString>
#include <vector>

// What the command line asks to be written, checked before any work starts.

// One output option and the file it writes.
struct OutputOption {
  QString name;  // as the user may type it, for messages: "-x (--musicxml)"
  QString path;  // the file written, as typed (relative to the working folder)
};

// The file a path names once the working folder, "." and "..", symbolic links and (for a file
// that is not there yet) the links in its folders are resolved. Never empty for a non-empty path.
QString ResolvedFilePath(const QString& path);

// True when both paths name one file: the same resolved path, or, for two existing files, the
// same file under two names (a hard link).
bool SameFile(const QString& a, const QString& b);

// The error line for the first output that would overwrite the input file or another output;
// empty when every output has a file of its own.
QString OutputConflict(const QString& input_path, const std::vector<OutputOption>& outputs);

// The error line for the first output whose file cannot be written: it names a folder, an
// existing file that may not be replaced, or a folder that cannot be made or written into.
// Empty when every output can be written. Makes no folder: a refused run leaves nothing behind.
QString UnwritableOutput(const std::vector<OutputOption>& outputs);
