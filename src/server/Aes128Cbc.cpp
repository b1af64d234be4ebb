/*
 * Encrypts and decrypts whole buffers with AES-128-CBC through OpenSSL's EVP interface. Encrypt
 * fills a copy of its input with zeros, Decrypt insists on whole blocks, and both then hand over
 * to Run, which does the cipher work and relies on that block rule.
 */
#include "Aes128Cbc.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace {

// Lets unique_ptr release the context on every return path of Run.
struct ContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

}  // namespace

Aes128Cbc::Aes128Cbc(std::vector<uint8_t> key_bytes, std::vector<uint8_t> iv_bytes)
    : key(std::move(key_bytes)), iv(std::move(iv_bytes)) {}

Aes128Cbc::~Aes128Cbc() {
  if (!key.empty())
    OPENSSL_cleanse(key.data(), key.size());
  if (!iv.empty())
    OPENSSL_cleanse(iv.data(), iv.size());
}

size_t Aes128Cbc::FilledSize(size_t plain_size) {
  // Rounds up by integer division: 17 gives 32 / 16 * 16 = 32, while 16 gives 31 / 16 * 16 = 16,
  // so a full block gains nothing.
  return (plain_size + kBlockSize - 1) / kBlockSize * kBlockSize;
}

bool Aes128Cbc::Encrypt(const std::vector<uint8_t>& plain, std::vector<uint8_t>* cipher) const {
  std::vector<uint8_t> filled(plain);
  filled.resize(FilledSize(plain.size()), 0);
  const bool ok = Run(true, filled.data(), filled.size(), cipher);
  // The filled copy holds the plain text, so it is wiped whether or not Run succeeded.
  if (!filled.empty())
    OPENSSL_cleanse(filled.data(), filled.size());
  return ok;
}

bool Aes128Cbc::Decrypt(const std::vector<uint8_t>& cipher, std::vector<uint8_t>* plain) const {
  if (cipher.size() % kBlockSize != 0) {
    plain->clear();
    return false;
  }
  return Run(false, cipher.data(), cipher.size(), plain);
}

bool Aes128Cbc::Run(bool encrypt, const uint8_t* in, size_t size, std::vector<uint8_t>* out) const {
  out->clear();
  // EVP takes lengths as int; the limit keeps both the cast below and the extra block within its
  // range.
  if (key.size() != kBlockSize || iv.size() != kBlockSize || size > INT_MAX - kBlockSize)
    return false;
  if (size == 0)
    return true;
  std::unique_ptr<EVP_CIPHER_CTX, ContextFree> context(EVP_CIPHER_CTX_new());
  if (!context)
    return false;
  const int direction = encrypt ? 1 : 0;
  // Padding is off because the input is already whole blocks; left on, encryption would add
  // another block and the length check below would fail.
  if (EVP_CipherInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data(),
                        direction) != 1 ||
      EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1)
    return false;
  std::vector<uint8_t> result(size + kBlockSize);
  int written = 0;
  int last = 0;
  if (EVP_CipherUpdate(context.get(), result.data(), &written, in, static_cast<int>(size)) != 1 ||
      EVP_CipherFinal_ex(context.get(), result.data() + written, &last) != 1 ||
      static_cast<size_t>(written) + static_cast<size_t>(last) != size) {
    // A failed decryption may have left plain text here.
    OPENSSL_cleanse(result.data(), result.size());
    return false;
  }
  result.resize(size);
  *out = std::move(result);
  return true;
}
