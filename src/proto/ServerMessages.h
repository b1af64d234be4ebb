#pragma once

#include <cstdint>
#include <string>

#include "FieldCodec.h"

// The requests and replies of the server exchange, sent and read in the JSON form. Strings are
// UTF-8.
namespace ivorycanvas {

// Update check request.
struct UpdatesRequest {
  std::string program_version_;   // 1: "4.1.4"
  std::string os_name_;           // 2
  std::string os_version_;        // 3
  std::string cpu_architecture_;  // 4
  std::string user_id_;           // 5: the hardware identifier

  void Clear() { *this = UpdatesRequest(); }
  std::string ToJson() const;
  template <typename Self, typename Visitor>
  static void VisitFields(Self& m, Visitor& v) {
    v.Field(1, m.program_version_);
    v.Field(2, m.os_name_);
    v.Field(3, m.os_version_);
    v.Field(4, m.cpu_architecture_);
    v.Field(5, m.user_id_);
  }
};

struct UpdatesResponse {
  bool available_ = false;      // 1: a newer version exists
  std::string download_url_;    // 2
  std::string unused_;          // 3: read, not used
  std::string latest_version_;  // 4: shown with the update messages

  void Clear() { *this = UpdatesResponse(); }
  std::string ToJson() const;
  bool FromJson(const std::string& text);
  template <typename Self, typename Visitor>
  static void VisitFields(Self& m, Visitor& v) {
    v.Field(1, m.available_);
    v.Field(2, m.download_url_);
    v.Field(3, m.unused_);
    v.Field(4, m.latest_version_);
  }
};

// Crash report: fields 1 to 5 as in UpdatesRequest.
struct ErrorReport {
  std::string program_version_;   // 1
  std::string os_name_;           // 2
  std::string os_version_;        // 3
  std::string cpu_architecture_;  // 4
  std::string user_id_;           // 5
  ByteVector crash_data_;         // 6

  void Clear() { *this = ErrorReport(); }
  std::string ToJson() const;
  template <typename Self, typename Visitor>
  static void VisitFields(Self& m, Visitor& v) {
    v.Field(1, m.program_version_);
    v.Field(2, m.os_name_);
    v.Field(3, m.os_version_);
    v.Field(4, m.cpu_architecture_);
    v.Field(5, m.user_id_);
    v.Bytes(6, m.crash_data_);
  }
};

// Reply of the crash report and the usage data: no fields.
struct AckResponse {
  void Clear() {}
  std::string ToJson() const { return "{}"; }
  // Accepts any well-formed JSON text and reads nothing from it.
  bool FromJson(const std::string& text);
};

struct FeedbackRequest {
  std::string feedback_;         // 1
  std::string email_;            // 2
  int32_t category_ = 0;         // 3
  std::string sender_;           // 4: user identifier, ", user_id=", "0"
  std::string program_version_;  // 5

  void Clear() { *this = FeedbackRequest(); }
  std::string ToJson() const;
  template <typename Self, typename Visitor>
  static void VisitFields(Self& m, Visitor& v) {
    v.Field(1, m.feedback_);
    v.Field(2, m.email_);
    v.Field(3, m.category_);
    v.Field(4, m.sender_);
    v.Field(5, m.program_version_);
  }
};

struct FeedbackResponse {
  std::string text_;  // 1: shown after the thank-you message

  void Clear() { *this = FeedbackResponse(); }
  std::string ToJson() const;
  bool FromJson(const std::string& text);
  template <typename Self, typename Visitor>
  static void VisitFields(Self& m, Visitor& v) {
    v.Field(1, m.text_);
  }
};

struct UsageData {
  std::string log_base64_;       // 1: Base64 of the run's log text
  std::string program_version_;  // 2
  std::string user_id_;          // 3
  std::string os_name_;          // 4

  void Clear() { *this = UsageData(); }
  std::string ToJson() const;
  template <typename Self, typename Visitor>
  static void VisitFields(Self& m, Visitor& v) {
    v.Field(1, m.log_base64_);
    v.Field(2, m.program_version_);
    v.Field(3, m.user_id_);
    v.Field(4, m.os_name_);
  }
};

}  // namespace ivorycanvas
