/*
 * Reads and changes the text side of boxes and turns host strings and measures into module
 * strings. Box settings go through a CQZBoxRecord, which is read, altered in memory and written
 * back with Write, and the setters stop when the read failed. Measurements are formatted by
 * val2strbuf into length-prefixed strings, where byte 0 holds the count. The two-argument
 * DimensionsToString works through the shared buffer tmpstr.
 */
#include "host/QZText.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "host/QZBoxRecord.h"
#include "host/QZBoxes.h"
#include "host/QZCall.h"
#include "host/QZHelpers.h"
#include "host/qzObj.h"
#include "toolbox/Memory.h"

using namespace qzslot;

namespace qzutil {

namespace {

// The shape code of boxes whose insets the host treats as a rectangle's.
constexpr UInt8 kRectangleShapeCode = 5;
// The host's encoding number of the system's single-byte encoding.
constexpr SInt32 kSystemEncoding = 42;
// The non-breaking space of the system encoding.
constexpr unsigned char kNonBreakingSpace = 202;
// A host string longer than this is not read: the module's texts are short,
// and the count comes from outside.
constexpr SInt32 kMaxHostStringUnits = 1 << 20;

bool IsTextBox(SInt32 box) { return QZCall<info3_istext>(box) != 0; }

}  // namespace

void gettextrangeinbox(SInt32 box, SInt32* start, SInt32* end) {
  SInt32 s = 0;
  SInt32 e = 0;
  if (IsTextBox(box)) {
    Handle story = nullptr;
    SInt32 length = 0;
    QZCall<getsettext1_story>(box, &story, &s, &e, &length);
    if (length != 0) {
      losrec** lines = nullptr;
      fixedpoint origin{0, 0};
      // A copy, because qzgetlos takes an address; box itself must stay unchanged for the link
      // lookup below.
      SInt32 thisBox = box;
      qzgetlos(&thisBox, &s, 0, &origin, &lines);
      // The box's range ends where the next linked box begins, and without a next box it ends with
      // the story. If the starts are 0 and 180 in a story of 500, the first box gives 0 to 180 and
      // the last 180 to 500.
      SInt32 next = QZCall<qzbox10_nextlink>(box);
      if (next != 0) {
        // Empties the line data of the first call but keeps the handle, which the second call
        // reuses and the code below disposes of once.
        if (lines != nullptr) SetHandleSize(reinterpret_cast<Handle>(lines), 0);
        qzgetlos(&next, &e, 0, &origin, &lines);
      } else {
        e = length;
      }
      if (lines != nullptr) DisposeHandle(reinterpret_cast<Handle>(lines));
    }
  }
  // Either pointer may be null. A box that is not a text box gives 0 for both.
  if (start != nullptr) *start = s;
  if (end != nullptr) *end = e;
}

bool gettextboxinsets(SInt32 box, fixedrect* insets) {
  if (insets != nullptr) {
    const CQZBoxRecord record(box);
    const BOX& r = *record;
    // With the flag clear, only the first inset counts and stands for all four sides.
    if ((r.textflags & kQZTextInsetsDiffer) != 0) {
      // The record holds top, left, right, bottom.
      insets->top = r.text.insets[0];
      insets->left = r.text.insets[1];
      insets->bottom = r.text.insets[3];
      insets->right = r.text.insets[2];
    } else {
      insets->top = insets->left = insets->bottom = insets->right = r.text.insets[0];
    }
  }
  // Answered even when insets is null, so a caller can ask about the shape alone.
  return getitemshape(box) == kRectangleShapeCode;
}

void settextboxinsets(SInt32 box, fixedrect* insets) {
  if (insets == nullptr) return;
  const CQZBoxRecord record(box);
  // A record that was not read is never written back over the box.
  if (record.ReadAnswer() == 0) return;
  BOX& r = *record;
  r.text.insets[0] = insets->top;
  r.text.insets[1] = insets->left;
  r.text.insets[2] = insets->right;
  r.text.insets[3] = insets->bottom;
  // Three comparisons in a chain cover all four sides: 1, 1, 1, 2 fails at the last one and counts
  // as different.
  const bool equal = insets->top == insets->left && insets->left == insets->bottom && insets->bottom == insets->right;
  // The field and the flag bit must change together. gettextboxinsets tests only the bit, so a
  // stale one would make it ignore three sides or read them separately.
  if (equal) {
    r.text.insetsdiffer = 0;
    r.textflags = UInt8(r.textflags & ~kQZTextInsetsDiffer);
  } else {
    r.text.insetsdiffer = 1;
    r.textflags = UInt8(r.textflags | kQZTextInsetsDiffer);
  }
  record.Write(true);
}

// -1 stands both for a box without text and for a record that could not be read.
SInt16 getvtextalignment(SInt32 box) {
  if (!IsTextBox(box)) return -1;
  const CQZBoxRecord record(box);
  if (record.ReadAnswer() == 0) return -1;
  return record->text.valign;
}

bool setvtextalignment(SInt32 box, SInt16 alignment, bool redraw) {
  if (!IsTextBox(box)) return false;
  const CQZBoxRecord record(box);
  if (record.ReadAnswer() == 0) return false;
  // Only the low byte is stored: 258 (0x102) becomes 2.
  record->text.valign = UInt8(UInt16(alignment) & 0xFFu);
  record.Write(redraw);
  return true;
}

bool myIsStoryLocked(SInt32 box) {
  // Comes first because the lock questions below make sense only with a current document. After
  // that, a locked document is enough, and the story's own attribute is asked only when the
  // document is not locked.
  if (_qzcurdoc() == -1) return false;
  if (!IsTextBox(box)) return false;
  return getdoclocked() != 0 || xegetstoryattb(box, 0) != 0;
}

SInt32 xegetstring(Handle story, SInt32 offset, SInt32 length, std::string& text) {
  // The string must have its full size before xegetchars writes into its storage. It keeps that
  // size whatever is answered; a negative length gives an empty string.
  text.resize(size_t(std::max<SInt32>(length, 0)));
  return xegetchars(story, offset, length, reinterpret_cast<unsigned char*>(text.data()));
}

std::string GetStringFromZVString(ZVStringRef s) {
  std::string answer;
  SInt32 count = 0;
  if (QZCall<str13_length>(s, &count) != 0 || count < 1 || count > kMaxHostStringUnits) return answer;
  try {
    // Both buffers are freed on every path.
    std::unique_ptr<UniChar[]> units(new UniChar[size_t(count) + 1]);
    std::unique_ptr<char[]> bytes(new char[size_t(count) + 1]);
    if (QZCall<str12_getchars>(s, 0, count, units.get(), 0) != 0) return answer;
    // In: the room in bytes, one more than the characters. Out: the size the conversion reports,
    // which is capped at count below. For 5 units the room is 6, and a reported 6 still yields 5
    // bytes.
    SInt32 size = count + 1;
    UInt8 converted = 0;
    QZCall<uconv4_tobytes>(count, units.get(), &size, bytes.get(), &converted, kSystemEncoding);
    if (converted != 0 && size > 0) answer.assign(bytes.get(), size_t(std::min(size, count)));
  } catch (const std::exception&) {
    // A failed allocation ends as an empty string, not as an exception for the caller.
    answer.clear();
  }
  return answer;
}

unsigned char value2strbuf(SInt16 unit, SInt32 value, unsigned char* text) {
  val2strbuf(unit, value, text);
  unsigned char last = 0;
  if (text == nullptr) return last;
  // The counter is wider than a byte, so the loop also ends for a full string of 255. The last
  // character is noted before its replacement, so a text ending in a non-breaking space answers
  // 202 although the buffer now holds a plain space; an empty text answers 0.
  for (size_t i = 1; i <= text[0]; ++i) {
    last = text[i];
    if (last == kNonBreakingSpace) text[i] = ' ';
  }
  return last;
}

void DimensionsToString(SInt32 width, SInt32 height, unsigned char* text) {
  if (text == nullptr) return;
  unsigned char part[256];
  // Resetting the count before each conversion keeps the width from appearing twice if the second
  // call writes nothing. Parts "10 mm" and "20 mm" join to "10 mm x 20 mm".
  part[0] = 0;
  val2strbuf(kHorizontalMeasureUnit, width, part);
  std::string out(reinterpret_cast<const char*>(part + 1), part[0]);
  out += " x ";
  part[0] = 0;
  val2strbuf(kVerticalMeasureUnit, height, part);
  out.append(reinterpret_cast<const char*>(part + 1), part[0]);
  UString(out).copy(text);
}

std::string DimensionsToString(SInt32 width, SInt32 height) {
  if (tmpstr == nullptr) return std::string();
  // Overwrites whatever tmpstr held; the returned string is a separate copy, so later use of the
  // buffer does not change it.
  DimensionsToString(width, height, tmpstr);
  return UString(tmpstr);
}

SInt32 postsendstring(const UString& s) { return QZCall<utility5_postscript>(s.GetSysString()); }

}  // namespace qzutil
