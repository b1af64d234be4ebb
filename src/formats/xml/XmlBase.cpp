/*
 * Turns a tree of elements into indented text. to_xml starts a recursion in which AppendXml writes
 * an element's tags and AppendValue writes its bound value or calls AppendXml for its children.
 * All levels append to one string, and values are read through pointers at print time.
 */
#include "XmlBase.h"

#include "XmlEscape.h"

namespace xml {

namespace {

QString FormatNumber(double value) {
  return QString::number(value, 'g', 6);
}

QString FormatNumber(int value) {
  return QString::number(value);
}

}  // namespace

const QString XmlBase::indent_ = QStringLiteral("  ");

Attribute::Attribute(QString name, const QString* text) : name_(std::move(name)), text_(text) {}

Attribute::Attribute(QString name, const int* value) : name_(std::move(name)), int_(value) {}

Attribute::Attribute(QString name, const double* value) : name_(std::move(name)), double_(value) {}

// Numbers are formatted afresh on each call, so a changed member shows up in the next print.
QString Attribute::Value() const {
  if (text_ != nullptr) {
    return *text_;
  }
  if (double_ != nullptr) {
    cached_ = FormatNumber(*double_);
  } else if (int_ != nullptr) {
    cached_ = FormatNumber(*int_);
  }
  return cached_;
}

XmlBase::XmlBase(QString tag, bool empty_element)
    : tag_(std::move(tag)), empty_element_(empty_element) {
  // Registered first, so that own children print before those of any list a derived class adds.
  child_lists_.push_back(&children_);
}

XmlBase::XmlBase(QString tag, const int& value) : tag_(std::move(tag)), bound_int_(&value) {
  child_lists_.push_back(&children_);
}

XmlBase::XmlBase(QString tag, const QString& value) : tag_(std::move(tag)), bound_text_(&value) {
  child_lists_.push_back(&children_);
}

XmlBase::~XmlBase() = default;

QString XmlBase::to_xml(int level) const {
  QString out;
  AppendXml(level, &out);
  return out;
}

void XmlBase::AppendXml(int level, QString* out) const {
  if (!enabled_) {
    return;
  }
  const QString indent = indent_.repeated(level);
  out->append(indent);
  out->append(GetMarkupOpen());
  // A block is any element with content of its own or with a further child list, even an
  // empty one; everything else fits on one line.
  const bool block = child_lists_.size() > 1 || !children_.empty();
  // An enabled element whose members are all disabled still has entries in children_, so it prints
  // its opening and closing tags on two lines with nothing between them.
  if (block) {
    out->append('\n');
    AppendValue(level, out);
    out->append(indent);
  } else {
    AppendValue(level, out);
  }
  // For a one-line element this follows the value directly; for a block it follows a fresh indent,
  // which lines it up with the opening tag.
  out->append(GetMarkupClose());
  out->append('\n');
}

QString XmlBase::GetMarkupOpen() const {
  return QLatin1Char('<') + tag_ + GetAttributes() +
         (empty_element_ ? QStringLiteral("/>") : QStringLiteral(">"));
}

QString XmlBase::GetMarkupClose() const {
  if (empty_element_) {
    return QString();
  }
  return QStringLiteral("</") + tag_ + QLatin1Char('>');
}

QString XmlBase::GetAttributes() const {
  QString out;
  for (const Attribute& attribute : attributes_) {
    out += QLatin1Char(' ') + attribute.name_ + QStringLiteral("=\"") +
           EscapeXmlText(attribute.Value()) + QLatin1Char('"');
  }
  return out;
}

QString XmlBase::GetValue(int level) const {
  QString out;
  AppendValue(level, &out);
  return out;
}

void XmlBase::AppendValue(int level, QString* out) const {
  // A bound value takes precedence over child lists, so children added to a leaf would not print.
  if (bound_double_ != nullptr) {
    out->append(FormatNumber(*bound_double_));
  } else if (bound_int_ != nullptr) {
    out->append(FormatNumber(*bound_int_));
  } else if (bound_text_ != nullptr) {
    out->append(EscapeXmlText(*bound_text_));
  } else {
    for (const ChildList* list : child_lists_) {
      for (const XmlBase* child : *list) {
        // With a start level of 1, the element is indented by two spaces and its children by four.
        child->AppendXml(level + 1, out);
      }
    }
  }
}

void XmlBase::AddAttribute(const QString& name, const QString& text) {
  attributes_.emplace_back(name, &text);
}

void XmlBase::AddAttribute(const QString& name, const int& value) {
  attributes_.emplace_back(name, &value);
}

void XmlBase::AddMember(XmlBase* member) {
  children_.push_back(member);
}

void XmlBase::RegisterList(const ChildList* list) {
  child_lists_.push_back(list);
}

}  // namespace xml
