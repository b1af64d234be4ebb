#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// AES-128 in CBC mode with the key and IV shared with the server. No fill scheme of the cipher's
// own: the plain text is filled with zero bytes to whole 16-byte blocks, and the receiver learns
// the real length from the message. Built on the stack for each operation; every call has its
// own cipher context. The key and IV are wiped when the object goes.
struct Aes128Cbc {
  static constexpr size_t kBlockSize = 16;

  Aes128Cbc(std::vector<uint8_t> key, std::vector<uint8_t> iv);
  ~Aes128Cbc();
  Aes128Cbc(const Aes128Cbc&) = delete;
  Aes128Cbc& operator=(const Aes128Cbc&) = delete;

  // The length after the zero fill: the next multiple of 16 (0 stays 0).
  static size_t FilledSize(size_t plain_size);

  // *cipher = encryption of `plain` filled with zero bytes. False (and *cipher empty) when the
  // key or IV is not 16 bytes or the cipher library fails.
  bool Encrypt(const std::vector<uint8_t>& plain, std::vector<uint8_t>* cipher) const;
  // *plain = decryption of `cipher`, as long as `cipher`; trailing zeros are kept. False (and
  // *plain empty) when `cipher` is not whole blocks, the key or IV is not 16 bytes, or the
  // library fails.
  bool Decrypt(const std::vector<uint8_t>& cipher, std::vector<uint8_t>* plain) const;

  std::vector<uint8_t> key;
  std::vector<uint8_t> iv;

 private:
  bool Run(bool encrypt, const uint8_t* in, size_t size, std::vector<uint8_t>* out) const;
};
