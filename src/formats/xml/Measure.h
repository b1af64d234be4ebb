#pragma once

#include "Attributes.h"
#include "Backup.h"
#include "Direction.h"
#include "Print.h"
#include "XmlBase.h"
#include "XmlNote.h"

namespace xml {

// "measure": its content in the order added (attributes, print, direction, then the notes and
// backups of the staves). Remembers its attributes, print and direction so that the builder
// can read a bar's key later, and its notes and backups.
class Measure : public XmlBase {
 public:
  explicit Measure(int number) : XmlBase(QStringLiteral("measure"), false), number_(number) {
    AddAttribute(QStringLiteral("number"), number_);
  }

  Attributes* AddAttributes(std::unique_ptr<Attributes> attributes) {
    attributes_ = Adopt(std::move(attributes), &children_);
    return attributes_;
  }
  Print* AddPrint(std::unique_ptr<Print> print) {
    print_ = Adopt(std::move(print), &children_);
    return print_;
  }
  Direction* AddDirection(std::unique_ptr<Direction> direction) {
    direction_ = Adopt(std::move(direction), &children_);
    return direction_;
  }
  XmlNote* AddNote(std::unique_ptr<XmlNote> note) {
    notes_.push_back(Adopt(std::move(note), &children_));
    return notes_.back();
  }
  Backup* AddBackup(std::unique_ptr<Backup> backup) {
    backups_.push_back(Adopt(std::move(backup), &children_));
    return backups_.back();
  }

  Attributes* attributes() const { return attributes_; }  // null when the bar has none
  Print* print() const { return print_; }
  Direction* direction() const { return direction_; }
  const std::vector<XmlNote*>& notes() const { return notes_; }
  const std::vector<Backup*>& backups() const { return backups_; }

  int number_;

 private:
  Attributes* attributes_ = nullptr;
  Print* print_ = nullptr;
  Direction* direction_ = nullptr;
  std::vector<XmlNote*> notes_;
  std::vector<Backup*> backups_;
};

}  // namespace xml
