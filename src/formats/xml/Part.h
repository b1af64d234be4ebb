#pragma once

#include "Measure.h"
#include "XmlBase.h"

namespace xml {

// "part": the measures of one part, printed from a list of their own.
class Part : public XmlBase {
 public:
  explicit Part(const QString& id) : XmlBase(QStringLiteral("part"), false), id_(id) {
    AddAttribute(QStringLiteral("id"), id_);
    RegisterList(&measures_);
  }

  Measure* AddMeasure(std::unique_ptr<Measure> measure) {
    return Adopt(std::move(measure), &measures_);
  }
  // In the order added.
  std::vector<Measure*> measures() const {
    std::vector<Measure*> result;
    result.reserve(measures_.size());
    for (XmlBase* measure : measures_) {
      result.push_back(static_cast<Measure*>(measure));
    }
    return result;
  }

  QString id_;

 private:
  ChildList measures_;
};

}  // namespace xml
