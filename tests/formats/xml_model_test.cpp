// Printing rules of the MusicXML element model and the escaping of text.

#include <gtest/gtest.h>

#include "xml/Attributes.h"
#include "xml/XmlEscape.h"
#include "xml/XmlNote.h"

namespace {

// Builds XML elements in memory and compares what to_xml prints with the exact text expected. The
// model tests set public members or call setters, then print at a chosen depth, where each level
// indents by two spaces. They pin down which parts print, in which order and with which line
// breaks, so a change of layout shows up as a failed comparison. The last test calls the escaping
// function directly with pairs of input and expected output.
TEST(XmlModel, FreshNotePrintsTenLinesWithoutDisabledParts) {
  xml::XmlNote note;
  note.pitch_.step_ = QStringLiteral("D");
  note.pitch_.octave_ = 5;
  note.duration_ = 12;
  note.voice_ = 1;
  note.type_ = QStringLiteral("half");
  note.staff_ = 2;
  EXPECT_EQ(note.to_xml(1).toStdString(),
            "  <note>\n"
            "    <pitch>\n"
            "      <step>D</step>\n"
            "      <octave>5</octave>\n"
            "    </pitch>\n"
            "    <duration>12</duration>\n"
            "    <voice>1</voice>\n"
            "    <type>half</type>\n"
            "    <staff>2</staff>\n"
            "  </note>\n");

  // Notations with every member off still print as an empty block; alter 0 is printed.
  note.notations_.SetEnabled(true);
  // The alter is switched on while its parent pitch is switched off, so it must stay out of the
  // next output. The setting has to survive until the pitch is enabled again below.
  note.pitch_.alter_.SetEnabled(true);
  note.pitch_.SetEnabled(false);
  note.rest_.SetEnabled(true);
  EXPECT_EQ(note.to_xml(0).toStdString(),
            "<note>\n"
            "  <rest/>\n"
            "  <duration>12</duration>\n"
            "  <voice>1</voice>\n"
            "  <type>half</type>\n"
            "  <staff>2</staff>\n"
            "  <notations>\n"
            "  </notations>\n"
            "</note>\n");
  // The rest is still enabled here, so only the alter line is searched for and not the whole text.
  note.pitch_.SetEnabled(true);
  EXPECT_NE(note.to_xml(0).indexOf(QStringLiteral("<alter>0</alter>")), -1);

  // A disabled element gives an empty string, with no indentation or line break left over from
  // depth 3.
  note.SetEnabled(false);
  EXPECT_TRUE(note.to_xml(3).isEmpty());
}

TEST(XmlModel, AttributesKeepOneElementPerSetterAndTheirOrder) {
  xml::Attributes attributes;
  EXPECT_EQ(attributes.to_xml(0).toStdString(), "<attributes>\n</attributes>\n");
  attributes.AddClef(std::make_unique<xml::Clef>(1, QStringLiteral("G"), 2));
  // The setters run in a different order from the output: the clef is added first but prints last,
  // after divisions, key and staves.
  attributes.SetStaves(1);
  attributes.SetDivisions(6);
  // The second call replaces the 6, so a single divisions element with 24 is printed.
  attributes.SetDivisions(24);
  attributes.ShowKey();
  attributes.ShowKey();
  attributes.key_.fifths_ = -2;
  attributes.key_.mode_ = QStringLiteral("major");
  EXPECT_EQ(attributes.to_xml(0).toStdString(),
            "<attributes>\n"
            "  <divisions>24</divisions>\n"
            "  <key>\n"
            "    <fifths>-2</fifths>\n"
            "    <mode>major</mode>\n"
            "  </key>\n"
            "  <staves>1</staves>\n"
            "  <clef number=\"1\">\n"
            "    <sign>G</sign>\n"
            "    <line>2</line>\n"
            "  </clef>\n"
            "</attributes>\n");
}

TEST(XmlModel, TextAndAttributeValuesAreEscaped) {
  xml::Tie tie(QStringLiteral("a\"b<&>'"));
  EXPECT_EQ(tie.to_xml(0).toStdString(), "<tie type=\"a&quot;b&lt;&amp;&gt;&apos;\"/>\n");
  xml::Key key;
  // Text that already looks escaped gets no special treatment: its ampersand is escaped again,
  // which gives &amp;amp;.
  key.mode_ = QStringLiteral("&amp;");
  EXPECT_NE(key.to_xml(0).indexOf(QStringLiteral("<mode>&amp;amp;</mode>")), -1);
}

TEST(XmlEscape, EscapesMarkupAndDropsCharactersXmlForbids) {
  // Each half is a lone surrogate. As a pair they must pass unchanged, but with a letter between
  // them both must be dropped.
  const QChar high(0xD834);
  const QChar low(0xDD1E);  // with `high`: U+1D11E, a supplementary character
  // The control character literals are split after each hex escape because the letters b, c and d
  // are hex digits and would otherwise be read as part of the escape.
  const struct {
    QString in;
    QString out;
  } cases[] = {
      {QStringLiteral("Plain title 123"), QStringLiteral("Plain title 123")},
      {QStringLiteral("a & b"), QStringLiteral("a &amp; b")},
      {QStringLiteral("&amp;"), QStringLiteral("&amp;amp;")},
      {QStringLiteral("<x>\"y\"'z'"), QStringLiteral("&lt;x&gt;&quot;y&quot;&apos;z&apos;")},
      {QStringLiteral("a\x01"
                      "b\x08"
                      "c\x1F"
                      "d"),
       QStringLiteral("abcd")},
      {QString(QChar(0)) + QStringLiteral("z"), QStringLiteral("z")},
      {QStringLiteral("tab\tline\ncr\r"), QStringLiteral("tab\tline\ncr\r")},
      {QString::fromUtf8("Caf\xC3\xA9 \xE2\x99\xAF"),
       QString::fromUtf8("Caf\xC3\xA9 \xE2\x99\xAF")},
      {QString(high) + low, QString(high) + low},
      {QStringLiteral("a") + high + QStringLiteral("b") + low, QStringLiteral("ab")},
      {QStringLiteral("x") + QChar(0xFFFE) + QChar(0xFFFF) + QStringLiteral("y"),
       QStringLiteral("xy")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xml::EscapeXmlText(c.in), c.out) << c.in.toStdString();
  }
}

}  // namespace
