// Path text output: PostScript path construction operators, a PostScript
// test page that strokes the path, and a small XML description.  Lines end
// with a carriage return; numbers are printed with printf's %f family.
#include <cstdarg>
#include <cstdio>

#include "paths/CPath.h"
#include "paths/PSStreamer.h"

namespace {

void AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Appends formatted text of any length, trying a stack buffer first and allocating only when the
// result does not fit.
void AppendFormat(std::string& out, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (n < 0) return;
  // The count excludes the terminating null, so 511 characters fit in the 512 bytes and 512 do
  // not.
  if (size_t(n) < sizeof(buffer)) {
    out.append(buffer, size_t(n));
    return;
  }
  // Numbers of huge magnitude print long with %f: format again at full size.
  std::string big(size_t(n) + 1, '\0');
  // The first vsnprintf used up the argument list, so it has to be started again.
  va_start(args, format);
  vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  out.append(big.data(), size_t(n));
}

}  // namespace

// Holds a pointer to the caller's string, which must outlive the streamer; output is appended to
// what it already contains.
PSStreamer::PSStreamer(std::string& text) : mOutput(&text), mSegmentCounter(0) {}

// Resetting the count makes the next line or curve write a moveto first. A subpath with no
// segments therefore writes nothing.
void PSStreamer::newsubPath(void* data) { static_cast<PSStreamer*>(data)->ResetSegmentCounter(); }

void PSStreamer::lineDrawProc(double x0, double y0, double x1, double y1, void* data) {
  PSStreamer* self = static_cast<PSStreamer*>(data);
  // Only the first segment needs its start point written; later ones continue from the point
  // PostScript already holds.
  if (self->mSegmentCounter == 0) AppendFormat(*self->mOutput, "%1.2f %1.2f moveto\r", x0, y0);
  AppendFormat(*self->mOutput, "%1.2f %1.2f lineto\r", x1, y1);
  ++self->mSegmentCounter;
}

void PSStreamer::cubicDrawProc(double x0, double y0, double x1, double y1, double x2, double y2,
                               double x3, double y3, void* data) {
  PSStreamer* self = static_cast<PSStreamer*>(data);
  if (self->mSegmentCounter == 0) AppendFormat(*self->mOutput, "%1.2f %1.2f moveto\r", x0, y0);
  AppendFormat(*self->mOutput, "%1.2f %1.2f %1.2f %1.2f %1.2f %1.2f curveto\r", x1, y1, x2, y2, x3,
               y3);
  // Lines and curves share the counter, so a line after a curve writes no second moveto.
  ++self->mSegmentCounter;
}

void CPath::StreamToPostScript(std::string& text) {
  PSStreamer streamer(text);
  // No quadratic procedure: quadratics come through the line procedure as
  // line steps.
  Draw(CMatrix(), &PSStreamer::newsubPath, &PSStreamer::lineDrawProc, nullptr,
       &PSStreamer::cubicDrawProc, &streamer);
}

void CPath::FlattenToPostScriptBuffer(std::string& text) { StreamToPostScript(text); }

void CPath::MakePSSnippet(std::string& text, double red, double green, double blue,
                          double lineWidth, bool flip) {
  // The doubled percent signs print as one. Width and colour are set before the path, as stroke
  // uses the values in force when it runs.
  AppendFormat(text, "%%!PS-Adobe-2.0\r%f setlinewidth\r%f %f %f setrgbcolor\r", lineWidth, red,
               green, blue);
  // Negates y, so (10, 20) lands at (10, -20). It must precede the path, because PostScript
  // transforms points as they are added.
  if (flip) text.append("1 0 0 -1 0 0 concat\r");
  FlattenToPostScriptBuffer(text);
  text.append("stroke\rshowpage\r");
}

// Writes coordinates as stored, so the points after a start point are relative to it, not
// absolute.
void CPath::MakeXMLSnippet(std::string& text) {
  text.append("<Path>\r");
  for (const auto& c : mContours) {
    text.append("<Contour>\r");
    for (SInt32 i = 0; i < c->size(); ++i) {
      const Segment& s = *(*c)[i];
      text.append("<Segment>\r<Type>\r");
      switch (s.Type()) {
        case kLine:
          text.append("Line\r");
          break;
        case kCubicCurve:
          text.append("CubicCurve\r");
          break;
        case kStartPoint:
          text.append("StartPoint\r");
          break;
        case kQuadCurve:
          text.append("QuadCurve\r");
          break;
        default:
          text.append("Undefined\r");
          break;
      }
      text.append("</Type>\r<Coords>\r");
      switch (s.Type()) {
        case kLine:
          AppendFormat(text, "%f,%f,%f,%f\r", s.X0(), s.Y0(), s.X1(), s.Y1());
          break;
        case kCubicCurve:
        case kQuadCurve:
          AppendFormat(text, "%f,%f,%f,%f,%f,%f\r", s.X0(), s.Y0(), s.X1(), s.Y1(), s.X2(), s.Y2());
          break;
        case kStartPoint:
          AppendFormat(text, "%f,%f,\r", s.X0(), s.Y0());
          break;
        default:
          break;
      }
      text.append("</Coords>\r</Segment>\r");
    }
    text.append("</Contour>\r");
  }
  text.append("</Path>\r");
}

void CPath::InitFromXML(const std::string* text) {
  ClearContours();
  if (text) (void)GetTag(text->begin(), text->end());
}

// The caller owns the new path and must delete it.
CPath* CreatePath(const std::string* text) {
  CPath* path = new CPath();
  path->InitFromXML(text);
  return path;
}

// Packs the characters of the first tag into a number, base 64, each less 32. For <A> this is 33 *
// 64 = 2112; for <AB> it is (2112 + 34) * 64 = 137344. Text without an opening bracket gives 0,
// and a tag left open is read to the end.
double GetTag(std::string::const_iterator begin, std::string::const_iterator end) {
  auto it = begin;
  while (it != end && *it != '<') ++it;
  if (it == end) return 0;
  ++it;
  double code = 0;
  for (; it != end && *it != '>'; ++it) {
    // As signed values, bytes from 128 up are negative, so the next test drops them along with
    // spaces and control characters.
    const signed char ch = static_cast<signed char>(*it);
    if (ch <= 32) continue;
    code = (code + double(ch - 32)) * 64;
  }
  return code;
}
