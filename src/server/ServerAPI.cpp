#include "ServerAPI.h"

#include <openssl/crypto.h>

#include <QUrl>

#include "Aes128Cbc.h"
#include "NetworkMessenger.h"
#include "core/Paths.h"
#include "core/RunInBackground.h"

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
  if (configured()) {
    base_url_ = settings.base_url;
    base_port_ = settings.base_port;
    key_.assign(settings.aes_key.begin(), settings.aes_key.end());
    iv_.assign(settings.aes_iv.begin(), settings.aes_iv.end());
  }
}

ServerAPI::~ServerAPI() {
  if (!key_.empty())
    OPENSSL_cleanse(key_.data(), key_.size());
  if (!iv_.empty())
    OPENSSL_cleanse(iv_.data(), iv_.size());
}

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

void ServerAPI::ReportUnconfigured() {
  if (!problem_logged_)
    emit LogStep(QStringLiteral("Server settings unusable: ") + problem_);
  problem_logged_ = true;
}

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
  if (base_port_ != -1)
    url.setPort(base_port_);
  return url;
}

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
  if (!internet_sampled_)
    has_internet_connection_ = messenger.network_accessible_;
  internet_sampled_ = true;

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
  if (!is_number || length < 0 || length > received.size() ||
      received.size() % static_cast<int>(Aes128Cbc::kBlockSize) != 0)
    return Malformed("length", show_errors);
  const Aes128Cbc aes(key_, iv_);
  std::vector<uint8_t> plain;
  if (!aes.Decrypt(std::vector<uint8_t>(received.begin(), received.end()), &plain))
    return Malformed("length", show_errors);
  reply_json->assign(plain.begin(), plain.begin() + length);
  return true;
}
