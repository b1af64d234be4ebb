/*
 * Gives each server message its JSON conversions by passing it to the shared templates, which walk
 * its VisitFields.
 */
#include "ServerMessages.h"

#include "JsonForm.h"

namespace ivorycanvas {

std::string UpdatesRequest::ToJson() const {
  return MessageToJson(*this);
}

std::string UpdatesResponse::ToJson() const {
  return MessageToJson(*this);
}

bool UpdatesResponse::FromJson(const std::string& text) {
  return MessageFromJson(text, this);
}

std::string ErrorReport::ToJson() const {
  return MessageToJson(*this);
}

// accept() checks syntax without throwing and builds no value, so a bare number or an array passes
// as well as "{}".
bool AckResponse::FromJson(const std::string& text) {
  return nlohmann::json::accept(text);
}

std::string FeedbackRequest::ToJson() const {
  return MessageToJson(*this);
}

std::string FeedbackResponse::ToJson() const {
  return MessageToJson(*this);
}

bool FeedbackResponse::FromJson(const std::string& text) {
  return MessageFromJson(text, this);
}

std::string UsageData::ToJson() const {
  return MessageToJson(*this);
}

}  // namespace ivorycanvas
