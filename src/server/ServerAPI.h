#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SystemInfo.h"
#include "core/Constants.h"
#include "core/Messages.h"
#include "core/ServerSettings.h"

class Paths;
class QNetworkReply;
class TranscriptionJob;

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

  // One blocking encrypted request and reply: `request` as JSON, encrypted, posted to the base
  // address followed by `endpoint`; the reply decrypted into *response. The caller waits at most
  // timeout_s_ (and the time to end the exchange's thread). True when *response was filled from
  // the reply; otherwise *response is left as it was, one line is logged, and with
  // `show_errors` message 45 (no reply) or 46 (an unreadable one) is emitted.
  template <typename Req, typename Resp>
  bool SendMessage(const Req& request, const std::string& endpoint, Resp* response,
                   bool show_errors) {
    std::string json;
    if (!Exchange(request.ToJson(), endpoint, show_errors, &json))
      return false;
    Resp decoded;
    if (!decoded.FromJson(json))
      return Malformed("json", show_errors);
    *response = std::move(decoded);
    return true;
  }

  // Fields 1 to 5 that the update request and the crash report share: this program's version
  // and the machine's description.
  template <class Request>
  void FillVersionFields(Request* request) {
    system_info_.LoadVersionInfo();
    request->program_version_ = Constants::sw_version.ToString().toStdString();
    request->os_name_ = system_info_.os_name_;
    request->os_version_ = system_info_.os_version_;
    request->cpu_architecture_ = system_info_.cpu_architecture_;
    request->user_id_ = system_info_.user_id_;
  }

  // The update check: sends this program's version and the machine's description to the
  // update endpoint. On success *available, *url (an http or https address, or empty) and, when
  // not null, *latest_version (at most kMaxServerText characters) are set and true is returned;
  // otherwise the outputs are left as they were. A download address of any other form makes the
  // reply unreadable.
  bool UpdateAvailable(bool show_errors, std::string* latest_version, std::string* url,
                       bool* available);
  // Uploads the job's record (without samples and spectrogram) and its audio file in one
  // multipart post, in the background. The user is thanked (message 18) once the server has
  // taken it with a 2xx status, else told of the failure (45). An audio path that names no
  // readable regular file shows message 16 with the path; an empty one does nothing; nothing is
  // sent without usable settings.
  void ContributeJobUpload(std::shared_ptr<TranscriptionJob> job);

  // Server texts shown to the user are cut to this many characters.
  static constexpr int kMaxServerText = 2000;
  static std::string CapServerText(const std::string& text);

  // Sampled from the network stack at the first exchange; only the failure line reports it.
  bool has_internet_connection_ = false;
  SystemInfo system_info_;
  const std::string feedback_endpoint_ = "ic/f";
  const std::string usage_endpoint_ = "ic/r";
  const std::string crash_endpoint_ = "ic/c";
  const std::string update_endpoint_ = "ic/u";
  const std::string contribute_endpoint_ = "ic/contribute2";
  // The numeric user id of the reports and the start-up line; nothing changes it.
  int64_t user_id_ = 0;
  // How long an exchange waits for its whole reply, from the post on.
  double timeout_s_ = 15.0;
  // An upload fails after this long without any progress.
  int upload_timeout_ms_ = 60000;

 signals:
  // A user-facing message with an extra text.
  void Message(Messages::Message message, QString addition);
  // One line for the log of the run.
  void LogStep(QString text);

 private slots:
  // The end of an upload: thanks for a 2xx status without a network error, else message 45.
  void ContributeFinished(QNetworkReply* reply);

 private:
  // Posts the encrypted `json` and reads back the reply's JSON text; false after reporting.
  bool Exchange(const std::string& json, const std::string& endpoint, bool show_errors,
                std::string* reply_json);
  // Reports a reply that came but cannot be read; returns false.
  bool Malformed(const char* reason, bool show_errors);
  bool Fail(const QString& line, Messages::Message message, bool show_errors);
  // Logs once per run why nothing can be sent.
  void ReportUnconfigured();
  // The form "b=<byte count>&m=<Base64 of the cipher>" of a JSON text; false when the cipher
  // fails.
  bool EncryptedForm(const std::string& json, QByteArray* form) const;
  // The base address followed by the endpoint, with the configured port.
  QUrl RequestUrl(const std::string& endpoint) const;

  const Messages* messages_;
  const Paths* paths_;
  QString base_url_;
  int base_port_ = -1;
  std::vector<uint8_t> key_;  // never logged or shown
  std::vector<uint8_t> iv_;   // never logged or shown
  QString problem_;           // why the server is not usable; empty when it is
  bool problem_logged_ = false;
  bool internet_sampled_ = false;
};
