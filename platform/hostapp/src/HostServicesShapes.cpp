// Host services of shapes, documents, windows, view, tool modes, cursor and undo.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "HostShapes.h"
#include "HostState.h"
#include "toolbox/Appearance.h"
#include "toolbox/Files.h"
#include "toolbox/Folders.h"
#include "toolbox/MacWindows.h"

namespace hostapp {

namespace {

// Bad arguments and a missing document get different answers. Shape services that return an index,
// a count or a yes or no use -1 or 0 for failure instead.
constexpr SInt32 kParamErr = -50;
constexpr SInt32 kNoDocErr = -1;


Handle AsHandle(tag_shape** shape) { return reinterpret_cast<Handle>(shape); }

// The shape record behind a handle the module passes; false when it is not
// one.
bool Read(tag_shape** shape, HostShape* out) { return shape != nullptr && ReadShape(AsHandle(shape), out); }

// Writes the shape back: 0, or the memory error.
SInt32 Write(tag_shape** shape, const HostShape& s) {
  return WriteShape(AsHandle(shape), s) ? 0 : SInt32(memFullErr);
}

// Gives null when no record could be made, which callers that report an error code have to test
// for.
tag_shape** NewShape(const HostShape& s) { return reinterpret_cast<tag_shape**>(NewShapeRecord(s)); }

// The pointer leads into the shape's vector, so it is good until contours are added or removed.
// The sign is tested before the cast, as a negative number would turn into a huge unsigned one.
ShapeContour* ContourAt(HostShape& s, SInt32 contour) {
  if (contour < 0 || size_t(contour) >= s.contours.size()) return nullptr;
  return &s.contours[size_t(contour)];
}

const QZShapePoint* PointAt(const HostShape& s, SInt32 contour, SInt32 point) {
  if (contour < 0 || size_t(contour) >= s.contours.size()) return nullptr;
  const ShapeContour& c = s.contours[size_t(contour)];
  if (point < 0 || size_t(point) >= c.points.size()) return nullptr;
  return &c.points[size_t(point)];
}

// Counts across all contours, because kMaxShapePoints limits the whole shape and not one contour.
size_t PointCount(const HostShape& s) {
  size_t n = 0;
  for (const ShapeContour& c : s.contours) n += c.points.size();
  return n;
}

// The offsets h and v are Fixed like the four factors, so 0x10000 becomes 1.0 in each of the six.
Affine AffineOf(const xform& m) {
  return Affine{FromFixed(m.a), FromFixed(m.b), FromFixed(m.c), FromFixed(m.d), FromFixed(m.h), FromFixed(m.v)};
}

// ---- spline shapes ----------------------------------------------------------------

SInt32 NewContour(QZHost&, tag_shape** shape, SInt32 kind) {
  HostShape s;
  // The kind is stored in one byte, so values above 0xFF are refused rather than cut: 256 would
  // become 0. Failure is -1 because 0 is the index of a first contour.
  if (!Read(shape, &s) || s.contours.size() >= kMaxShapeContours || kind < 0 || kind > 0xFF) return -1;
  ShapeContour c;
  c.kind = UInt8(kind);
  s.contours.push_back(c);
  // Up to here just the local copy has changed. The services that edit a shape all work this way:
  // read into a HostShape, change it, and write it back at the end.
  if (Write(shape, s) != 0) return -1;
  return SInt32(s.contours.size() - 1);
}

SInt32 InsertPoint(QZHost&, tag_shape** shape, SInt32 contour, SInt32 index, SInt32 kind,
                   const fixedpoint* incoming, const fixedpoint* anchor, const fixedpoint* outgoing) {
  HostShape s;
  if (incoming == nullptr || anchor == nullptr || outgoing == nullptr || !Read(shape, &s)) return -1;
  ShapeContour* c = ContourAt(s, contour);
  // An index equal to the number of points is allowed and appends; a larger one is refused, since
  // inserting past the end is undefined.
  if (c == nullptr || index < 0 || size_t(index) > c->points.size() || PointCount(s) >= kMaxShapePoints) return -1;
  c->points.insert(c->points.begin() + index, QZShapePoint{kind, *incoming, *anchor, *outgoing});
  // A point with a kind of its own makes the contour carry kinds.
  if ((c->flags & kQZContourOwnKinds) == 0) {
    // The other points get their kinds written out before the flags change, because afterwards
    // PointKind reads the stored kinds and no longer the contour's flag. The new point is skipped,
    // as it already has the kind the caller gave.
    for (size_t j = 0; j < c->points.size(); ++j)
      if (SInt32(j) != index) c->points[j].kind = c->CurveInto(j) ? kQZPointCurve : kQZPointCorner;
    // The contour's single kind gives way to kinds per point, while the remaining flags, such as
    // the closed one, are kept.
    c->flags = UInt8((c->flags & ~kQZContourAllCurves) | kQZContourOwnKinds);
  }
  if (Write(shape, s) != 0) return -1;
  return index;
}

SInt32 CloseContour(QZHost&, tag_shape** shape, SInt32 contour) {
  HostShape s;
  if (!Read(shape, &s)) return kParamErr;
  ShapeContour* c = ContourAt(s, contour);
  if (c == nullptr) return kParamErr;
  // Closing sets a flag and adds no point, so closing a closed contour again changes nothing.
  c->flags |= kQZContourClosed;
  return Write(shape, s);
}

// Zero stands both for a contour without flags and for a shape or contour that cannot be found.
UInt8 ContourFlags(QZHost&, tag_shape** shape, SInt32 contour) {
  HostShape s;
  if (!Read(shape, &s)) return 0;
  const ShapeContour* c = ContourAt(s, contour);
  return c ? c->flags : 0;
}

SInt32 ContourEntryCount(QZHost&, tag_shape** shape, SInt32 contour) {
  HostShape s;
  if (!Read(shape, &s)) return 0;
  const ShapeContour* c = ContourAt(s, contour);
  return c ? SInt32(c->EntryCount()) : 0;
}

SInt32 PointKind(QZHost&, tag_shape** shape, SInt32 contour, SInt32 point) {
  HostShape s;
  if (!Read(shape, &s)) return 0;
  const QZShapePoint* p = PointAt(s, contour, point);
  if (p == nullptr) return 0;
  const ShapeContour& c = s.contours[size_t(contour)];
  // The kind stored in a point counts just when the contour carries kinds of its own; otherwise
  // one flag decides for all its points.
  if ((c.flags & kQZContourOwnKinds) != 0) return p->kind;
  return (c.flags & kQZContourAllCurves) != 0 ? kQZPointCurve : kQZPointCorner;
}

// Puts h in the upper and v in the lower 32 bits. The step through UInt32 stops a negative v from
// spreading its sign into h: h 0x10000 with v -1 gives 0x00010000FFFFFFFF.
UInt64 Pack(const fixedpoint& p) { return (UInt64(UInt32(p.h)) << 32) | UInt64(UInt32(p.v)); }

SInt32 PointPositions(QZHost&, tag_shape** shape, SInt32 contour, SInt32 point, UInt64* positions) {
  HostShape s;
  if (positions == nullptr || !Read(shape, &s)) return kParamErr;
  const QZShapePoint* p = PointAt(s, contour, point);
  if (p == nullptr) return kParamErr;
  // The caller's array needs room for three values, in the order incoming, anchor, outgoing.
  positions[0] = Pack(p->incoming);
  positions[1] = Pack(p->anchor);
  positions[2] = Pack(p->outgoing);
  return 0;
}

UInt8 IsClosed(QZHost&, tag_shape** shape, SInt32 contour) {
  HostShape s;
  if (!Read(shape, &s)) return 0;
  const ShapeContour* c = ContourAt(s, contour);
  return c && c->Closed() ? 1 : 0;
}

// Well formed: a record the host reads, whose bounds are its outline's and
// whose contours all have points.
UInt8 IsWellFormed(QZHost&, tag_shape** shape) {
  HostShape s;
  if (!Read(shape, &s)) return 0;
  for (const ShapeContour& c : s.contours)
    if (c.points.empty()) return 0;
  // The bounds are computed afresh and compared exactly, so a stored edge that is off by a single
  // Fixed unit, 1/65536, makes the shape not well formed.
  const fixedrect b = ShapeBounds(s);
  // Taken after ShapeBounds has run and used at once, because the block behind a handle may move
  // when memory is allocated.
  const fixedrect& stored = (*shape)->bounds;
  return (b.top == stored.top && b.left == stored.left && b.bottom == stored.bottom && b.right == stored.right) ? 1
                                                                                                              : 0;
}

SInt32 Normalize(QZHost&, tag_shape** shape) {
  HostShape s;
  if (!Read(shape, &s)) return kParamErr;
  // The remaining contours keep their order but move up, so contour indexes the module holds from
  // before may name other contours afterwards.
  s.contours.erase(std::remove_if(s.contours.begin(), s.contours.end(),
                                  [](const ShapeContour& c) { return c.points.empty(); }),
                   s.contours.end());
  return Write(shape, s);
}

// ---- shapes as outlines ------------------------------------------------------------

SInt32 BoundsOf(QZHost&, tag_shape** shape, fixedrect* bounds) {
  HostShape s;
  // The answer comes from the outline itself and not from the bounds stored in the record, so it
  // holds even when IsWellFormed would find the two different.
  if (bounds == nullptr || !Read(shape, &s)) return kParamErr;
  *bounds = ShapeBounds(s);
  return 0;
}

RgnHandle ToRegion(QZHost&, tag_shape** shape, SInt32, SInt32, SInt32) {
  HostShape s;
  if (!Read(shape, &s)) return nullptr;
  return ShapeToRegion(s);
}

tag_shape** FromRegion(QZHost&, RgnHandle region, Fixed, Fixed, SInt32) {
  // The region comes from the module, so the handle is checked before it is read. The new shape is
  // a separate record that the module gives back through Dispose.
  if (region == nullptr || !IsHandleValid(reinterpret_cast<Handle>(region))) return nullptr;
  return NewShape(RegionToShape(region));
}

SInt32 Transform(QZHost&, tag_shape** shape, const xform* m) {
  HostShape s;
  if (m == nullptr || !Read(shape, &s)) return kParamErr;
  TransformShape(s, AffineOf(*m));
  return Write(shape, s);
}

// Replaces the caller's reference with one to the copy. The original is not disposed of, so the
// caller must hold another reference to it. If the copy cannot be made, the reference stays as it
// was.
SInt32 Copy(QZHost&, tag_shape*** shape) {
  HostShape s;
  if (shape == nullptr || !Read(*shape, &s)) return kParamErr;
  tag_shape** copy = NewShape(s);
  if (copy == nullptr) return memFullErr;
  *shape = copy;
  return 0;
}

// Answers 1 for success and 0 for failure, unlike the services that answer an error code. The
// result must already be a shape record, and its outline is replaced. It may be a or b as well,
// since both are read into copies before anything is written.
template <ShapeOperation Op>
SInt32 Combine(QZHost&, tag_shape** a, tag_shape** b, tag_shape** result) {
  HostShape sa, sb, unused, out;
  if (!Read(a, &sa) || !Read(b, &sb) || !Read(result, &unused)) return 0;
  if (!CombineShapes(sa, sb, Op, &out)) return 0;
  return Write(result, out) == 0 ? 1 : 0;
}

SInt32 Dispose(QZHost&, tag_shape*** shape) {
  if (shape == nullptr) return kParamErr;
  // Together with the clearing below, this makes a second call with the same variable succeed
  // without doing anything.
  if (*shape == nullptr) return 0;
  // Only shape records are the shape group's to dispose of.
  HostShape s;
  if (!Read(*shape, &s)) return kParamErr;
  DisposeHandle(AsHandle(*shape));
  *shape = nullptr;
  return 0;
}

SInt32 IsEmpty(QZHost&, tag_shape** shape) {
  HostShape s;
  // What cannot be read as a shape counts as empty.
  if (!Read(shape, &s)) return 1;
  return ShapeIsEmpty(s) ? 1 : 0;
}

SInt32 Offset(QZHost&, tag_shape** shape, Fixed dx, Fixed dy) {
  HostShape s;
  if (!Read(shape, &s)) return kParamErr;
  OffsetShape(s, dx, dy);
  return Write(shape, s);
}

tag_shape** NewEmpty(QZHost&) { return NewShape(HostShape{}); }

SInt32 SetRect(QZHost&, tag_shape** shape, const fixedrect* rect) {
  HostShape s;
  if (rect == nullptr || !Read(shape, &s)) return kParamErr;
  HostShape r = RectShape(*rect);
  // RectShape builds a new shape, so the old outline is dropped whole, but the flags of the shape
  // being set are carried over.
  r.flags = s.flags;
  return Write(shape, r);
}

tag_shape** NewRect(QZHost&, const fixedrect* rect) {
  if (rect == nullptr) return nullptr;
  return NewShape(RectShape(*rect));
}

SInt32 Map(QZHost&, tag_shape** shape, const fixedrect* from, const fixedrect* to) {
  HostShape s;
  if (from == nullptr || to == nullptr || !Read(shape, &s)) return kParamErr;
  MapShape(s, *from, *to);
  return Write(shape, s);
}

// The host's outlines lie one point right of and below spread coordinates.
constexpr Fixed kOutlineOrigin = 0x10000;

QZShapeAnswer BoxShape(QZHost& h, SInt32 box, Fixed inset, SInt32) {
  Item* item = nullptr;
  Document* d = DocOfItem(h, box, &item);
  if (d == nullptr || item == nullptr) return QZShapeAnswer{kParamErr, nullptr};
  // The inset arrives as Fixed and is passed on in points.
  HostShape s = ItemArea(*d, *item, FromFixed(inset));
  // Moves the outline by one point both ways: a corner at 36, 36 on the spread comes out at 37,
  // 37. WindowToSpread adds the same point, so its positions can be compared with these outlines.
  OffsetShape(s, kOutlineOrigin, kOutlineOrigin);
  tag_shape** shape = NewShape(s);
  if (shape == nullptr) return QZShapeAnswer{memFullErr, nullptr};
  return QZShapeAnswer{0, shape};
}

// ---- documents, windows and view ------------------------------------------------------

// The document a window shows.
SInt16 DocumentOfWindow(QZHost& h, QZWindowRef window) { return h.DocumentOfWindow(window); }

// Hands out a reference value made from the document's ID and not the ID itself; DocumentOfValue
// turns such a value back into an ID.
SInt32 WindowDocument(QZHost& h, QZWindowRef window, SInt32, SInt32* value) {
  if (value == nullptr) return kParamErr;
  const SInt16 id = DocumentOfWindow(h, window);
  if (id < 0) return kNoDocErr;
  *value = QZHost::RefOfDocument(id);
  return 0;
}

SInt16 DocumentOfValue(QZHost& h, SInt32 value) { return h.DocumentOfRef(value); }

// Indexes start at 0, and -1 comes back past the end, so a module can count upwards until it gets
// -1.
SInt16 NthDocument(QZHost& h, SInt16 index) {
  const std::vector<SInt16> ids = h.DocumentIDs();
  if (index < 0 || size_t(index) >= ids.size()) return -1;
  return ids[size_t(index)];
}

SInt32 PreferencesFolder(QZHost& h, QZFileRef file) {
  auto it = h.state().fileRefs.find(file);
  if (it == h.state().fileRefs.end()) return kParamErr;
  FSRef folder;
  // The folder is created if it is missing, so a first use does not fail for that reason.
  OSErr err = FSFindFolder(kOnSystemDisk, kPreferencesFolderType, kCreateFolder, &folder);
  if (err != noErr) return err;
  FSSpec spec;
  std::memset(&spec, 0, sizeof spec);
  // No catalog fields are asked for; the call serves to turn the FSRef into the FSSpec that file
  // references hold.
  err = FSGetCatalogInfo(&folder, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr);
  if (err != noErr) return err;
  // The module's reference is changed last, so it still names its former file if a step above
  // fails.
  it->second = spec;
  return 0;
}

// Document files the host holds open, by path.  A file whose document is
// no longer open is closed the next time the list is looked at.
std::map<std::string, SInt16>& OpenDocumentFiles() {
  // One list for the whole process, kept between calls, so asking again for the same document
  // gives the same open file.
  static std::map<std::string, SInt16> sFiles;
  return sFiles;
}

bool StillOpen(SInt16 refNum) {
  FCBPBRec pb;
  // The zeroed block leaves the index field at 0, which makes the call look the file up by
  // ioRefNum instead of by position.
  std::memset(&pb, 0, sizeof pb);
  pb.ioRefNum = refNum;
  return PBGetFCBInfoSync(&pb) == noErr;
}

// Gives the reference number of the current document's file, opening it on first demand. The list
// is swept before the file is looked up, so an entry whose file has been closed elsewhere is
// dropped and opened anew.
SInt32 DocumentFileRefNum(QZHost& h, SInt16* refNum) {
  if (refNum == nullptr) return kParamErr;
  Document* d = h.CurrentDocument();
  if (d == nullptr) return kNoDocErr;
  auto& files = OpenDocumentFiles();
  // Close the files of documents that were closed since.
  for (auto it = files.begin(); it != files.end();) {
    bool used = false;
    for (SInt16 id : h.DocumentIDs())
      if (const Document* doc = h.DocumentByID(id); doc && doc->file.path == it->first) used = true;
    if (!used || !StillOpen(it->second)) {
      // An entry is dropped for either of two reasons, and just an unused file that is still open
      // needs closing.
      if (StillOpen(it->second)) FSClose(it->second);
      // Erasing invalidates the iterator, so the loop goes on from the one that erase returns.
      it = files.erase(it);
    } else {
      ++it;
    }
  }
  // A document that was never saved has no file to open. The sweep above has already run by then,
  // so files of closed documents are let go in this case too.
  if (d->isNew || d->file.path.empty()) return SInt32(fnfErr);
  auto it = files.find(d->file.path);
  if (it == files.end()) {
    FSSpec spec;
    OSErr err = tbfiles::PathToSpec(d->file.path, &spec);
    if (err != noErr) return err;
    SInt16 ref = 0;
    // Opened for reading, and entered in the list just after it succeeds, so a failed opening is
    // tried again on the next call.
    err = FSpOpenDF(&spec, fsRdPerm, &ref);
    if (err != noErr) return err;
    it = files.emplace(d->file.path, ref).first;
  }
  *refNum = it->second;
  return 0;
}

SInt32 FileInfo(QZHost&, SInt16 volume, SInt32 directory, const unsigned char* name, UInt32* created,
                UInt32* modified, FInfo* info, SInt32) {
  // The name is a Pascal string whose first byte is its length, so the first test after null is
  // for an empty name, and at most 63 characters are taken.
  if (name == nullptr || name[0] == 0 || name[0] > 63) return SInt32(bdNamErr);
  Str255 copy;
  // The parameter block wants a name it may write to, so the module's constant string is copied,
  // with one byte more for the length.
  std::memcpy(copy, name, size_t(name[0]) + 1);
  HParamBlockRec pb;
  std::memset(&pb, 0, sizeof pb);
  pb.fileParam.ioNamePtr = copy;
  pb.fileParam.ioVRefNum = volume;
  pb.fileParam.ioDirID = directory;
  // An index of zero makes the call find the file by name and directory; a positive one would pick
  // the file at that position in the directory.
  pb.fileParam.ioFDirIndex = 0;
  const OSErr err = PBHGetFInfoSync(&pb);
  if (err != noErr) return err;
  // Each of the three results is optional, and a null pointer skips it.
  if (created != nullptr) *created = pb.fileParam.ioFlCrDat;
  if (modified != nullptr) *modified = pb.fileParam.ioFlMdDat;
  if (info != nullptr) *info = pb.fileParam.ioFlFndrInfo;
  return 0;
}

// A local position in pixels at the view's scale, with the spread origin
// set, to the host's outline space on the spread.
SInt32 WindowToSpread(QZHost& h, const fixedpoint* in, fixedpoint* out) {
  if (in == nullptr || out == nullptr) return kParamErr;
  Document* d = h.CurrentDocument();
  if (d == nullptr) return kNoDocErr;
  // A scale of zero or less counts as 1, which keeps the division below from failing.
  const double scale = d->view.scale > 0 ? d->view.scale : 1.0;
  // Copied first, so in and out may be the same point.
  const fixedpoint p = *in;
  auto convert = [&](Fixed v) {
    // At scale 1.5, 150 pixels are 100 points, and the outline origin makes them 101.
    const double points = FromFixed(v) / scale + FromFixed(kOutlineOrigin);
    return ToFixed(points);
  };
  out->v = convert(p.v);
  out->h = convert(p.h);
  return 0;
}

// ---- cursor and undo ---------------------------------------------------------------------

SInt32 SetHostCursor(QZHost&, SInt32 cursor) {
  // Two cursors are known: -1 is the watch and 0 is the arrow that InitCursor sets. Other numbers
  // are refused.
  if (cursor == -1) return SetThemeCursor(kThemeWatchCursor) == noErr ? 0 : kParamErr;
  if (cursor == 0) {
    InitCursor();
    return 0;
  }
  return kParamErr;
}

// Freezes are counted, so nested pairs work: after two freezes undo needs two resumes. The count
// belongs to the document that is current at the call, so a module has to resume with the same
// document current.
SInt32 FreezeUndo(QZHost& h, SInt32 freeze) {
  Document* d = h.CurrentDocument();
  if (d == nullptr) return kNoDocErr;
  if (freeze != 0) {
    // One more would overflow the signed count, so the call is refused and the count stays.
    if (d->undoFreezes == 0x7FFFFFFF) return kParamErr;
    ++d->undoFreezes;
    return 0;
  }
  // Resuming more often than stopping is refused.
  if (d->undoFreezes == 0) return kParamErr;
  --d->undoFreezes;
  return 0;
}

}  // namespace

// Enters the functions above in the host's table under their slots; the module reaches them
// through these entries.
void AddShapesServices(ServiceTable& t) {
  using namespace qzslot;
  t.Add<shape1_newcontour, NewContour>();
  t.Add<shape2_insertpoint, InsertPoint>();
  t.Add<shape3_closecontour, CloseContour>();
  t.Add<shape4_contourflags, ContourFlags>();
  t.Add<shape5_contourcount, ContourEntryCount>();
  t.Add<shape6_pointkind, PointKind>();
  t.Add<shape7_pointpositions, PointPositions>();
  t.Add<shape8_isclosed, IsClosed>();
  t.Add<shape9_iswellformed, IsWellFormed>();
  t.Add<shape10_normalize, Normalize>();
  t.Add<shape26_bbox, BoundsOf>();
  t.Add<shape45_toregion, ToRegion>();
  t.Add<shape46_fromregion, FromRegion>();
  t.Add<shape47_transform, Transform>();
  t.Add<shape55_copy, Copy>();
  // Three slots share one template, and the operation is fixed here at compile time, as the slots'
  // arguments do not carry it.
  t.Add<shape56_difference, Combine<ShapeOperation::Difference>>();
  t.Add<shape57_intersection, Combine<ShapeOperation::Intersection>>();
  t.Add<shape58_union, Combine<ShapeOperation::Union>>();
  t.Add<shape60_dispose, Dispose>();
  t.Add<shape61_isempty, IsEmpty>();
  t.Add<shape65_offset, Offset>();
  t.Add<shape66_new, NewEmpty>();
  t.Add<shape73_setrect, SetRect>();
  t.Add<shape74_newrect, NewRect>();
  t.Add<shape79_map, Map>();
  t.Add<shape88_boxshape, BoxShape>();
  t.Add<project23_windowdoc, WindowDocument>();
  t.Add<doc87_docofvalue, DocumentOfValue>();
  t.Add<getsetdoc10_nthdoc, NthDocument>();
  t.Add<doc64_prefsfolder, PreferencesFolder>();
  t.Add<file10_docrefnum, DocumentFileRefNum>();
  t.Add<file2_getinfo, FileInfo>();
  t.Add<geometry22_window2spread, WindowToSpread>();
  t.Add<cursor1_setcursor, SetHostCursor>();
  t.Add<undo14_freeze, FreezeUndo>();
}

}  // namespace hostapp
