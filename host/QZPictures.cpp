/*
 * Finds the file and status behind the picture in a box, imports pictures, and reads and sets
 * their scale, shade, colour and outline. Most box settings go through a CQZBoxRecord: its fields
 * are read, changed in memory and reach the box only with Write. Scales, offsets and sizes are
 * 16.16 fixed-point numbers, so 65536 stands for 1.0. The reading functions answer false for an
 * absent picture, and what they leave in their outputs then differs from one to the next. A frame
 * from makepicframe is one point up and to the left of its place, and makepicturepoly moves it
 * back before it builds the polygon.
 */
#include "host/QZPictures.h"

#include <cstring>
#include <string>

#include "foundation/DrawingGuards.h"
#include "host/QZBoxRecord.h"
#include "host/QZCall.h"
#include "host/QZGeometry.h"
#include "host/QZHelpers.h"
#include "toolbox/Files.h"
#include "toolbox/Memory.h"
#include "toolbox/OSUtils.h"

using namespace qzslot;

namespace qzutil {

namespace {

// 1.0 in 16.16.
constexpr Fixed kOne = 0x10000;
// The smallest picture scale the module sets (0.01 in 16.16); a result below
// kMinScaleLimit is raised to it.
constexpr Fixed kMinScale = 655;
// 0.01 × 65536 is 655.36, cut to 655. The test is against 656, so a result of exactly 655 also
// counts as having reached the floor.
constexpr Fixed kMinScaleLimit = 656;

// 32-bit sums and differences of 16.16 values, wrapping as the host's do.
Fixed Add(Fixed a, Fixed b) { return Fixed(UInt32(a) + UInt32(b)); }
Fixed Sub(Fixed a, Fixed b) { return Fixed(UInt32(a) - UInt32(b)); }

// A whole number as 16.16, wrapping (the differences of 16-bit edges).
Fixed WholeToFixed(SInt32 v) { return Fixed(UInt32(v) << 16); }

// The answer stays 0 when the host fills in no view; several callers test for that.
PictureViewRef ViewOfBox(SInt32 box) {
  PictureViewRef view = 0;
  QZCall<picture89_boxview>(box, &view);
  return view;
}

// The picture is absent when the two 32-bit halves of its bounds are equal.
bool PictureAbsent(const BOX& r) {
  return r.picture.bounds.top == r.picture.bounds.bottom && r.picture.bounds.left == r.picture.bounds.right;
}

// A copy of a 48-byte block of the record whose handle is the copy's own.
runaroundinfo DuplicateBlock(const runaroundinfo& block) {
  // The plain copy shares its handle with the record, which would then be disposed of twice.
  // HandToHand swaps in a new handle with the same contents; if it fails, the copy goes on without
  // a path instead of sharing one.
  runaroundinfo copy = block;
  if (copy.path != nullptr) {
    Handle h = copy.path;
    if (HandToHand(&h) != noErr) h = nullptr;
    copy.path = h;
  }
  return copy;
}

// Puts a kept block back into the record area: the handle the last read put
// there is disposed of, and the kept block's own handle takes its place (the
// release of the record then disposes of it).
void RestoreBlock(runaroundinfo& target, runaroundinfo& kept) {
  if (target.path != nullptr) DisposeHandle(target.path);
  target = kept;
  // The record owns the handle from here on, so the kept block must give it up.
  kept.path = nullptr;
}

void DisposeBlock(runaroundinfo& kept) {
  if (kept.path != nullptr) DisposeHandle(kept.path);
  kept.path = nullptr;
}

// 16.16 quotient of a 64-bit numerator, rounded to nearest and saturated as
// FixDiv does, so that pixel counts beyond 32767 do not wrap.
Fixed WideFixDiv(SInt64 numerator, Fixed denominator) {
  // Division by zero gives the largest value of the numerator's sign. Otherwise the work is done
  // on magnitudes: 600 pixels as 600 << 16 over a resolution of 300.0 gives 131072, which is 2.0.
  // The magnitude of the numerator must stay below 2^48, or the multiplication by 0x10000
  // overflows 64 bits; a 32-bit count shifted by 16 fits.
  if (denominator == 0) return numerator < 0 ? SInt32(0x80000000u) : 0x7FFFFFFF;
  const bool negative = (numerator < 0) != (denominator < 0);
  const UInt64 an = UInt64(numerator < 0 ? -numerator : numerator);
  const UInt64 ad = UInt64(denominator < 0 ? -SInt64(denominator) : SInt64(denominator));
  const UInt64 q = (an * 0x10000u + ad / 2) / ad;
  if (!negative && q > 0x7FFFFFFFu) return 0x7FFFFFFF;
  if (negative && q > 0x80000000u) return SInt32(0x80000000u);
  return negative ? SInt32(0u - UInt32(q)) : SInt32(q);
}

}  // namespace

// ---- where the picture comes from --------------------------------------------------

bool containspicture(SInt32 box, SInt16* type) {
  // The tests run from the cheapest on, and the record is read only when the caller wants the
  // kind. On a false answer *type is left as it was.
  if (box == 0) return false;
  if (QZCall<info7_ispicture>(box) == 0) return false;
  if (EMPTYPICTBOX(box) != 0) return false;
  if (type != nullptr) {
    CQZBoxRecord record(box);
    *type = record->imagekind;
  }
  return true;
}

bool GetImageSpecFromPictureViewRef(PictureViewRef view, CFileSpec& spec) {
  if (view == 0) return false;
  // Starts as empty, so a host call that does not fill it in counts as no picture.
  SInt32 empty = 1;
  QZCall<picture128_isempty>(view, &empty);
  if (empty != 0) return false;
  QZFileRef file = 0;
  FSSpec found;
  std::memset(&found, 0, sizeof found);
  const bool ok = QZCall<picture136_fileref>(view, &file) == 0 && QZCall<file52_tospec>(file, &found) == 0;
  // Released whether or not the conversion worked, hence before ok is tested.
  QZCall<file45_release>(file);
  if (!ok) return false;
  spec = CFileSpec(found);
  return true;
}

bool getimagespecfrombox(SInt32 box, CFileSpec& spec) {
  if (box == 0 || !containspicture(box, nullptr)) return false;
  // The link is asked first, and the picture's own view serves only when there is no usable link.
  // A true answer does not prove that the file exists: a name the search could not find is taken
  // over as a full path.
  QZLinkRef link = 0;
  QZCall<xio2_link>(box, &link, 1);
  if (link != 0) {
    bool found = false;
    QZLinkRecord record;
    std::memset(&record, 0, sizeof record);
    record.size = SInt16(sizeof record);
    if (QZCall<xio13_linkrecord>(link, &record) == 0 && record.kind == 1 && record.name[0] != 0) {
      SInt16 refNum = 0;
      FSSpec file;
      std::memset(&file, 0, sizeof file);
      Str255 name;
      std::memcpy(name, record.name, sizeof name);
      if (FindFileFSp(record.volume, record.directory, name, 1, &refNum, &file) != 0) {
        // Not found where the link says: the name may be a full path.
        try {
          spec.SetFullPath(std::string(reinterpret_cast<const char*>(name + 1), name[0]));
        } catch (...) {
          // The link must be released on this way out too, as the throw skips the release below.
          QZCall<xio3_release>(link);
          throw;
        }
      } else {
        // The search can hand back an open file; only its location is wanted here.
        if (refNum != 0) FSClose(refNum);
        spec = CFileSpec(file);
      }
      found = true;
    }
    QZCall<xio3_release>(link);
    if (found) return true;
  }
  return GetImageSpecFromPictureViewRef(ViewOfBox(box), spec);
}

SInt16 getimagestatus(SInt32 box, CFileSpec& spec, bool flag) {
  if (!containspicture(box, nullptr)) return kQZImageStatusEmpty;
  SInt16 code;
  switch (QZCall<picture6_status>(box, UInt8(flag ? 1 : 0))) {
    // Answers 1, 4 and 5 return without looking for the file and leave spec as it was. The other
    // known answers stand only if a file can be named: a 0 with no file found becomes
    // kQZImageStatusMissing instead of kQZImageStatusOK.
    case 1: return kQZImageStatusMissing;
    case 4:
    case 5: return kQZImageStatusProblem;
    case 0: code = kQZImageStatusOK; break;
    case 2: code = kQZImageStatusModified; break;
    case 3:
    case 8: code = kQZImageStatusProblem; break;
    case 6: code = kQZImageStatusWrongType; break;
    case 7: code = kQZImageStatusNoDiskFile; break;
    default: return kQZImageStatusEmpty;
  }
  return getimagespecfrombox(box, spec) ? code : SInt16(kQZImageStatusMissing);
}

SInt32 getimagefiletype(SInt32 box) {
  if (box == 0) return 0;
  const PictureViewRef view = ViewOfBox(box);
  if (view == 0) return 0;
  UInt32 type = 0;
  QZCall<picture133_filetype>(view, &type);
  return SInt32(type);
}

SInt32 GetPictureColorSpace(SInt32 box, UInt32* space) {
  return QZCall<picture102_colorspace>(ViewOfBox(box), space);
}

SInt32 GetPicHandleFromBox(SInt32 box, PicHandle* pic) {
  const PictureViewRef view = ViewOfBox(box);
  QZImageRef container = nullptr;
  QZCall<picture131_container>(view, &container);
  if (pic != nullptr) {
    // A picture already in *pic is disposed of first, so the caller must pass either a handle it
    // gives up or null, never an uninitialised variable.
    if (*pic != nullptr) DisposeHandle(reinterpret_cast<Handle>(*pic));
    *pic = nullptr;
    QZCall<xvr8_picture>(container, pic);
  }
  return QZCall<vqic1_release>(container);
}

// ---- import ----------------------------------------------------------------------

SInt16 ImportTextPicture(const CFileSpec& spec) {
  CSaveResFile savedResFile;
  const std::string path = spec.GetFullPath();
  // The request carries the path as a length-prefixed string; a longer path
  // would name another file once cut.
  if (path.size() > 255) return bdNamErr;
  // Room for the path and, before it, the head and the length byte.
  Handle request = NewHandleClear(Size(path.size() + 13));
  if (request == nullptr) return memFullErr;
  const FSSpec& file = spec;
  QZImportRequest head;
  head.kind = 1;
  head.volume = file.vRefNum;
  head.directory = file.parID;
  std::memcpy(*request, &head, sizeof head);
  Str255 text;
  text[0] = UInt8(path.size());
  std::memcpy(text + 1, path.data(), path.size());
  // The call gets a pointer into the block, which must not move while the host is copying into it.
  HLock(request);
  QZCall<numstr5_pcopy>(reinterpret_cast<unsigned char*>(*request) + sizeof head, text);
  HUnlock(request);
  const SInt16 result = QZCall<filter9_import>(request, 0);
  DisposeHandle(request);
  return result;
}

SInt16 reimportpicture(const CFileSpec& spec, SInt32 box, bool keep) {
  struct Kept {
    Fixed scaleh = 0, scalev = 0, offseth = 0, offsetv = 0, shade = 0, angle = 0, skew = 0;
    SInt16 color = 0;
    UInt8 picflags = 0, flags38 = 0, flags39 = 0;
    runaroundinfo clip{};
    runaroundinfo runaround{};
  } kept;
  // The record is read and let go before the import, so the clip and runaround blocks need handles
  // of their own to outlive it.
  if (keep) {
    CQZBoxRecord record(box);
    kept.scaleh = record->picture.scaleh;
    kept.scalev = record->picture.scalev;
    kept.offseth = record->picture.offseth;
    kept.offsetv = record->picture.offsetv;
    kept.color = record->picture.color;
    kept.shade = record->picture.shade;
    kept.angle = record->picture.angle;
    kept.skew = record->picture.skew;
    kept.picflags = record->picflags & kQZPictureKept;
    kept.flags38 = record->flags38 & kQZFlipHorizontal;
    kept.flags39 = record->flags39 & kQZFlipVertical;
    kept.clip = DuplicateBlock(record->clip);
    kept.runaround = DuplicateBlock(record->runaround);
  }
  const SInt16 result = ImportTextPicture(spec);
  // On this way out the kept blocks were not handed to a record, so their handles are disposed of
  // here. Without keep they are null and nothing happens.
  if (!keep || result != 0) {
    DisposeBlock(kept.clip);
    DisposeBlock(kept.runaround);
    return result;
  }
  {
    CQZBoxRecord record(box);
    record->picture.scaleh = kept.scaleh;
    record->picture.scalev = kept.scalev;
    record->picture.color = kept.color;
    record->picture.shade = kept.shade;
    record->picture.angle = kept.angle;
    record->picture.skew = kept.skew;
    record->picflags = UInt8((record->picflags & ~kQZPictureKept) | kept.picflags);
    record->flags38 = UInt8((record->flags38 & ~kQZFlipHorizontal) | kept.flags38);
    record->flags39 = UInt8((record->flags39 & ~kQZFlipVertical) | kept.flags39);
    RestoreBlock(record->clip, kept.clip);
    RestoreBlock(record->runaround, kept.runaround);
    record.Write(false);
  }
  {
    // The offsets go in last, through a record read again after the first write, so they are set
    // on top of whatever that write did to the box.
    CQZBoxRecord record(box);
    record->picture.offseth = kept.offseth;
    record->picture.offsetv = kept.offsetv;
    record.Write(true);
  }
  return result;
}

// ---- size, scale, shade and colour -----------------------------------------------------

bool getpicturesize(SInt32 box, SInt32* width, SInt32* height, bool scaled) {
  CQZBoxRecord record(box);
  if (PictureAbsent(*record)) return false;
  const Rect& b = record->picture.bounds;
  // The bounds are whole numbers. Edges 0 and 200 give 200.0, and with a horizontal scale of 0.5
  // (32768) the scaled width is 100.0, or 6553600. The outputs stay untouched when the picture is
  // absent.
  Fixed w = WholeToFixed(SInt32(b.right) - SInt32(b.left));
  Fixed h = WholeToFixed(SInt32(b.bottom) - SInt32(b.top));
  if (scaled) {
    w = FixMul(w, record->picture.scaleh);
    h = FixMul(h, record->picture.scalev);
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return true;
}

bool getpicturescale(SInt32 box, SInt32* h, SInt32* v, bool always) {
  CQZBoxRecord record(box);
  if (!always && PictureAbsent(*record)) {
    if (h != nullptr) *h = 0;
    if (v != nullptr) *v = 0;
    return false;
  }
  if (h != nullptr) *h = record->picture.scaleh;
  if (v != nullptr) *v = record->picture.scalev;
  return true;
}

namespace {

// Three outcomes, because the callers treat them differently: kUnread leaves their outputs alone,
// kAbsent writes zeros and answers false, kRead writes the values and answers true.
enum class ScaleRead { kUnread, kAbsent, kRead };

// The picture's two scale pairs from its record: nothing when the record
// cannot be read, zeros for an absent picture unless always.
ScaleRead ReadScales(SInt32 box, bool always, fixedpoint& scale, fixedpoint& second) {
  CQZBoxRecord record(box);
  if (record.ReadAnswer() == 0) return ScaleRead::kUnread;
  if (!always && PictureAbsent(*record)) {
    scale = fixedpoint{0, 0};
    second = fixedpoint{0, 0};
    return ScaleRead::kAbsent;
  }
  // The vertical value comes first in a fixedpoint.
  scale = fixedpoint{record->picture.scalev, record->picture.scaleh};
  second = fixedpoint{record->picture.factorv, record->picture.factorh};
  return ScaleRead::kRead;
}

}  // namespace

bool getpicturescale(SInt32 box, fixedpoint* scale, fixedpoint* second, bool always) {
  fixedpoint s{0, 0}, t{0, 0};
  const ScaleRead read = ReadScales(box, always, s, t);
  if (read == ScaleRead::kUnread) return false;
  if (scale != nullptr) *scale = s;
  if (second != nullptr) *second = t;
  return read == ScaleRead::kRead;
}

bool getpicturescale(SInt32 box, CPoint& scale, CPoint& second, bool always) {
  fixedpoint s{0, 0}, t{0, 0};
  const ScaleRead read = ReadScales(box, always, s, t);
  if (read == ScaleRead::kUnread) return false;
  // Dividing by 65536 turns 16.16 into a plain number: 32768 becomes 0.5. Here the horizontal
  // value comes first.
  scale = CPoint(s.h / 65536.0, s.v / 65536.0);
  second = CPoint(t.h / 65536.0, t.v / 65536.0);
  return read == ScaleRead::kRead;
}

bool getpicturescale(SInt32 box, CPoint& scale, bool always) {
  fixedpoint s{0, 0}, t{0, 0};
  const ScaleRead read = ReadScales(box, always, s, t);
  if (read == ScaleRead::kUnread) return false;
  scale = CPoint(s.h / 65536.0, s.v / 65536.0);
  return read == ScaleRead::kRead;
}

bool getpicturerect(SInt32 box, fixedrect* r) {
  Rect bounds{0, 0, 0, 0};
  bool answer = false;
  if (box != 0 && QZCall<info7_ispicture>(box) != 0) {
    CQZBoxRecord record(box);
    if (!PictureAbsent(*record)) {
      bounds = record->picture.bounds;
      answer = true;
    }
  }
  // A box without a picture still gets the empty rectangle written to r, with a false answer. Only
  // box 0 leaves r untouched.
  if (box != 0) QZCall<fixedrect9_fromxrect>(&bounds, r);
  return answer;
}

SInt16 setpicturescale(SInt32 box, SInt32 h, SInt32 v, bool absolute) {
  SInt32 width = 0, height = 0;
  // The answer is -1 for an absent picture and 0 for a box that has nothing to scale; after that
  // it is what Write answers.
  if (!getpicturesize(box, &width, &height, true)) return -1;
  if (QZCall<info7_ispicture>(box) == 0 || EMPTYPICTBOX(box) != 0) return 0;

  // The offsets of a flipped picture count its size: take it out while the
  // scale changes, and put the new size back afterwards.
  Fixed angle = 0, skew = 0;
  bool flipH = false, flipV = false;
  {
    CQZBoxRecord record(box);
    angle = record->picture.angle;
    skew = record->picture.skew;
    // Angle and skew are zero only for the first write; the values kept above go back in with the
    // second.
    record->picture.angle = 0;
    record->picture.skew = 0;
    flipH = (record->flags38 & kQZFlipHorizontal) != 0;
    flipV = (record->flags39 & kQZFlipVertical) != 0;
    if (flipH) {
      record->picture.offseth = Sub(record->picture.offseth, width);
      record->flags38 = UInt8(record->flags38 & ~kQZFlipHorizontal);
    }
    if (flipV) {
      record->picture.offsetv = Sub(record->picture.offsetv, height);
      record->flags39 = UInt8(record->flags39 & ~kQZFlipVertical);
    }
    const SInt16 answer = record.Write(false);
    if (answer != 0) return answer;
  }

  // Read again after the write, so the scaling starts from what the box now holds.
  CQZBoxRecord record(box);
  auto& p = record->picture;
  if (absolute) {
    // From here on h and v are changes, not targets. A wanted scale of 1.5 (98304) on a present
    // 1.0 (65536) becomes a change of 32768.
    h = Sub(h, p.scaleh);
    v = Sub(v, p.scalev);
  }
  p.scaleh = Add(p.scaleh, h);
  // At the floor the offset of that axis is left as it is. A scale of 0.5 (32768) changed by
  // -32500 gives 268, which is below 656 and becomes 655.
  if (p.scaleh < kMinScaleLimit) p.scaleh = kMinScale;
  else p.offseth = Add(p.offseth, FixMul(p.offseth, h));
  p.scalev = Add(p.scalev, v);
  if (p.scalev < kMinScaleLimit) p.scalev = kMinScale;
  else p.offsetv = Add(p.offsetv, FixMul(p.offsetv, v));
  if (flipH) {
    record->flags38 = UInt8(record->flags38 | kQZFlipHorizontal);
    p.offseth = Add(p.offseth, width);
  }
  if (flipV) {
    record->flags39 = UInt8(record->flags39 | kQZFlipVertical);
    p.offsetv = Add(p.offsetv, height);
  }
  p.angle = angle;
  p.skew = skew;
  const SInt16 answer = record.Write(true);
  // The beep sounds only when both axes stand at the floor.
  if (p.scaleh == kMinScale && p.scalev == kMinScale) SysBeep(0);
  return answer;
}

void getpictureshade(SInt32 box, SInt32* shade) {
  CQZBoxRecord record(box);
  if (shade != nullptr) *shade = record->picture.shade;
}

void setpictureshade(SInt32 box, SInt32 shade) {
  CQZBoxRecord record(box);
  record->picture.shade = shade;
  record.Write(false);
}

void getpicturecolor(SInt32 box, SInt16* color) {
  CQZBoxRecord record(box);
  if (color != nullptr) *color = record->picture.color;
}

void setpicturecolor(SInt32 box, SInt16 color) {
  CQZBoxRecord record(box);
  record->picture.color = color;
  record.Write(false);
}

// ---- frames and polygons of pictures -----------------------------------------------------

void makepicframe(SInt32 box, SInt32 width, SInt32 height, SInt32 resolution, fixedrect* r) {
  if (r == nullptr) return;
  fixedpoint origin{0, 0};
  const xform* picture = QZCall<geometry17_picturexform>(box);
  QZCall<geometry23_mappoint>(&origin, picture, &origin);
  fixedpoint scale{0, 0}, second{0, 0};
  getpicturescale(box, &scale, &second, false);
  *r = fixedrect{0, 0, 0, 0};
  // A resolution of zero or below has no size to give; the frame is empty at
  // the picture's origin.  A zero factor (no picture) likewise gives no size.
  if (resolution > 0) {
    // Pixels over resolution give inches, times 72 gives points: 600 pixels at 300.0 are 2.0
    // inches or 144 points. The second factor is multiplied in here and divided out again below,
    // so a scale of 0.5 leaves a width of 72 points.
    const Fixed w = FixMul(FixMul(WideFixDiv(SInt64(width) << 16, resolution), 72 * kOne), second.h);
    const Fixed h = FixMul(FixMul(WideFixDiv(SInt64(height) << 16, resolution), 72 * kOne), second.v);
    if (second.v != 0) r->bottom = FixDiv(FixMul(h, scale.v), second.v);
    if (second.h != 0) r->right = FixDiv(FixMul(w, scale.h), second.h);
  }
  QZCall<fixedrect3_offset>(r, origin.h, origin.v);
  QZCall<fixedrect3_offset>(r, -kOne, -kOne);
}

void makepicframe(SInt32 box, SInt32 width, SInt32 height, double resolution, CRect& r) {
  const double fixedResolution = resolution * 65536.0;
  SInt32 res = 0;
  // The limits are tested before the cast, because converting a double outside the range of SInt32
  // is undefined. A resolution of 300.0 becomes 19660800; a very negative one stays 0 and gives an
  // empty frame, as any negative one does.
  if (fixedResolution >= 2147483647.0) res = 0x7FFFFFFF;
  else if (fixedResolution > -2147483648.0) res = SInt32(fixedResolution);  // NaN stays 0
  fixedrect f{0, 0, 0, 0};
  makepicframe(box, width, height, res, &f);
  FixedRectToCRect(f, r);
}

fixedpolygon** makepicturepoly(fixedrect& r, SInt32 box) {
  // Undoes the shift of makepicframe for the time of the building; r is shifted back before the
  // return, even when no polygon came out. The caller owns the polygon and has to dispose of it.
  QZCall<fixedrect3_offset>(&r, kOne, kOne);
  const xform* picture = QZCall<geometry17_picturexform>(box);
  fixedpolygon** poly = QZCall<geometry9_rectpoly>(r.top, r.left, r.bottom, r.right, picture);
  if (poly != nullptr) {
    QZCall<geometry8_mappoly>(poly, QZCall<geometry13_boxmatrix>(box));
    slamfpoly(poly);
  }
  QZCall<fixedrect3_offset>(&r, -kOne, -kOne);
  return poly;
}

void makepicturebbox(fixedrect& r, SInt32 box) {
  fixedpolygon** poly = makepicturepoly(r, box);
  if (poly == nullptr) return;
  // The bounds are read only if the handle still has its block and the block is at least as long
  // as the header. Otherwise r keeps its value, and the polygon is disposed of all the same.
  if (*poly != nullptr && GetHandleSize(reinterpret_cast<Handle>(poly)) >= Size(kQZPolygonHeader)) {
    fixedrect bounds = QZPolygonBounds(*poly);
    SlamRect(&bounds);
    r = bounds;
  }
  DisposeHandle(reinterpret_cast<Handle>(poly));
}

}  // namespace qzutil
