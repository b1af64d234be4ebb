/*
 * Talks to the server in two ways. Exchange sends a small message and waits: the JSON is encrypted
 * into a form, posted by a NetworkMessenger on another thread, and the reply form is checked and
 * decrypted back to JSON. ContributeJobUpload instead starts a multipart upload and returns at
 * once; its outcome arrives later in ContributeFinished. Both need usable settings, share key_,
 * iv_ and EncryptedForm, and report failures through Fail, which emits signals.
 */
#include "ServerAPI.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "Aes128Cbc.h"
#include "NetworkMessenger.h"
#include "core/Constants.h"
#include "core/Paths.h"
#include "core/RunInBackground.h"
#include "core/TranscriptionJob.h"
#include "icdt/Icdt.h"
#include "proto/ServerMessages.h"

namespace {

// The form pairs of a reply: "&" between pairs, "=" between name and value, percent escapes
// decoded and "+" kept as it is; the first pair of a name counts.
struct ReplyForm {
  explicit ReplyForm(const QByteArray& text) {
    for (const QByteArray& pair : text.split('&')) {
      const int equals = pair.indexOf('=');
      const QByteArray name = QByteArray::fromPercentEncoding(pair.left(equals));
      const QByteArray value =
          equals < 0 ? QByteArray() : QByteArray::fromPercentEncoding(pair.mid(equals + 1));
      // A pair without "=" is passed over and does not use up its name: "b&b=5&b=7" gives the
      // length "5".
      if (equals < 0)
        continue;
      if (name == "b" && !has_length) {
        has_length = true;
        length = value;
      } else if (name == "m" && !has_data) {
        has_data = true;
        data = value;
      }
    }
  }

  bool has_length = false;
  bool has_data = false;
  QByteArray length;
  QByteArray data;
};

QString Digit(bool value) {
  return value ? QStringLiteral("1") : QStringLiteral("0");
}

}  // namespace

ServerAPI::ServerAPI(const Messages& messages, const Paths& paths, const ServerSettings& settings,
                     QObject* parent)
    : QObject(parent),
      system_info_(paths.data_path_),
      messages_(&messages),
      paths_(&paths),
      problem_(settings.problem) {
  // Otherwise key_ and iv_ stay empty; Exchange and ContributeJobUpload therefore test
  // configured() before they encrypt.
  if (configured()) {
    base_url_ = settings.base_url;
    base_port_ = settings.base_port;
    key_.assign(settings.aes_key.begin(), settings.aes_key.end());
    iv_.assign(settings.aes_iv.begin(), settings.aes_iv.end());
  }
}

ServerAPI::~ServerAPI() {
  // Uploads still running are abandoned with their managers, and report nothing.
  for (QNetworkAccessManager* manager :
       findChildren<QNetworkAccessManager*>(QString(), Qt::FindDirectChildrenOnly)) {
    // Disconnected first, so that deleting the manager cannot call ContributeFinished on an object
    // being destroyed. The reply, the multipart body and the audio file are its descendants and go
    // with it.
    disconnect(manager, nullptr, this, nullptr);
    delete manager;
  }
  if (!key_.empty())
    OPENSSL_cleanse(key_.data(), key_.size());
  if (!iv_.empty())
    OPENSSL_cleanse(iv_.data(), iv_.size());
}

// The log line is emitted in any case; show_errors governs only the message to the user. The
// result is always false, so a caller can log, report and return in one statement.
bool ServerAPI::Fail(const QString& line, Messages::Message message, bool show_errors) {
  emit LogStep(line);
  if (show_errors)
    emit Message(message, QString());
  return false;
}

bool ServerAPI::Malformed(const char* reason, bool show_errors) {
  return Fail(
      QStringLiteral("Send message failed. malformed_reply=1, reason=") + QLatin1String(reason),
      Messages::kServerResponseError, show_errors);
}

// problem_logged_ limits the reason to one log line per object, however many requests are tried.
void ServerAPI::ReportUnconfigured() {
  if (!problem_logged_)
    emit LogStep(QStringLiteral("Server settings unusable: ") + problem_);
  problem_logged_ = true;
}

// Builds "b=<length>&m=<Base64>". The length is that of the JSON before the zero fill, which tells
// the receiver where to cut: 20 bytes of JSON become 32 cipher bytes, sent as "b=20&m=" and 44
// Base64 characters.
bool ServerAPI::EncryptedForm(const std::string& json, QByteArray* form) const {
  const Aes128Cbc aes(key_, iv_);
  std::vector<uint8_t> cipher;
  if (!aes.Encrypt(std::vector<uint8_t>(json.begin(), json.end()), &cipher))
    return false;
  // The Base64 text travels as it is: "+", "/" and "=" are not escaped.
  *form = QByteArrayLiteral("b=") + QByteArray::number(static_cast<qulonglong>(json.size())) +
          QByteArrayLiteral("&m=") +
          QByteArray(reinterpret_cast<const char*>(cipher.data()), static_cast<int>(cipher.size()))
              .toBase64();
  return true;
}

QUrl ServerAPI::RequestUrl(const std::string& endpoint) const {
  QUrl url(base_url_ + QString::fromStdString(endpoint), QUrl::TolerantMode);
  // With -1 the port stays whatever the base address says.
  if (base_port_ != -1)
    url.setPort(base_port_);
  return url;
}

// Checks run from the outside in: settings, transport, form, length, cipher. *reply_json is
// written only after all have passed, so on false it keeps its old content.
bool ServerAPI::Exchange(const std::string& json, const std::string& endpoint, bool show_errors,
                         std::string* reply_json) {
  if (!configured()) {
    ReportUnconfigured();
    return Fail(QStringLiteral("Send message failed. server_not_configured=1"),
                Messages::kServerCommunicationError, show_errors);
  }
  QByteArray body;
  if (!EncryptedForm(json, &body))
    return Fail(QStringLiteral("Send message failed. cipher_error=1"),
                Messages::kServerCommunicationError, show_errors);

  NetworkMessenger messenger;
  messenger.SetRequest(RequestUrl(endpoint), body, timeout_s_);
  RunInBackground(&messenger);
  // Sampled on the first exchange only; later failure lines repeat that first value.
  if (!internet_sampled_)
    has_internet_connection_ = messenger.network_accessible_;
  internet_sampled_ = true;

  // Must precede the empty test below: an overflow also leaves reply_ empty and would be reported
  // as a communication error instead.
  if (messenger.too_large_)
    return Malformed("length", show_errors);
  const QByteArray& reply = messenger.reply_;
  if (messenger.timed_out_ || reply.isEmpty()) {
    return Fail(QStringLiteral("Send message failed. timed_out=%1, encrypted_reply.size=%2, "
                               "has_internet_connection_=%3")
                    .arg(Digit(messenger.timed_out_))
                    .arg(reply.size())
                    .arg(Digit(has_internet_connection_)),
                Messages::kServerCommunicationError, show_errors);
  }

  // The form ends at the first NUL byte, if there is one; anything after it is ignored.
  const int nul = reply.indexOf('\0');
  const QByteArray text = nul < 0 ? reply : reply.left(nul);
  const ReplyForm form(text);
  if (!form.has_length || !form.has_data) {
    constexpr int kShownCharacters = 256;
    return Fail(QStringLiteral("Send message failed. has_kLengthKey=%1, has_kDataKey=%2, "
                               "encrypted_reply=%3")
                    .arg(Digit(form.has_length), Digit(form.has_data),
                         QString::fromUtf8(text).left(kShownCharacters)),
                Messages::kServerResponseError, show_errors);
  }
  bool is_number = false;
  const qlonglong length = form.length.toLongLong(&is_number);
  // Characters outside the Base64 alphabet are skipped.
  const QByteArray received = QByteArray::fromBase64(form.data);
  // The length comes from the reply, so it is held against the bytes really received before it is
  // used as an offset. With 32 bytes decoded, 20 passes, while 33, -1 or text that is no number is
  // refused.
  if (!is_number || length < 0 || length > received.size() ||
      received.size() % static_cast<int>(Aes128Cbc::kBlockSize) != 0)
    return Malformed("length", show_errors);
  const Aes128Cbc aes(key_, iv_);
  std::vector<uint8_t> plain;
  if (!aes.Decrypt(std::vector<uint8_t>(received.begin(), received.end()), &plain))
    return Malformed("length", show_errors);
  // Cuts off the zero fill. The end stays in range because the plain text is as long as the cipher
  // text, and length was checked against that.
  reply_json->assign(plain.begin(), plain.begin() + length);
  return true;
}

// The limit counts UTF-16 units, not characters. If the cut falls inside a surrogate pair, the
// leftover first half is dropped too, so the result can be one unit shorter than kMaxServerText.
std::string ServerAPI::CapServerText(const std::string& text) {
  QString capped = QString::fromStdString(text);
  if (capped.size() > kMaxServerText) {
    capped.truncate(kMaxServerText);
    if (capped.at(capped.size() - 1).isHighSurrogate())
      capped.chop(1);
  }
  return capped.toStdString();
}

// The outputs are written only on success. latest_version may be null; url and available must not
// be.
bool ServerAPI::UpdateAvailable(bool show_errors, std::string* latest_version, std::string* url,
                                bool* available) {
  ivorycanvas::UpdatesRequest request;
  FillVersionFields(&request);
  ivorycanvas::UpdatesResponse response;
  if (!SendMessage(request, update_endpoint_, &response, show_errors))
    return false;
  // The address is opened in the browser: only a web address will do.
  if (!response.download_url_.empty()) {
    // An empty address is accepted and skips this test. One without a host, or with a scheme such
    // as "file", fails the whole reply, even when no update is offered.
    const QUrl address(QString::fromStdString(response.download_url_), QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
      return Malformed("url", show_errors);
  }
  if (latest_version)
    *latest_version = CapServerText(response.latest_version_);
  *url = response.download_url_;
  *available = response.available_;
  return true;
}

// Returns once the upload has started. Errors on this path are always shown to the user.
void ServerAPI::ContributeJobUpload(std::shared_ptr<TranscriptionJob> job) {
  if (!job || job->audio_filename_.isEmpty())
    return;
  if (!configured()) {
    ReportUnconfigured();
    Fail(QStringLiteral("Contribute failed. server_not_configured=1"),
         Messages::kServerCommunicationError, true);
    return;
  }
  // The path may come from a data file: only a regular file is sent, and it is opened without
  // waiting, so a FIFO or a device never blocks the program.
  const QString path = job->audio_filename_;
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info {};
  auto* file = new QFile();
  // The type is read from the open descriptor, not from the path, so the file tested is the very
  // file that is sent.
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      !file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    // A successful open hands the descriptor to the QFile, which closes it; only an untaken one is
    // closed here.
    if (fd >= 0 && !file->isOpen())
      ::close(fd);
    delete file;
    emit Message(Messages::kCouldNotFindAudioFile, path);
    return;
  }

  ivorycanvas::Icdt record;
  {
    const Icdt converter;
    converter.SetIcdt(*job, &record);
  }
  // Has to happen before ToJson, which writes every field: samples_ still appears, as an empty
  // array, and the user id as 0.
  record.samples_.clear();
  record.amplitude_levels_.clear();
  record.contributor_user_id_ = 0;
  QByteArray form;
  if (!EncryptedForm(record.ToJson(), &form)) {
    delete file;
    Fail(QStringLiteral("Contribute failed. cipher_error=1"), Messages::kServerCommunicationError,
         true);
    return;
  }

  auto* body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
  QHttpPart text;
  text.setRawHeader("Content-Disposition", QByteArrayLiteral("form-data; name=\"text\""));
  text.setBody(form);
  // The whole path is the file name; the characters that would end or break the header go.
  QString name = path;
  // Only the name in the header changes: /a/b"c.wav is sent as /a/bc.wav, while the content comes
  // from the file already open.
  name.remove(QLatin1Char('"')).remove(QLatin1Char('\\')).remove(QLatin1Char('\r'));
  name.remove(QLatin1Char('\n'));
  QHttpPart audio;
  audio.setRawHeader(
      "Content-Disposition",
      QByteArrayLiteral("form-data; name=\"audio\"; filename=\"") + name.toUtf8() + '"');
  audio.setBodyDevice(file);
  // setBodyDevice does not take ownership, and the file has to stay open until the upload ends, so
  // the multipart body owns it.
  file->setParent(body);
  body->append(text);
  body->append(audio);

  // The manager belongs to this object, so an upload still running at exit goes with it.
  auto* manager = new QNetworkAccessManager(this);
  QNetworkRequest request(RequestUrl(contribute_endpoint_));
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  // This limits the time without any bytes moving, not the whole upload, so a slow but steady
  // transfer goes on.
  request.setTransferTimeout(upload_timeout_ms_);
  // deleteLater waits for the event loop, so the reply is still alive when ContributeFinished
  // reads it, although this connection is made first.
  connect(manager, &QNetworkAccessManager::finished, manager, &QObject::deleteLater);
  connect(manager, &QNetworkAccessManager::finished, this, &ServerAPI::ContributeFinished);
  QNetworkReply* reply = manager->post(request, body);
  // Completes the chain of owners: manager, reply, body, file. Deleting the manager frees them
  // all.
  body->setParent(reply);
  // Only the status counts; the body is dropped as it comes, and a long one ends the upload.
  auto dropped = std::make_shared<qint64>(0);
  // The shared counter keeps its total between calls. Passing the limit aborts the reply, which
  // sets its error, so the upload is then reported as failed even with status 200.
  connect(reply, &QNetworkReply::readyRead, reply, [reply, dropped]() {
    *dropped += reply->read(reply->bytesAvailable()).size();
    if (*dropped > NetworkMessenger::kMaxReplyBytes)
      reply->abort();
  });
}

void ServerAPI::ContributeFinished(QNetworkReply* reply) {
  // The status is 0 when no HTTP answer came. A redirect such as 302 is not followed and can end
  // without a network error, so the 200 to 299 range is tested as well.
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const bool taken = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
  if (taken) {
    emit Message(Messages::kContributeThanks, QString());
    return;
  }
  Fail(QStringLiteral("Contribute failed. status=%1, error=%2").arg(status).arg(reply->error()),
       Messages::kServerCommunicationError, true);
}
