#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "SystemInfo.h"
#include "core/Messages.h"
#include "core/ServerSettings.h"

class Paths;

// The program's client of its maker's server, on the GUI thread for the whole run. Holds the
// machine description, the endpoints and the shared key and IV. Without a valid server
// configuration nothing is ever sent. Constructing it sends nothing and reads nothing.
class ServerAPI : public QObject {
  Q_OBJECT
 public:
  ServerAPI(const Messages& messages, const Paths& paths, const ServerSettings& settings,
            QObject* parent = nullptr);
  ~ServerAPI() override;

  // Whether every server setting was valid; exchanges fail at once otherwise.
  bool configured() const { return problem_.isEmpty(); }

  SystemInfo system_info_;
  const std::string feedback_endpoint_ = "ic/f";
  const std::string usage_endpoint_ = "ic/r";
  const std::string crash_endpoint_ = "ic/c";
  const std::string update_endpoint_ = "ic/u";
  const std::string contribute_endpoint_ = "ic/contribute2";
  // The numeric user id of the reports and the start-up line; nothing changes it.
  int64_t user_id_ = 0;

 signals:
  // A user-facing message with an extra text.
  void Message(Messages::Message message, QString addition);
  // One line for the log of the run.
  void LogStep(QString text);

 private:
  const Messages* messages_;
  const Paths* paths_;
  std::vector<uint8_t> key_;  // never logged or shown
  std::vector<uint8_t> iv_;   // never logged or shown
  QString problem_;           // why the server is not usable; empty when it is
};
