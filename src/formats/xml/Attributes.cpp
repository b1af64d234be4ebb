/*
 * Builds an attributes block from child elements kept in one registered list per kind. The printed
 * order is therefore the order of registration in the constructor, whatever order the setters are
 * called in.
 */
#include "Attributes.h"

namespace xml {

Attributes::Attributes() : XmlBase(QStringLiteral("attributes"), false) {
  RegisterList(&divisions_list_);
  RegisterList(&key_list_);
  RegisterList(&time_list_);
  RegisterList(&staves_list_);
  RegisterList(&clef_list_);
}

void Attributes::SetDivisions(int divisions) {
  divisions_ = divisions;
  // The element is bound to divisions_ by reference, so later calls only need to store the number.
  if (divisions_element_ == nullptr) {
    divisions_element_ = std::make_unique<XmlBase>(QStringLiteral("divisions"), divisions_);
    divisions_list_.push_back(divisions_element_.get());
  }
}

void Attributes::SetStaves(int staves) {
  staves_ = staves;
  if (staves_element_ == nullptr) {
    staves_element_ = std::make_unique<XmlBase>(QStringLiteral("staves"), staves_);
    staves_list_.push_back(staves_element_.get());
  }
}

void Attributes::ShowKey() {
  if (key_list_.empty()) {
    key_list_.push_back(&key_);
  }
}

void Attributes::ShowTime() {
  if (time_list_.empty()) {
    time_list_.push_back(&time_);
  }
}

Clef* Attributes::AddClef(std::unique_ptr<Clef> clef) {
  return Adopt(std::move(clef), &clef_list_);
}

}  // namespace xml
