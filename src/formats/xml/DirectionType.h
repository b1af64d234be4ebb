#pragma once

#include "Metronome.h"
#include "XmlBase.h"

namespace xml {

// "direction-type" holding one metronome mark.
class DirectionType : public XmlBase {
 public:
  DirectionType() : XmlBase(QStringLiteral("direction-type"), false) {}

  // The mark becomes the only content; a later call replaces it.
  void SetMetronome(std::unique_ptr<Metronome> metronome) {
    metronome_ = std::move(metronome);
    children_.clear();
    AddMember(metronome_.get());
  }
  Metronome* metronome() const { return metronome_.get(); }

 private:
  std::unique_ptr<Metronome> metronome_;
};

}  // namespace xml
