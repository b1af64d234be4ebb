#pragma once

#include <QString>

// The program's version number, written "major.minor.patch".
struct Version {
  Version(int major, int minor, int patch) : major(major), minor(minor), patch(patch) {}
  QString ToString() const;

  int major;
  int minor;
  int patch;
};

// Program-wide constants. The server addresses are settings with no built-in value: they stay
// empty (server features off) until the run's configuration sets them with SetServer.
class Constants {
 public:
  static const Version sw_version;
  static const QString program_name;

  // Base address of the maker's web server, ending in "/"; empty when none is configured.
  static QString base_url;
  // Port set on every request address; -1 means the scheme's default port.
  static int base_port;
  // base_url followed by "documentation"; empty while no server is configured.
  static QString documentation_url;
  // Support address named in the unreadable-reply message; empty when not configured.
  static QString support_email;

  // Resolution of the spectrogram that the note network reads.
  static constexpr int kNeuralNetFrequenciesPerNote = 4;  // bins per semitone
  static constexpr int kNeuralNetTimeStepMs = 10;         // frame step in milliseconds

  // Sets the server base address (an empty text turns the server off) and port, and derives
  // the documentation address from it.
  static void SetServer(const QString& url, int port);
};
