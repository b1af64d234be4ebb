/*
 * Checks the AES-128 CBC class in three ways: against published vectors, against its own rules for
 * filling and refusing input, and against a Python script that uses another library. Hex and ToHex
 * turn test data to bytes and back, and RandomBytes makes keys and texts where the exact value
 * does not matter. The filling rule runs through the file: a partial last block is filled with
 * zeros, and decryption returns those zeros.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QRandomGenerator>
#include <string>
#include <vector>

#include "TestPython.h"
#include "server/Aes128Cbc.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Hex(const std::string& text) {
  const QByteArray bytes = QByteArray::fromHex(QByteArray::fromStdString(text));
  return Bytes(bytes.begin(), bytes.end());
}

std::string ToHex(const Bytes& bytes) {
  // toHex writes lower case, as the expected texts below are written.
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()))
      .toHex()
      .toStdString();
}

Bytes RandomBytes(int count) {
  Bytes bytes(count);
  for (uint8_t& b : bytes)
    b = static_cast<uint8_t>(QRandomGenerator::global()->bounded(256));
  return bytes;
}

TEST(Aes128CbcTest, PublishedVectorsEncryptAndDecrypt) {
  const struct {
    const char* name;
    const char* key;
    const char* iv;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"FIPS-197 C.1, one block", "000102030405060708090a0b0c0d0e0f",
       "00000000000000000000000000000000", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"SP 800-38A F.2.1 and F.2.2, four chained blocks", "2b7e151628aed2a6abf7158809cf4f3c",
       "000102030405060708090a0b0c0d0e0f",
       "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
       "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
  };
  // Both directions start from the published text. Decrypting the class's own output would let two
  // matching mistakes cancel out. The four-block case also fails if a block is not chained to the
  // one before it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Aes128Cbc aes(Hex(c.key), Hex(c.iv));
    Bytes cipher, plain;
    ASSERT_TRUE(aes.Encrypt(Hex(c.plain), &cipher));
    EXPECT_EQ(ToHex(cipher), c.cipher);
    ASSERT_TRUE(aes.Decrypt(Hex(c.cipher), &plain));
    EXPECT_EQ(ToHex(plain), c.plain);
  }
}

TEST(Aes128CbcTest, ZeroFillMakesWholeBlocksAndDecryptionKeepsTheZeros) {
  const Aes128Cbc aes(RandomBytes(16), RandomBytes(16));
  // The pairs are plain size and cipher size: 1 byte grows to 16 and 17 to 32, while 0 and 16 gain
  // no extra block.
  for (const auto& [in, out] :
       std::vector<std::pair<size_t, size_t>>{{0, 0}, {1, 16}, {15, 16}, {16, 16}, {17, 32}}) {
    SCOPED_TRACE(in);
    const Bytes plain = RandomBytes(static_cast<int>(in));
    Bytes cipher, back;
    ASSERT_TRUE(aes.Encrypt(plain, &cipher));
    EXPECT_EQ(cipher.size(), out);
    EXPECT_EQ(Aes128Cbc::FilledSize(in), out);
    ASSERT_TRUE(aes.Decrypt(cipher, &back));
    Bytes expected = plain;
    // The cipher text does not record the old length, so a text of 17 bytes comes back with 15
    // zeros that the receiver has to cope with.
    expected.resize(out, 0);
    EXPECT_EQ(back, expected);
  }
}

TEST(Aes128CbcTest, RefusesPartialBlocksAndKeysOfTheWrongSize) {
  const Aes128Cbc aes(RandomBytes(16), RandomBytes(16));
  for (size_t size : {1u, 15u, 20u, 33u}) {
    // Starts with content, so that the check below shows that a refused call empties the output.
    Bytes plain{1, 2, 3};
    EXPECT_FALSE(aes.Decrypt(Bytes(size, 7), &plain)) << size;
    EXPECT_TRUE(plain.empty());
  }
  // The constructor reports nothing about a wrong size; the failure shows in both calls. A 32-byte
  // key is refused too and not cut to 16.
  for (const auto& [key, iv] : std::vector<std::pair<int, int>>{{15, 16}, {16, 0}, {32, 16}}) {
    const Aes128Cbc wrong(RandomBytes(key), RandomBytes(iv));
    Bytes out;
    EXPECT_FALSE(wrong.Encrypt(Bytes(16, 1), &out));
    EXPECT_FALSE(wrong.Decrypt(Bytes(16, 1), &out));
  }
}

// The server side is written with another library: both must agree on the zero fill.
TEST(Aes128CbcTest, AgreesWithThePythonCipherBothWays) {
  const Bytes key = RandomBytes(16);
  const Bytes iv = RandomBytes(16);
  const std::string json = R"({"1":"4.1.4abcd"})";
  // 17 bytes are one more than a block, so both sides have to add 15 zeros.
  ASSERT_EQ(json.size(), 17u);
  const Aes128Cbc aes(key, iv);
  Bytes cipher;
  ASSERT_TRUE(aes.Encrypt(Bytes(json.begin(), json.end()), &cipher));
  const QString script = QStringLiteral(IVC_TEST_DATA_DIR "/cbc.py");
  const QString k = QString::fromStdString(ToHex(key));
  const QString v = QString::fromStdString(ToHex(iv));
  QString out;
  ASSERT_TRUE(test_python::RunPython(
      {script, "decrypt", k, v, QString::fromStdString(ToHex(cipher))}, &out))
      << out.toStdString();
  Bytes expected(json.begin(), json.end());
  expected.resize(32, 0);
  EXPECT_EQ(out.trimmed().toStdString(), ToHex(expected));

  ASSERT_TRUE(test_python::RunPython(
      {script, "encrypt", k, v, QString::fromStdString(ToHex(Bytes(json.begin(), json.end())))},
      &out))
      << out.toStdString();
  // The script was given the unfilled text and had to fill it itself. With the same key and IV,
  // CBC gives the same bytes each time, so the two results can be compared directly.
  EXPECT_EQ(out.trimmed().toStdString(), ToHex(cipher));
}

}  // namespace
