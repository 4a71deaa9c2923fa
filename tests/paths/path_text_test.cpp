// PostScript and XML text of paths.
#include <gtest/gtest.h>

#include <string>

#include "foundation/TInterfacePtr.h"
#include "paths/CPath.h"

namespace {

TEST(PathText, SquareAsPostScriptLines) {
  CPath p;
  p.MoveTo(0, 0);
  p.LineTo(10, 0);
  p.LineTo(10, 10);
  p.LineTo(0, 10);
  // Closing adds a real line back to the start, which is why the expected text has a fourth
  // lineto.
  p.CloseSubPath();
  std::string text;
  p.FlattenToPostScriptBuffer(text);
  EXPECT_EQ(text,
            "0.00 0.00 moveto\r10.00 0.00 lineto\r10.00 10.00 lineto\r0.00 10.00 lineto\r"
            "0.00 0.00 lineto\r");
}

TEST(PathText, EveryContourStartsWithAMovetoAndCurvesUseCurveto) {
  CPath p;
  p.MoveTo(1, 2);
  // 6.125 lies exactly between two 2-decimal values and comes out as 6.12, while 20.006 below
  // rounds up to 20.01.
  p.CurveTo(3, 4, 5, 6.125, 7, 8, false);
  p.MoveTo(-1.5, 0);  // a contour of only a start point writes nothing
  p.MoveTo(20, 20);
  p.LineTo(30, 20.006);
  // Text already in the buffer must survive, because StreamToPostScript appends.
  std::string text = "%head\r";
  p.StreamToPostScript(text);
  EXPECT_EQ(text,
            "%head\r1.00 2.00 moveto\r3.00 4.00 5.00 6.12 7.00 8.00 curveto\r"
            "20.00 20.00 moveto\r30.00 20.01 lineto\r");
}

TEST(PathText, QuadraticsComeOutAsLineSteps) {
  CPath p;
  p.MoveTo(0, 0);
  p.QuadTo(8, 8, 16, 0);
  std::string text;
  p.FlattenToPostScriptBuffer(text);
  size_t lines = 0;
  // Searching on from at + 1 keeps the same match from being counted twice.
  for (size_t at = text.find("lineto"); at != std::string::npos; at = text.find("lineto", at + 1)) ++lines;
  EXPECT_EQ(lines, 8u);  // 2^3 at the default depth
  EXPECT_EQ(text.substr(0, 17), "0.00 0.00 moveto\r");
  // The last step must land on the curve's end point itself.
  EXPECT_NE(text.find("16.00 0.00 lineto\r"), std::string::npos);
}

TEST(PathText, PostScriptTestPage) {
  CPath p;
  p.MoveTo(0, 0);
  p.LineTo(5, 5);
  std::string text;
  // The arguments are red, green, blue, line width and whether to flip the y axis, though the
  // output sets the width before the colour. The flip is the "1 0 0 -1 0 0 concat" line.
  p.MakePSSnippet(text, 1, 0.5, 0, 2, true);
  EXPECT_EQ(text,
            "%!PS-Adobe-2.0\r2.000000 setlinewidth\r1.000000 0.500000 0.000000 setrgbcolor\r"
            "1 0 0 -1 0 0 concat\r0.00 0.00 moveto\r5.00 5.00 lineto\rstroke\rshowpage\r");
  std::string plain;
  p.MakePSSnippet(plain, 0, 0, 0, 1, false);
  EXPECT_EQ(plain.find("concat"), std::string::npos);
}

TEST(PathText, XmlOfEveryKind) {
  CPath p;
  p.MoveTo(1, 2);
  p.LineTo(4, 6);
  std::string text;
  // Unlike the PostScript text, the XML shows the stored offsets: (4, 6) less the start (1, 2)
  // gives 3, 4. A start point writes just its own pair, followed by a comma.
  p.MakeXMLSnippet(text);
  EXPECT_EQ(text,
            "<Path>\r<Contour>\r"
            "<Segment>\r<Type>\rStartPoint\r</Type>\r<Coords>\r1.000000,2.000000,\r</Coords>\r</Segment>\r"
            "<Segment>\r<Type>\rLine\r</Type>\r<Coords>\r3.000000,4.000000,0.000000,0.000000\r</Coords>\r</Segment>\r"
            "</Contour>\r</Path>\r");

  CPath q;
  // Starting at the origin makes offsets and absolute coordinates equal, so the numbers below can
  // be compared directly.
  q.MoveTo(0, 0);
  q.CurveTo(1, 1, 2, 2, 3, 3, false);
  q.QuadTo(4, 4, 5, 5);
  // A default segment has no drawing kind and is written with an empty coordinate list.
  q += Segment();
  std::string more;
  q.MakeXMLSnippet(more);
  EXPECT_NE(more.find("CubicCurve\r</Type>\r<Coords>\r1.000000,1.000000,2.000000,2.000000,3.000000,3.000000\r"),
            std::string::npos);
  // A quadratic uses two points; the unused third is written as zeros.
  EXPECT_NE(more.find("QuadCurve\r</Type>\r<Coords>\r4.000000,4.000000,5.000000,5.000000,0.000000,0.000000\r"),
            std::string::npos);
  EXPECT_NE(more.find("Undefined\r</Type>\r<Coords>\r</Coords>\r"), std::string::npos);
}

TEST(PathText, XmlIsNotReadBack) {
  const std::string xml = "<Path>\r<Contour>\r</Contour>\r</Path>\r";
  TInterfacePtr<CPath> a(CreatePath(&xml));
  EXPECT_EQ(a->GetNumContours(), 0);
  TInterfacePtr<CPath> b(CreatePath(nullptr));
  EXPECT_EQ(b->GetNumContours(), 0);
  CPath c;
  c.MoveTo(1, 1);
  c.LineTo(2, 2);
  // The text yields no contours, yet the existing one is still removed.
  c.InitFromXML(&xml);
  EXPECT_EQ(c.GetNumContours(), 0);
}

TEST(PathText, TagCodes) {
  const std::string ab = "<ab>rest";
  // Each letter is raised to upper case, added to the running code, and the sum multiplied by 64:
  // 'a' gives 65 * 64 = 4160, then 'b' gives (4160 + 66) * 64 = 270464.
  EXPECT_EQ(GetTag(ab.begin(), ab.end()), ((0.0 + 65) * 64 + 66) * 64);
  // Text before the bracket and white space inside it must not change the code.
  const std::string spaced = "xx< a\tb >";
  EXPECT_EQ(GetTag(spaced.begin(), spaced.end()), ((0.0 + 65) * 64 + 66) * 64);
  const std::string none = "no tag";
  EXPECT_EQ(GetTag(none.begin(), none.end()), 0);
  // Bytes above 0x7F add nothing, so this tag gives the same 0 as text without a tag.
  const std::string high = "<\xC3\xA9>";
  EXPECT_EQ(GetTag(high.begin(), high.end()), 0);
}

}  // namespace
