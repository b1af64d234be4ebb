/*
 * Checks the two forms in which messages travel: binary records (a two-byte number, a four-byte
 * count and the payload, big-endian) and JSON objects keyed by field number, with the Base64 coder
 * that carries bytes inside JSON. Rec and Cat build binary input by hand, so the parser is not
 * tested merely against its own writer. The tests go from whole messages down to the value
 * readers, then to JSON in both directions, where input of the wrong type or range has to be
 * refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "Base64Coder.h"
#include "FieldCodec.h"
#include "IcdtRecord.h"
#include "JsonForm.h"
#include "ServerMessages.h"

using ivorycanvas::ByteVector;

namespace {

// Big-endian record bytes: number, byte count, payload.
ByteVector Rec(uint16_t number, int32_t count, const ByteVector& payload) {
  ByteVector out = {static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number)};
  // The count is given apart from the payload so that a test can make it lie, as Rec(3, 5, {'a'})
  // does. As an unsigned number, -1 shifts cleanly into four bytes of 0xFF.
  const auto c = static_cast<uint32_t>(count);
  for (int i = 3; i >= 0; --i)
    out.push_back(static_cast<uint8_t>(c >> (8 * i)));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Keeps the order of the parts, which decides the outcome where a field number is repeated.
ByteVector Cat(std::initializer_list<ByteVector> parts) {
  ByteVector out;
  for (const ByteVector& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

TEST(FieldCodec, DefaultMessageWritesOneRecordPerField) {
  const ByteVector bytes = ivorycanvas::Icdt().SerializeToBytes();
  // Field 1 (int32, 4 bytes), then 37 (empty string) ...
  EXPECT_EQ(ByteVector(bytes.begin(), bytes.begin() + 16),
            (ByteVector{0, 1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 37, 0, 0, 0, 0}));
  // 41 records: 24 numbers of 4 or 8 bytes, 1 bool, 16 empty strings, bytes and lists.
  size_t records = 0;
  // Steps from header to header: 6 bytes of number and count, then the payload. The first step
  // goes from 0 to 10 and the second, over an empty string, to 16.
  for (size_t pos = 0; pos < bytes.size(); ++records) {
    const uint32_t count =
        (bytes[pos + 2] << 24) | (bytes[pos + 3] << 16) | (bytes[pos + 4] << 8) | bytes[pos + 5];
    pos += 6 + count;
  }
  EXPECT_EQ(records, 41u);
  ivorycanvas::Icdt parsed;
  // A value other than the default, so that the 0 below shows that parsing replaced it.
  parsed.format_version_ = 3;
  ASSERT_TRUE(parsed.ParseFromBytes(bytes));
  EXPECT_EQ(parsed.format_version_, 0);
}

TEST(FieldCodec, ParsingRules) {
  ivorycanvas::Icdt m;
  EXPECT_TRUE(m.ParseFromBytes({}));
  // Unknown numbers (0 included) are skipped whatever their size.
  ASSERT_TRUE(m.ParseFromBytes(
      Cat({Rec(0, 3, {1, 2, 3}), Rec(99, 0, {}), Rec(6, 4, {0, 0, 1, 0}), Rec(1234, 1, {9})})));
  // The payload 0, 0, 1, 0 is 0x100.
  EXPECT_EQ(m.sample_rate_, 256);
  // Repeated: strings append, scalars and lists are replaced.
  ASSERT_TRUE(m.ParseFromBytes(
      Cat({Rec(3, 2, {'a', 'b'}), Rec(3, 0, {}), Rec(3, 1, {'c'}), Rec(6, 4, {0, 0, 0, 1}),
           Rec(6, 4, {0, 0, 0, 2}), Rec(9, 4, {0, 1, 0, 2}), Rec(9, 2, {255, 255}), Rec(17, 1, {7}),
           Rec(17, 1, {8})})));
  // The empty record in the middle adds nothing and does not clear what came before it.
  EXPECT_EQ(m.audio_title_, "abc");
  EXPECT_EQ(m.sample_rate_, 2);
  // The first record held the samples 1 and 2; the second, two bytes of 255, is -1 and takes their
  // place.
  EXPECT_EQ(m.samples_, std::vector<int16_t>{-1});
  // Field 17 is raw bytes and appends like a string, unlike the list of samples in field 9.
  EXPECT_EQ(m.amplitude_levels_, (ByteVector{7, 8}));
  // A bool byte of 2 is true.
  ASSERT_TRUE(m.ParseFromBytes(Rec(39, 1, {2})));
  EXPECT_TRUE(m.full_song_);
  // Each damaged form fails the whole parse.
  const ByteVector bad[] = {
      Rec(6, 8, ByteVector(8, 0)),             // int32 of 8 bytes
      Rec(23, 12, ByteVector(12, 0)),          // list of doubles of 12 bytes
      Rec(3, 5, {'a'}),                        // payload past the end
      Rec(3, -1, {}),                          // negative byte count
      Rec(99, 0x7fffffff, {}),                 // unknown, but past the end
      Cat({Rec(6, 4, {0, 0, 0, 1}), {0, 6}}),  // header cut
      {0, 6, 0, 0, 0},                         // header cut
      Rec(39, 0, {}),                          // bool without its byte
  };
  // The count 0x7fffffff is there for the bounds check: added to a position of 6 in 32 bits it
  // would overflow and could look as if it fitted.
  for (const ByteVector& b : bad)
    EXPECT_FALSE(m.ParseFromBytes(b));
}

// The readers take a byte count and a start position and return the number of bytes used, or -1.
// Four bytes from position 1 would end at 5, past the end. With the largest 64-bit position, a
// check that adds before it compares would overflow.
TEST(FieldCodec, ValueReadersCheckBoundsWithoutOverflow) {
  const ByteVector four = {0x12, 0x34, 0x56, 0x78};
  int32_t v = 0;
  EXPECT_EQ(ivorycanvas::ReadField<int32_t>(false, four, 4, 0, &v), 4);
  EXPECT_EQ(v, 0x12345678);
  EXPECT_EQ(ivorycanvas::ReadField<int32_t>(false, four, 4, 1, &v), -1);
  EXPECT_EQ(
      ivorycanvas::ReadField<int32_t>(false, four, 4, std::numeric_limits<int64_t>::max(), &v), -1);
  // Two bytes are there to be read, but an int32 needs a count of exactly 4.
  EXPECT_EQ(ivorycanvas::ReadField<int32_t>(false, four, 2, 0, &v), -1);
  std::vector<int16_t> list;
  EXPECT_EQ(ivorycanvas::ReadVectorField<int16_t>(false, four, 4, 0, &list), 4);
  EXPECT_EQ(list, (std::vector<int16_t>{0x1234, 0x5678}));
  EXPECT_EQ(ivorycanvas::ReadVectorField<int16_t>(
                false, four, std::numeric_limits<int64_t>::max() - 1, 2, &list),
            -1);
  // Three bytes are no whole number of two-byte elements.
  EXPECT_EQ(ivorycanvas::ReadVectorField<int16_t>(false, four, 3, 0, &list), -1);
  // Floating-point values travel as big-endian bit patterns.
  ByteVector out;
  ivorycanvas::WriteValue<double>(false, 1.0, &out);
  ivorycanvas::WriteValue<float>(false, -2.0f, &out);
  // 1.0 as a double is 0x3FF0000000000000 and -2.0 as a float is 0xC0000000.
  EXPECT_EQ(out, (ByteVector{0x3f, 0xf0, 0, 0, 0, 0, 0, 0, 0xc0, 0, 0, 0}));
}

TEST(FieldCodec, JsonFormOfTheJobRecord) {
  ivorycanvas::Icdt m;
  m.min_amplitude_ = 4.0;
  // 0.1 has no exact float. Widened to a double it prints as 0.10000000149011612, the text
  // expected below.
  m.note_scores_ = {0.1f};
  // JSON has no NaN, so null has to stand for it.
  m.max_amplitude_ = std::numeric_limits<double>::quiet_NaN();
  m.amplitude_levels_ = {1, 2, 3, 4};
  m.note_velocities_ = {200, 3};
  m.full_song_ = true;
  // An e with an acute accent in UTF-8, then a quote: the first must pass unchanged, the second be
  // escaped.
  m.audio_title_ = "\xc3\xa9\"";
  const std::string text = m.ToJson();
  EXPECT_EQ(text.find(' '), std::string::npos);
  EXPECT_EQ(text.substr(0, 14), "{\"1\":0,\"10\":0,");
  // Keys are ordered as text and not as numbers, so "10" comes before "2" and "40" before "5".
  EXPECT_LT(text.find("\"10\":"), text.find("\"2\":"));
  EXPECT_LT(text.find("\"40\":"), text.find("\"5\":"));
  EXPECT_NE(text.find("\"15\":4.0,"), std::string::npos);
  EXPECT_NE(text.find("\"16\":null"), std::string::npos);
  EXPECT_NE(text.find("\"17\":\"AQIDBA==\""), std::string::npos);
  EXPECT_NE(text.find("\"27\":[0.10000000149011612]"), std::string::npos);
  EXPECT_NE(text.find("\"28\":[200,3]"), std::string::npos);
  EXPECT_NE(text.find("\"39\":true"), std::string::npos);
  EXPECT_NE(text.find("\"3\":\"\xc3\xa9\\\"\""), std::string::npos);
  EXPECT_NE(text.find("\"9\":[]"), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(text).size(), 41u);
}

TEST(FieldCodec, InvalidUtf8NeverMakesTheJsonWriterThrow) {
  ivorycanvas::FeedbackRequest m;
  m.feedback_ = "ok\xff";
  std::string text;
  // The library's dump throws on invalid UTF-8 unless it is told otherwise. Here the byte 0xFF has
  // to become U+FFFD, the bytes EF BF BD.
  ASSERT_NO_THROW(text = m.ToJson());
  EXPECT_EQ(nlohmann::json::parse(text)["1"], "ok\xef\xbf\xbd");
}

TEST(FieldCodec, ServerMessagesInJson) {
  ivorycanvas::UpdatesRequest request;
  request.program_version_ = "4.1.4";
  // Empty fields are written too, so the server finds every number from 1 to 5.
  EXPECT_EQ(request.ToJson(), "{\"1\":\"4.1.4\",\"2\":\"\",\"3\":\"\",\"4\":\"\",\"5\":\"\"}");
  ivorycanvas::FeedbackRequest feedback;
  feedback.category_ = 2;
  EXPECT_TRUE(nlohmann::json::parse(feedback.ToJson())["3"].is_number_integer());
  ivorycanvas::ErrorReport report;
  report.crash_data_ = {'a'};
  EXPECT_EQ(nlohmann::json::parse(report.ToJson())["6"], "YQ==");

  ivorycanvas::UpdatesResponse reply;
  ASSERT_TRUE(reply.FromJson(R"({"1":true,"2":"http://x/","3":5.5e300,"4":null,"99":[1]})") ==
              false);  // field 3 is a string: a number there is a type error
  ASSERT_TRUE(reply.FromJson(R"({"1":true,"2":"http://x/","4":null,"99":[1]})"));
  EXPECT_TRUE(reply.available_);
  EXPECT_EQ(reply.download_url_, "http://x/");
  EXPECT_EQ(reply.latest_version_, "");
  // A bare null counts as a message without fields and puts available_ back to false.
  EXPECT_TRUE(reply.FromJson("null"));
  EXPECT_FALSE(reply.available_);
  // The inputs are cut or empty text, values that are no object, a number or a string in place of
  // a bool, and text after the object.
  for (const char* bad : {"", "{", "[1]", "3", "{\"1\":1}", "{\"1\":\"true\"}", "{} x"}) {
    EXPECT_FALSE(reply.FromJson(bad)) << bad;
    EXPECT_FALSE(reply.available_);
  }
  ivorycanvas::FeedbackResponse thanks;
  ASSERT_TRUE(thanks.FromJson("{}"));
  EXPECT_EQ(thanks.text_, "");
  ivorycanvas::AckResponse ack;
  // This reply accepts an array, which UpdatesResponse refuses, but the text still has to be
  // complete JSON.
  EXPECT_TRUE(ack.FromJson("[1, 2]"));
  EXPECT_FALSE(ack.FromJson("[1, 2"));
}

TEST(FieldCodec, IntegerFieldsFromJsonTakeWholeNumbersInRange) {
  ivorycanvas::FeedbackRequest f;
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  // FeedbackRequest has no FromJson of its own in the program; the generic reader is used.
  for (const Case c :
       {Case{R"({"3":7})", true, 7}, Case{R"({"3":7.0})", true, 7}, Case{R"({"3":7.5})", false, 0},
        Case{R"({"3":2147483648})", false, 0}, Case{R"({"3":-2147483648})", true, INT32_MIN},
        Case{R"({"3":true})", false, 0}, Case{R"({"3":"7"})", false, 0}}) {
    EXPECT_EQ(ivorycanvas::MessageFromJson(c.text, &f), c.ok) << c.text;
    // One message serves all cases, so the 0 after 7.5 shows that a refused text also clears the 7
    // left by the case before. 2147483648 is one more than an int32 holds.
    EXPECT_EQ(f.category_, c.value) << c.text;
  }
}

TEST(Base64Coder, EncodesAndDecodes) {
  const ivorycanvas::Base64Coder coder;
  EXPECT_EQ(coder.Encode({}), "");
  EXPECT_EQ(coder.Encode({'f'}), "Zg==");
  EXPECT_EQ(coder.Encode({'f', 'o'}), "Zm8=");
  EXPECT_EQ(coder.Encode({'f', 'o', 'o'}), "Zm9v");
  EXPECT_EQ(coder.Encode({0xfb, 0xff, 0xfe, 0x00}), "+//+AA==");
  // Lengths 0 to 9 meet the three padding forms several times. Four bytes, for example, give 4 *
  // (6 / 3) = 8 characters.
  for (size_t n = 0; n < 10; ++n) {
    ByteVector bytes(n);
    for (size_t i = 0; i < n; ++i)
      bytes[i] = static_cast<uint8_t>(i * 37 + 200);
    const std::string text = coder.Encode(bytes);
    EXPECT_EQ(text.size(), 4 * ((n + 2) / 3));
    ByteVector back;
    ASSERT_TRUE(coder.Decode(text, &back));
    EXPECT_EQ(back, bytes);
  }
  ByteVector out = {1};
  for (const char* bad : {"Zg=", "Z===", "Zg=a", "Z!==", "=AAA", "Zg==Zg=="})
    EXPECT_FALSE(coder.Decode(bad, &out)) << bad;
  // A refused text must leave the caller's bytes as they were.
  EXPECT_EQ(out, ByteVector{1});
}
