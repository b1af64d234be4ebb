#include "ServerAPI.h"

#include <openssl/crypto.h>

#include "core/Paths.h"

ServerAPI::ServerAPI(const Messages& messages, const Paths& paths, const ServerSettings& settings,
                     QObject* parent)
    : QObject(parent),
      system_info_(paths.data_path_),
      messages_(&messages),
      paths_(&paths),
      problem_(settings.problem) {
  if (configured()) {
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
