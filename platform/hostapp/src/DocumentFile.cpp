/*
 * Reads and writes a document as JSON text. On the way in, ReadDocument loads the bytes and
 * ParseDocument checks the format mark and version, then fills a Document through one reader per
 * kind of object, and Validate runs last over the whole. On the way out, FormatDocument mirrors
 * those readers with matching writers, and WriteDocument saves the text through a temporary file
 * and a rename. Each reader and its writer must agree on key names and defaults, because several
 * writers leave out values that the reader would supply anyway. Bad input is reported by throwing
 * DocumentError with a note of where it was found.
 */
#include "hostapp/DocumentFile.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "toolbox/MacRoman.h"

namespace hostapp {

using nlohmann::json;

namespace {

// FormatDocument writes this mark and ParseDocument demands it exactly, so changing it makes every
// file already saved unreadable.
constexpr const char* kFormat = "zpagora-document";
// Compared for equality when reading, so raising it makes this reader refuse files of version 1
// unless the check in ParseDocument also changes.
constexpr int kVersion = 1;
// 4,194,304 units of UTF-16, not bytes or characters: a character outside the basic plane takes
// two. ReadStory uses it for the text itself and as the upper limit of run lengths, anchor places
// and paragraph indexes.
constexpr size_t kMaxTextUnits = 1u << 22;
// 16 MiB for one decoded block. FromHex applies it to each block separately, not to a list's
// total.
constexpr size_t kMaxSlugBytes = 16u << 20;

// The noreturn mark matters: ParseKind, ParseShape and the digit lambda in FromHex end in a call
// to Fail with no return after it.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw DocumentError(where + ": " + what);
}

// The pointer refers into obj and is valid only while obj lives unchanged. A key that holds null
// is still found, so it fails the type checks of the callers instead of counting as absent. On a
// value that is not an object, find reports nothing, which would make every field read as its
// default; that is why the readers test is_object first.
const json* Member(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// The fallback is returned as given, without the range check. Types are tested before get because
// ParseDocument turns only the exceptions of json::parse into DocumentError. The finite test
// stands beside the range test because NaN compares false with both limits and would pass them.
double Number(const json& obj, const char* key, double fallback, const std::string& where,
              double lo = -1e7, double hi = 1e7) {
  const json* v = Member(obj, key);
  if (v == nullptr) return fallback;
  if (!v->is_number()) Fail(where, std::string(key) + " is not a number");
  const double d = v->get<double>();
  if (!std::isfinite(d) || d < lo || d > hi) Fail(where, std::string(key) + " out of range");
  return d;
}

// Takes whole numbers only: 3.0 in the file is a floating value and is refused. Callers narrow the
// result to 8, 16 or 32 bits, so lo and hi must fit the type they cast to. As in Number, the
// fallback skips the range check.
SInt64 Integer(const json& obj, const char* key, SInt64 fallback, const std::string& where, SInt64 lo,
               SInt64 hi) {
  const json* v = Member(obj, key);
  if (v == nullptr) return fallback;
  if (!v->is_number_integer()) Fail(where, std::string(key) + " is not an integer");
  // The parser stores non-negative integers as unsigned 64-bit values, and a huge one would turn
  // negative if converted directly. Capping at hi + 1 keeps it positive and still out of range:
  // with hi 255, 18446744073709551615 becomes 256 and fails below. This needs hi to be
  // non-negative and below the SInt64 maximum.
  const SInt64 i = v->is_number_unsigned() ? SInt64(std::min<uint64_t>(v->get<uint64_t>(), uint64_t(hi) + 1))
                                           : v->get<SInt64>();
  if (i < lo || i > hi) Fail(where, std::string(key) + " out of range");
  return i;
}

bool Boolean(const json& obj, const char* key, bool fallback, const std::string& where) {
  const json* v = Member(obj, key);
  if (v == nullptr) return fallback;
  if (!v->is_boolean()) Fail(where, std::string(key) + " is not true or false");
  return v->get<bool>();
}

std::string String(const json& obj, const char* key, const std::string& fallback, const std::string& where) {
  const json* v = Member(obj, key);
  if (v == nullptr) return fallback;
  if (!v->is_string()) Fail(where, std::string(key) + " is not a string");
  return v->get<std::string>();
}

// Returns a reference, either into obj or to a static empty list, so nothing is copied and a
// missing key simply gives a loop no turns. The static is needed because a reference to a local
// would dangle.
const json& Array(const json& obj, const char* key, const std::string& where) {
  static const json kEmpty = json::array();
  const json* v = Member(obj, key);
  if (v == nullptr) return kEmpty;
  if (!v->is_array()) Fail(where, std::string(key) + " is not a list");
  return *v;
}

// A missing object reads as an empty one, so the fields looked up in it each take their own
// default and callers need no separate branch.
const json& Object(const json& obj, const char* key, const std::string& where) {
  static const json kEmpty = json::object();
  const json* v = Member(obj, key);
  if (v == nullptr) return kEmpty;
  if (!v->is_object()) Fail(where, std::string(key) + " is not an object");
  return *v;
}

// A list of exactly n numbers.
std::vector<double> Numbers(const json& obj, const char* key, size_t n, const std::vector<double>& fallback,
                            const std::string& where) {
  const json* v = Member(obj, key);
  if (v == nullptr) return fallback;
  // A list of the wrong length is an error, never padded or cut, so callers may index the result
  // up to n - 1 without checking. The fallback is trusted to have n entries as well.
  if (!v->is_array() || v->size() != n) Fail(where, std::string(key) + " needs " + std::to_string(n) + " numbers");
  std::vector<double> out;
  for (const json& e : *v) {
    if (!e.is_number() || !std::isfinite(e.get<double>()) || std::fabs(e.get<double>()) > 1e7)
      Fail(where, std::string(key) + " holds a bad number");
    out.push_back(e.get<double>());
  }
  return out;
}

// Pairs are x first, then y. The bounds list of an item runs the other way, top before left, so
// the two must not be mixed up. A null value fails the array test, which is how a missing anchor
// is caught in ReadItem.
PointD Point(const json& v, const std::string& where) {
  if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
    Fail(where, "a point is two numbers");
  const PointD p{v[0].get<double>(), v[1].get<double>()};
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) > 1e7 || std::fabs(p.y) > 1e7)
    Fail(where, "point out of range");
  return p;
}

std::vector<UInt8> FromHex(const std::string& hex, const std::string& where) {
  if (hex.size() % 2 != 0) Fail(where, "hex bytes of odd length");
  // Tested before the output is allocated, so an oversized block costs no second buffer.
  if (hex.size() / 2 > kMaxSlugBytes) Fail(where, "data block too large");
  std::vector<UInt8> out(hex.size() / 2);
  auto digit = [&](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    Fail(where, "bad hex digit");
  };
  // Two digits make a byte, high half first: "1F" gives 1 * 16 + 15 = 31. The even length checked
  // above keeps 2 * i + 1 inside the string.
  for (size_t i = 0; i < out.size(); ++i) out[i] = UInt8(digit(hex[2 * i]) * 16 + digit(hex[2 * i + 1]));
  return out;
}

// The inverse of FromHex, in lower case: byte 175 splits into 10 and 15 and gives "af". FromHex
// takes either case.
std::string ToHex(const std::vector<UInt8>& bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (UInt8 b : bytes) {
    s.push_back(kDigits[b >> 4]);
    s.push_back(kDigits[b & 15]);
  }
  return s;
}

SlugMap ReadSlugs(const json& list, const std::string& where) {
  if (!list.is_array()) Fail(where, "data blocks are a list");
  SlugMap map;
  for (const json& e : list) {
    if (!e.is_object()) Fail(where, "a data block is an object");
    UInt32 type = 0;
    if (!ParseSlugType(String(e, "type", "", where), &type)) Fail(where, "bad data block type");
    // emplace keeps the first entry and reports false for a second of the same type, so a repeated
    // type is refused here instead of being dropped silently.
    if (!map.emplace(type, FromHex(String(e, "hex", "", where), where)).second)
      Fail(where, "data block " + SlugTypeName(type) + " appears twice");
  }
  return map;
}

json WriteSlugs(const SlugMap& map) {
  json list = json::array();
  for (const auto& [type, bytes] : map) list.push_back({{"type", SlugTypeName(type)}, {"hex", ToHex(bytes)}});
  return list;
}

// The fallback works at two levels: a missing key returns it whole, and a paint that gives only
// one field takes the other from it. With a fallback shade of 1, {"color": 3} reads as colour 3 at
// shade 1. Colour may be -1, one below the lowest id ParseDocument accepts for a colour.
Paint ReadPaint(const json& obj, const char* key, Paint fallback, const std::string& where) {
  const json* v = Member(obj, key);
  if (v == nullptr) return fallback;
  if (!v->is_object()) Fail(where, std::string(key) + " is not an object");
  Paint p;
  p.color = SInt16(Integer(*v, "color", fallback.color, where, -1, 32767));
  p.shade = Number(*v, "shade", fallback.shade, where, 0, 1);
  return p;
}

// The JSON library turns a braced list into an object when every part is a pair that starts with a
// string, and into an array otherwise. The writers here rely on both forms.
json WritePaint(const Paint& p) { return {{"color", p.color}, {"shade", p.shade}}; }

// These words are the file format, and ParseKind must accept each one. The return after the switch
// covers a value outside the enumeration; leaving out a default case lets a compiler warn when a
// new kind has no name yet.
const char* KindName(ItemKind k) {
  switch (k) {
    case ItemKind::Picture: return "picture";
    case ItemKind::Text: return "text";
    case ItemKind::Line: return "line";
    case ItemKind::Group: return "group";
  }
  return "picture";
}

// Pairs with ParseShape in the same way as KindName with ParseKind: a shape added to one and not
// the other cannot be saved and read back.
const char* ShapeName(Shape s) {
  switch (s) {
    case Shape::Rectangle: return "rectangle";
    case Shape::Rounded: return "rounded";
    case Shape::Oval: return "oval";
    case Shape::Polygon: return "polygon";
    case Shape::Bezier: return "bezier";
    case Shape::Line: return "line";
    case Shape::BezierLine: return "bezierline";
  }
  return "rectangle";
}

ItemKind ParseKind(const std::string& s, const std::string& where) {
  if (s == "picture") return ItemKind::Picture;
  if (s == "text") return ItemKind::Text;
  if (s == "line") return ItemKind::Line;
  if (s == "group") return ItemKind::Group;
  Fail(where, "unknown kind '" + s + "'");
}

Shape ParseShape(const std::string& s, const std::string& where) {
  if (s == "rectangle") return Shape::Rectangle;
  if (s == "rounded") return Shape::Rounded;
  if (s == "oval") return Shape::Oval;
  if (s == "polygon") return Shape::Polygon;
  if (s == "bezier") return Shape::Bezier;
  if (s == "line") return Shape::Line;
  if (s == "bezierline") return Shape::BezierLine;
  Fail(where, "unknown shape '" + s + "'");
}

Spread ReadSpread(const json& v, const std::string& where) {
  if (!v.is_object()) Fail(where, "a spread is an object");
  Spread s;
  for (const json& p : Array(v, "pages", where)) {
    if (!p.is_object()) Fail(where, "a page is an object");
    Page page;
    page.master = SInt16(Integer(p, "master", 1, where, 0, 255));
    page.sectionStart = Boolean(p, "sectionStart", false, where);
    // Page blocks are optional and stay empty when the key is absent, which matches WriteSpread
    // leaving out an empty map.
    if (const json* sl = Member(p, "slugs")) page.slugs = ReadSlugs(*sl, where + " page");
    s.pages.push_back(std::move(page));
  }
  for (const json& id : Array(v, "items", where)) {
    if (!id.is_number_integer()) Fail(where, "item ids are integers");
    // Ids out of range are pinned, not refused, so that narrowing cannot turn them into some other
    // item's id: 4294967297 becomes 2147483647, where a plain cast would give 1. Whether an item
    // with that id exists is not checked at this point.
    s.items.push_back(SInt32(std::clamp<SInt64>(id.get<SInt64>(), -1, 0x7FFFFFFF)));
  }
  return s;
}

json WriteSpread(const Spread& s) {
  json pages = json::array();
  for (const Page& p : s.pages) {
    // Only the master is always written. A section start of false and an empty block list are what
    // ReadSpread assumes for missing keys, so they are left out.
    json page = {{"master", p.master}};
    if (p.sectionStart) page["sectionStart"] = true;
    if (!p.slugs.empty()) page["slugs"] = WriteSlugs(p.slugs);
    pages.push_back(page);
  }
  return {{"pages", pages}, {"items", s.items}};
}

// The id is read first so that every later message can name the item. Fields common to all kinds
// follow, then the picture or text part, which is read only for an item of that kind; a "text"
// object on a picture item is ignored.
Item ReadItem(const json& v) {
  if (!v.is_object()) throw DocumentError("an item is an object");
  Item item;
  item.id = SInt32(Integer(v, "id", 0, "item", 1, 0x3FFFFFFF));
  const std::string where = "item " + std::to_string(item.id);
  item.kind = ParseKind(String(v, "kind", "picture", where), where);
  // The default shape depends on the kind, so that a line with no shape given passes the check
  // below; a fixed default of rectangle would make it fail.
  const Shape fallbackShape = item.kind == ItemKind::Line ? Shape::Line : Shape::Rectangle;
  item.shape = Member(v, "shape") ? ParseShape(String(v, "shape", "", where), where) : fallbackShape;
  const bool isLine = item.shape == Shape::Line || item.shape == Shape::BezierLine;
  // Both sides must agree: a picture with shape "bezierline" fails, and so does a line with shape
  // "oval". Code after this can test either the kind or the shape to know it has a line.
  if ((item.kind == ItemKind::Line) != isLine) Fail(where, "lines and line shapes go together");
  const auto b = Numbers(v, "bounds", 4, {0, 0, 0, 0}, where);
  // The four numbers are top, left, bottom, right, the same order in which WriteItem puts them
  // out.
  item.bounds = RectD{b[0], b[1], b[2], b[3]};
  item.cornerRadius = Number(v, "cornerRadius", 0, where, 0, 1e4);
  for (const json& p : Array(v, "points", where)) {
    if (p.is_array()) {
      const PointD a = Point(p, where);
      // A bare pair is short for a corner point: both handles sit on the anchor. WriteItem always
      // uses the long form, so such a pair comes back as an object after a save.
      item.points.push_back(PathPoint{a, a, a});
    } else if (p.is_object()) {
      PathPoint pp;
      // The anchor is required: without one, value supplies null and Point refuses it. The two
      // handles are optional and fall back to the anchor.
      pp.anchor = Point(p.value("anchor", json()), where);
      // Member is asked first because operator[] on a constant JSON object must not be given a key
      // that is absent.
      pp.in = Member(p, "in") ? Point(p["in"], where) : pp.anchor;
      pp.out = Member(p, "out") ? Point(p["out"], where) : pp.anchor;
      item.points.push_back(pp);
    } else {
      Fail(where, "a point is a pair or an object");
    }
    // Checked after each append, so 100,000 points are accepted and the next one fails, before a
    // very long list is taken in whole.
    if (item.points.size() > 100000) Fail(where, "too many points");
  }
  if (item.kind == ItemKind::Line) {
    item.start = Point(v.value("start", json::array({0, 0})), where);
    item.end = Point(v.value("end", json::array({0, 0})), where);
    if (item.shape == Shape::BezierLine && item.points.size() < 2) Fail(where, "a Bezier line needs two points");
  }
  // Outline shapes keep their bounds in step with their points.
  if ((item.shape == Shape::Polygon || item.shape == Shape::Bezier) && !item.points.empty()) {
    // Starts from the first point as an empty rectangle and widens it, replacing the bounds read
    // above. Points (10, 20) and (30, 5) give top 5, left 10, bottom 20, right 30. Only anchors
    // count, so the curve of a Bezier shape may reach outside. A shape with no points keeps the
    // bounds from the file.
    RectD r{item.points[0].anchor.y, item.points[0].anchor.x, item.points[0].anchor.y, item.points[0].anchor.x};
    for (const PathPoint& p : item.points) {
      r.left = std::min(r.left, p.anchor.x);
      r.right = std::max(r.right, p.anchor.x);
      r.top = std::min(r.top, p.anchor.y);
      r.bottom = std::max(r.bottom, p.anchor.y);
    }
    item.bounds = r;
  }
  item.angle = Number(v, "angle", 0, where, -360, 360);
  item.skew = Number(v, "skew", 0, where, -75, 75);
  item.flipH = Boolean(v, "flipH", false, where);
  item.flipV = Boolean(v, "flipV", false, where);
  item.background = ReadPaint(v, "background", Paint{kColorNone, 1.0}, where);
  // From here on the limits also protect the narrowing casts: a style up to 32767 fits SInt16, and
  // a mode up to 255 fits UInt8.
  const json& f = Object(v, "frame", where);
  item.frame.width = Number(f, "width", 0, where, 0, 1000);
  item.frame.paint = Paint{SInt16(Integer(f, "color", kColorBlack, where, -1, 32767)),
                           Number(f, "shade", 1, where, 0, 1)};
  item.frame.style = SInt16(Integer(f, "style", 0, where, 0, 32767));
  item.frame.gap = Paint{SInt16(Integer(f, "gapColor", kColorNone, where, -1, 32767)),
                         Number(f, "gapShade", 1, where, 0, 1)};
  const json& r = Object(v, "runaround", where);
  item.runaround.mode = UInt8(Integer(r, "mode", 1, where, 0, 255));
  const auto o = Numbers(r, "outsets", 4, {0, 0, 0, 0}, where);
  for (int i = 0; i < 4; ++i) item.runaround.outsets[i] = o[size_t(i)];
  item.runaround.invert = Boolean(r, "invert", false, where);
  item.runaround.outsideOnly = Boolean(r, "outsideOnly", true, where);
  item.runaround.restrictToBox = Boolean(r, "restrictToBox", true, where);
  item.locked = Boolean(v, "locked", false, where);
  item.note = Boolean(v, "note", false, where);
  item.suppressPrint = Boolean(v, "suppressPrint", false, where);
  item.anchored = SInt16(Integer(v, "anchored", 0, where, -32768, 32767));
  item.anchorFlags = UInt8(Integer(v, "anchorFlags", 0, where, 0, 255));
  for (const json& m : Array(v, "members", where)) {
    if (!m.is_number_integer()) Fail(where, "members are item ids");
    item.members.push_back(SInt32(std::clamp<SInt64>(m.get<SInt64>(), -1, 0x7FFFFFFF)));
  }
  if (item.kind == ItemKind::Picture) {
    const json& p = Object(v, "picture", where);
    Picture& pic = item.picture;
    pic.file = String(p, "file", "", where);
    const auto scale = Numbers(p, "scale", 2, {1, 1}, where);
    pic.scaleX = scale[0];
    pic.scaleY = scale[1];
    const auto offset = Numbers(p, "offset", 2, {0, 0}, where);
    pic.offsetX = offset[0];
    pic.offsetY = offset[1];
    pic.angle = Number(p, "angle", 0, where, -360, 360);
    pic.skew = Number(p, "skew", 0, where, -75, 75);
    pic.paint = Paint{SInt16(Integer(p, "color", kColorBlack, where, -1, 32767)), Number(p, "shade", 1, where, 0, 1)};
    pic.imageKind = UInt8(Integer(p, "imageKind", 0, where, 0, 2));
    pic.greeked = Boolean(p, "greeked", false, where);
    pic.suppressPrint = Boolean(p, "suppressPrint", false, where);
    pic.clipToBox = Boolean(p, "clipToBox", true, where);
    pic.status = UInt8(Integer(p, "status", 0, where, 0, 8));
    // A missing curve leaves the vector empty, which is different from a curve of 256 zeros;
    // WriteItem keeps that difference by writing only a curve that is not empty. When present, the
    // list must have exactly 256 entries.
    if (Member(p, "contrast")) {
      const auto curve = Numbers(p, "contrast", 256, std::vector<double>(256, 0.0), where);
      pic.contrast.resize(256);
      // Numbers lets values through up to ten million either way, so each is pinned before the
      // cast: 300 becomes 255, -4 becomes 0, and 12.7 is cut to 12.
      for (size_t k = 0; k < 256; ++k) pic.contrast[k] = UInt8(std::clamp(curve[k], 0.0, 255.0));
    }
    pic.negative = Boolean(p, "negative", false, where);
  }
  if (item.kind == ItemKind::Text) {
    const json& t = Object(v, "text", where);
    item.text.story = SInt32(Integer(t, "story", 0, where, 0, 0x3FFFFFFF));
    const auto ins = Numbers(t, "insets", 4, {1, 1, 1, 1}, where);
    for (int i = 0; i < 4; ++i) {
      // Narrower than the general limit in Numbers, which would also let negative insets through.
      if (ins[size_t(i)] < 0 || ins[size_t(i)] > 1000) Fail(where, "inset out of range");
      item.text.insets[i] = ins[size_t(i)];
    }
    item.text.valign = UInt8(Integer(t, "valign", 0, where, 0, 3));
    item.text.angle = Number(t, "angle", 0, where, -360, 360);
    item.text.skew = Number(t, "skew", 0, where, -75, 75);
    item.text.columns = UInt8(Integer(t, "columns", 1, where, 1, 30));
    item.text.gutter = Number(t, "gutter", 12, where, 0, 288);
    item.text.textFlags = UInt8(Integer(t, "flags", 0, where, 0, 255));
    item.text.valignMax = Number(t, "valignMax", 0, where, 0, 1000);
    item.text.firstBaseline = Number(t, "firstBaseline", 0, where, 0, 1000);
  }
  // For an item, "slugs" is an object with up to four named lists, one for each map. For a page or
  // the document, the same key holds a single list.
  const json& s = Object(v, "slugs", where);
  if (const json* l = Member(s, "main")) item.slugs = ReadSlugs(*l, where);
  if (const json* l = Member(s, "second")) item.slugs2 = ReadSlugs(*l, where);
  if (const json* l = Member(s, "item")) item.itemSlugs = ReadSlugs(*l, where);
  if (const json* l = Member(s, "picture")) item.pictureSlugs = ReadSlugs(*l, where);
  return item;
}

json WriteItem(const Item& item) {
  json v = {{"id", item.id}, {"kind", KindName(item.kind)}, {"shape", ShapeName(item.shape)}};
  // A line is stored by its two ends and has no bounds in the file. A group is written with
  // neither, so ReadItem itself gives both kinds bounds of zero. Other kinds always write bounds,
  // though for a polygon with points the reader works them out again.
  if (item.kind == ItemKind::Line) {
    v["start"] = {item.start.x, item.start.y};
    v["end"] = {item.end.x, item.end.y};
  } else if (item.kind != ItemKind::Group) {
    v["bounds"] = {item.bounds.top, item.bounds.left, item.bounds.bottom, item.bounds.right};
  }
  if (item.cornerRadius != 0) v["cornerRadius"] = item.cornerRadius;
  if (!item.points.empty()) {
    json pts = json::array();
    for (const PathPoint& p : item.points)
      pts.push_back({{"in", {p.in.x, p.in.y}}, {"anchor", {p.anchor.x, p.anchor.y}}, {"out", {p.out.x, p.out.y}}});
    v["points"] = pts;
  }
  v["angle"] = item.angle;
  v["skew"] = item.skew;
  v["flipH"] = item.flipH;
  v["flipV"] = item.flipV;
  v["background"] = WritePaint(item.background);
  v["frame"] = {{"width", item.frame.width}, {"color", item.frame.paint.color}, {"shade", item.frame.paint.shade},
                {"style", item.frame.style}, {"gapColor", item.frame.gap.color}, {"gapShade", item.frame.gap.shade}};
  const Runaround& r = item.runaround;
  v["runaround"] = {{"mode", r.mode},
                    {"outsets", {r.outsets[0], r.outsets[1], r.outsets[2], r.outsets[3]}},
                    {"invert", r.invert},
                    {"outsideOnly", r.outsideOnly},
                    {"restrictToBox", r.restrictToBox}};
  v["locked"] = item.locked;
  v["note"] = item.note;
  v["suppressPrint"] = item.suppressPrint;
  v["anchored"] = item.anchored;
  v["anchorFlags"] = item.anchorFlags;
  if (item.kind == ItemKind::Group) v["members"] = item.members;
  if (item.kind == ItemKind::Picture) {
    const Picture& p = item.picture;
    v["picture"] = {{"file", p.file},         {"scale", {p.scaleX, p.scaleY}},  {"offset", {p.offsetX, p.offsetY}},
                    {"angle", p.angle},       {"skew", p.skew},                 {"color", p.paint.color},
                    {"shade", p.paint.shade}, {"imageKind", p.imageKind},       {"greeked", p.greeked},
                    {"suppressPrint", p.suppressPrint}, {"clipToBox", p.clipToBox}};
    // Status, contrast and negative are written only when they differ from what ReadItem assumes
    // for a missing key: 0, an empty curve and false. Changing one of those defaults there would
    // change the meaning of files that leave the key out.
    if (p.status != 0) v["picture"]["status"] = p.status;
    if (!p.contrast.empty()) v["picture"]["contrast"] = p.contrast;
    if (p.negative) v["picture"]["negative"] = true;
  }
  if (item.kind == ItemKind::Text) {
    const TextFrame& t = item.text;
    v["text"] = {{"story", t.story},
                 {"insets", {t.insets[0], t.insets[1], t.insets[2], t.insets[3]}},
                 {"valign", t.valign},
                 {"angle", t.angle},
                 {"skew", t.skew},
                 {"columns", t.columns},
                 {"gutter", t.gutter},
                 {"flags", t.textFlags},
                 {"valignMax", t.valignMax},
                 {"firstBaseline", t.firstBaseline}};
  }
  json slugs = json::object();
  if (!item.slugs.empty()) slugs["main"] = WriteSlugs(item.slugs);
  if (!item.slugs2.empty()) slugs["second"] = WriteSlugs(item.slugs2);
  if (!item.itemSlugs.empty()) slugs["item"] = WriteSlugs(item.itemSlugs);
  if (!item.pictureSlugs.empty()) slugs["picture"] = WriteSlugs(item.pictureSlugs);
  // The four lists are gathered first so that an item without data blocks gets no "slugs" key at
  // all.
  if (!slugs.empty()) v["slugs"] = slugs;
  return v;
}

// Every field is optional and has its default here; an empty object gives a rule that is off, with
// weight 1, full shade and black. The caller passes the story's name for messages.
ParaRule ReadParaRule(const json& v, const std::string& where) {
  ParaRule r;
  if (!v.is_object()) Fail(where, "a paragraph rule is an object");
  r.on = Boolean(v, "on", false, where);
  r.positionFlag = Boolean(v, "positionFlag", false, where);
  r.left = Number(v, "left", 0, where, -1000, 1000);
  r.right = Number(v, "right", 0, where, -1000, 1000);
  r.weight = Number(v, "weight", 1, where, 0, 864);
  r.position = Number(v, "position", 0, where, -1000, 1000);
  r.shade = Number(v, "shade", 1, where, 0, 1);
  r.style = SInt16(Integer(v, "style", 0, where, 0, 32767));
  r.color = SInt16(Integer(v, "color", kColorBlack, where, -1, 32767));
  return r;
}

json WriteParaRule(const ParaRule& r) {
  return {{"on", r.on},         {"positionFlag", r.positionFlag}, {"left", r.left},
          {"right", r.right},   {"weight", r.weight},             {"position", r.position},
          {"shade", r.shade},   {"style", r.style},               {"color", r.color}};
}

ParaFormat ReadParaFormat(const json& v, const std::string& where) {
  ParaFormat f;
  f.autoLeading = Boolean(v, "autoLeading", true, where);
  f.leading = Number(v, "leading", 0, where, 0, 1080);
  f.leftIndent = Number(v, "leftIndent", 0, where, -1000, 1000);
  f.firstIndent = Number(v, "firstIndent", 0, where, -1000, 1000);
  f.rightIndent = Number(v, "rightIndent", 0, where, -1000, 1000);
  f.spaceBefore = Number(v, "spaceBefore", 0, where, 0, 1000);
  f.spaceAfter = Number(v, "spaceAfter", 0, where, 0, 1000);
  f.dropCapLines = SInt32(Integer(v, "dropCapLines", 0, where, 0, 16));
  f.dropCapChars = SInt32(Integer(v, "dropCapChars", 0, where, 0, 127));
  // A missing rule keeps the state that ParaFormat starts with, and ReadParaRule is not called.
  // WriteParaFormat always writes both rules.
  if (const json* r = Member(v, "above")) f.above = ReadParaRule(*r, where);
  if (const json* r = Member(v, "below")) f.below = ReadParaRule(*r, where);
  return f;
}

json WriteParaFormat(const ParaFormat& f) {
  return {{"autoLeading", f.autoLeading},   {"leading", f.leading},         {"leftIndent", f.leftIndent},
          {"firstIndent", f.firstIndent},   {"rightIndent", f.rightIndent}, {"spaceBefore", f.spaceBefore},
          {"spaceAfter", f.spaceAfter},     {"dropCapLines", f.dropCapLines}, {"dropCapChars", f.dropCapChars},
          {"above", WriteParaRule(f.above)}, {"below", WriteParaRule(f.below)}};
}

// Text comes first because the default run and the selection limits depend on its length in UTF-16
// units. Ids of boxes and anchored items are taken as numbers only; they are not looked up here.
Story ReadStory(const json& v) {
  if (!v.is_object()) throw DocumentError("a story is an object");
  Story s;
  s.id = SInt32(Integer(v, "id", 0, "story", 1, 0x3FFFFFFF));
  const std::string where = "story " + std::to_string(s.id);
  const std::string text = String(v, "text", "", where);
  if (!macroman::UTF8ToUTF16(text, &s.text, kMaxTextUnits)) Fail(where, "text is not UTF-8 or too long");
  for (const json& r : Array(v, "runs", where)) {
    if (!r.is_object()) Fail(where, "a run is an object");
    StyleRun run;
    run.length = SInt32(Integer(r, "length", 0, where, 0, SInt64(kMaxTextUnits)));
    // The font falls back to the name a new StyleRun already carries, so that default lives with
    // the type and not in this reader.
    run.font = String(r, "font", run.font, where);
    run.size = Number(r, "size", 12, where, 0.1, 1000);
    run.paint = Paint{SInt16(Integer(r, "color", kColorBlack, where, -1, 32767)), Number(r, "shade", 1, where, 0, 1)};
    run.face = UInt16(Integer(r, "face", 0, where, 0, 0xFFFF));
    run.scale = Number(r, "scale", 1, where, 0.25, 4);
    run.scaleVertical = Boolean(r, "scaleVertical", false, where);
    run.kern = Number(r, "kern", 0, where, -500, 500);
    run.track = Number(r, "track", 0, where, -500, 500);
    run.baseline = Number(r, "baseline", 0, where, -1000, 1000);
    s.runs.push_back(run);
  }
  // A story without runs takes one default run over its whole text.
  if (s.runs.empty() && !s.text.empty()) s.runs.push_back(StyleRun{SInt32(s.text.size())});
  for (const json& b : Array(v, "boxes", where)) {
    if (!b.is_number_integer()) Fail(where, "boxes are item ids");
    s.boxes.push_back(SInt32(std::clamp<SInt64>(b.get<SInt64>(), -1, 0x7FFFFFFF)));
  }
  for (const json& a : Array(v, "anchors", where)) {
    if (!a.is_object()) Fail(where, "an anchor is an object");
    Anchor anchor;
    anchor.at = SInt32(Integer(a, "at", 0, where, 0, SInt64(kMaxTextUnits)));
    anchor.item = SInt32(Integer(a, "item", 0, where, 1, 0x7FFFFFFF));
    anchor.box = SInt32(Integer(a, "box", 0, where, 0, 0x7FFFFFFF));
    s.anchors.push_back(anchor);
  }
  if (const json* formats = Member(v, "paragraphs")) {
    if (!formats->is_array()) Fail(where, "paragraphs is an array");
    for (const json& f : *formats) {
      if (!f.is_object()) Fail(where, "a paragraph format is an object");
      const SInt32 index = SInt32(Integer(f, "index", 0, where, 0, SInt64(kMaxTextUnits)));
      // Formats are keyed by index, so the list may come in any order and skip indexes. If two
      // entries share an index, the later one replaces the earlier.
      s.paragraphs[index] = ReadParaFormat(f, where);
    }
  }
  const auto sel = Numbers(v, "selection", 2, {0, 0}, where);
  // Both ends are pinned to the text and the end is never before the start. With 10 units of text,
  // [8, 3] becomes 8 to 8 and [20, 5] becomes 10 to 10. The start must be settled first, since it
  // is the lower limit for the end.
  s.selStart = SInt32(std::clamp<double>(sel[0], 0, double(s.text.size())));
  s.selEnd = SInt32(std::clamp<double>(sel[1], s.selStart, double(s.text.size())));
  return s;
}

json WriteStory(const Story& s) {
  std::string text;
  // Text that cannot be converted stops the save. WriteDocument formats everything before it opens
  // a file, so the file on disk is untouched by this failure.
  if (!macroman::UTF16ToUTF8(s.text, &text)) throw DocumentError("story " + std::to_string(s.id) + ": bad text");
  json runs = json::array();
  for (const StyleRun& r : s.runs)
    runs.push_back({{"length", r.length}, {"font", r.font}, {"size", r.size}, {"color", r.paint.color},
                    {"shade", r.paint.shade}, {"face", r.face}, {"scale", r.scale},
                    {"scaleVertical", r.scaleVertical}, {"kern", r.kern}, {"track", r.track},
                    {"baseline", r.baseline}});
  json out = {{"id", s.id}, {"text", text}, {"runs", runs}, {"boxes", s.boxes}, {"selection", {s.selStart, s.selEnd}}};
  if (!s.paragraphs.empty()) {
    json formats = json::array();
    for (const auto& [index, format] : s.paragraphs) {
      json f = WriteParaFormat(format);
      // The index is the map's key and not part of ParaFormat, so it is added to the object here
      // for ReadStory to find.
      f["index"] = index;
      formats.push_back(f);
    }
    out["paragraphs"] = formats;
  }
  if (!s.anchors.empty()) {
    json anchors = json::array();
    for (const Anchor& a : s.anchors) {
      json anchor = {{"at", a.at}, {"item", a.item}};
      // Zero is what ReadStory assumes when the key is missing, so it is left out.
      if (a.box != 0) anchor["box"] = a.box;
      anchors.push_back(anchor);
    }
    out["anchors"] = anchors;
  }
  return out;
}

}  // namespace

// Builds the Document from text alone and touches no disk; path is only recorded. Any failure
// throws, so a caller never receives a half-filled document.
Document ParseDocument(const std::string& text, const std::string& path) {
  json root;
  try {
    // A number too large for a double, such as 1e999, is already refused by the parser and is
    // reported here as well.
    root = json::parse(text);
  } catch (const json::exception& e) {
    throw DocumentError(std::string("not a JSON document: ") + e.what());
  }
  if (!root.is_object()) throw DocumentError("a document is a JSON object");
  const std::string where = "document";
  // Format and version are tested before anything else is read, so a foreign file gets a plain
  // message and not a complaint about some field. A missing version counts as 0 and is refused.
  if (String(root, "format", "", where) != kFormat) throw DocumentError("not a zpagora document");
  if (Integer(root, "version", 0, where, 0, 1000) != kVersion) throw DocumentError("unknown document version");

  Document doc;
  // Relative picture names are resolved from this path's folder when the document is later saved
  // somewhere else; see RelinkedPictures.
  doc.file.path = path;
  doc.name = String(root, "name", "Untitled", where);
  const json& page = Object(root, "page", where);
  // The upper limit for both sides works out to 34,560.
  doc.pageWidth = Number(page, "width", 612, where, 1, 48 * 72 * 10);
  doc.pageHeight = Number(page, "height", 792, where, 1, 48 * 72 * 10);
  doc.doubleSided = Boolean(page, "doubleSided", false, where);

  if (const json* c = Member(root, "colours")) {
    if (!c->is_array()) throw DocumentError("colours are a list");
    // Cleared only when the file has a colour list: without the key the document keeps the colours
    // it was built with, while an empty list leaves it with none. Masters below follow the same
    // rule. Spreads are cleared in either case.
    doc.colours.clear();
    for (const json& e : *c) {
      if (!e.is_object()) throw DocumentError("a colour is an object");
      Colour col;
      col.id = SInt16(Integer(e, "id", 0, "colour", 0, 32767));
      col.name = String(e, "name", "", "colour");
      const auto rgb = Numbers(e, "rgb", 3, {0, 0, 0}, "colour " + col.name);
      const auto cmyk = Numbers(e, "cmyk", 4, {0, 0, 0, 0}, "colour " + col.name);
      // Components outside 16 bits are pinned instead of refused: 70000 becomes 65535 and -1
      // becomes 0. The cast alone would wrap 70000 to 4464.
      for (int i = 0; i < 3; ++i) col.rgb[i] = UInt16(std::clamp(rgb[size_t(i)], 0.0, 65535.0));
      for (int i = 0; i < 4; ++i) col.cmyk[i] = UInt16(std::clamp(cmyk[size_t(i)], 0.0, 65535.0));
      col.spot = Boolean(e, "spot", false, "colour " + col.name);
      // The range check comes before the cast, so no number outside 0 to 4 is turned into a
      // ColourModel.
      col.model = ColourModel(Integer(e, "model", 0, "colour " + col.name, 0, 4));
      const auto components = Numbers(e, "components", 4, {0, 0, 0, 0}, "colour " + col.name);
      for (int i = 0; i < 4; ++i) col.components[i] = UInt16(std::clamp(components[size_t(i)], 0.0, 65535.0));
      col.inkKind = SInt16(Integer(e, "inkKind", 1, "colour " + col.name, 1, 2));
      doc.colours.push_back(col);
    }
  }
  if (Member(root, "masters")) {
    doc.masters.clear();
    for (const json& s : Array(root, "masters", where)) doc.masters.push_back(ReadSpread(s, "master spread"));
  }
  doc.spreads.clear();
  for (const json& s : Array(root, "spreads", where)) doc.spreads.push_back(ReadSpread(s, "spread"));
  for (const json& i : Array(root, "items", where)) {
    Item item = ReadItem(i);
    // Copied out because item is moved away in the next statement, while the id is still needed as
    // the key and in the message.
    const SInt32 id = item.id;
    if (!doc.items.emplace(id, std::move(item)).second)
      throw DocumentError("item id " + std::to_string(id) + " appears twice");
  }
  for (const json& s : Array(root, "stories", where)) doc.stories.push_back(ReadStory(s));
  for (const json& id : Array(root, "selection", where)) {
    if (!id.is_number_integer()) throw DocumentError("the selection lists item ids");
    doc.selection.push_back(SInt32(std::clamp<SInt64>(id.get<SInt64>(), -1, 0x7FFFFFFF)));
  }
  const json& view = Object(root, "view", where);
  doc.view.scale = Number(view, "scale", 1, where, 0.1, 8);
  doc.view.scrollH = SInt16(Integer(view, "scrollH", 0, where, -32768, 32767));
  doc.view.scrollV = SInt32(Integer(view, "scrollV", 0, where, -0x7FFFFFFF, 0x7FFFFFFF));
  doc.view.showMaster = Boolean(view, "showMaster", false, where);
  doc.view.currentPage = SInt16(Integer(view, "page", 1, where, 1, 32767));
  doc.view.currentSpread = SInt16(Integer(view, "spread", 1, where, 1, 32767));
  doc.view.rulers = Boolean(view, "rulers", true, where);
  doc.view.spreadRulers = Boolean(view, "spreadRulers", false, where);
  doc.isLibrary = Boolean(root, "library", false, where);
  doc.locked = Boolean(root, "locked", false, where);
  if (const json* sl = Member(root, "slugs")) doc.slugs = ReadSlugs(*sl, where);
  // Must stay after all the lists are filled. The readers above look at one value at a time and do
  // not follow ids from spreads, groups, stories or the selection to the items they name.
  doc.Validate();
  // Set last, giving the same state WriteDocument leaves after a successful save.
  doc.dirty = 0;
  doc.isNew = false;
  return doc;
}

Document ReadDocument(const std::string& path) {
  // Binary mode keeps the size found by seeking equal to the number of bytes read; translated line
  // ends would break that.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DocumentError("cannot open " + path);
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // tellg gives -1 on failure, so the sign is tested before the cast to an unsigned size. The
  // limit is applied before the buffer is allocated.
  if (size < 0 || size_t(size) > kMaxDocumentFileSize) throw DocumentError(path + ": file too large");
  in.seekg(0);
  std::string text(size_t(size), '\0');
  // read fails when fewer than size bytes arrive, so a file that shrinks in between is an error
  // and not a text padded with zero bytes.
  if (!in.read(text.data(), size)) throw DocumentError("cannot read " + path);
  return ParseDocument(text, path);
}

// Leaves the document unchanged and returns the full text, so a failure in any writer happens
// before a file is involved.
std::string FormatDocument(const Document& doc) {
  json root;
  root["format"] = kFormat;
  root["version"] = kVersion;
  root["name"] = doc.name;
  root["page"] = {{"width", doc.pageWidth}, {"height", doc.pageHeight}, {"doubleSided", doc.doubleSided}};
  json colours = json::array();
  for (const Colour& c : doc.colours) {
    json e = {{"id", c.id},
              {"name", c.name},
              {"rgb", {c.rgb[0], c.rgb[1], c.rgb[2]}},
              {"cmyk", {c.cmyk[0], c.cmyk[1], c.cmyk[2], c.cmyk[3]}},
              {"spot", c.spot}};
    // Written only where they differ from what a file without them means.
    if (c.model != ColourModel::RGB) e["model"] = int(c.model);
    // Four zeros are what ParseDocument assumes for a missing list, so the list is written whole
    // as soon as one component is not zero.
    if (c.components[0] != 0 || c.components[1] != 0 || c.components[2] != 0 || c.components[3] != 0)
      e["components"] = {c.components[0], c.components[1], c.components[2], c.components[3]};
    if (c.inkKind != 1) e["inkKind"] = c.inkKind;
    colours.push_back(e);
  }
  root["colours"] = colours;
  json masters = json::array(), spreads = json::array(), items = json::array(), stories = json::array();
  for (const Spread& s : doc.masters) masters.push_back(WriteSpread(s));
  for (const Spread& s : doc.spreads) spreads.push_back(WriteSpread(s));
  for (const auto& entry : doc.items) items.push_back(WriteItem(entry.second));
  for (const Story& s : doc.stories) stories.push_back(WriteStory(s));
  root["masters"] = masters;
  root["spreads"] = spreads;
  root["items"] = items;
  root["stories"] = stories;
  root["selection"] = doc.selection;
  const View& v = doc.view;
  root["view"] = {{"scale", v.scale},   {"scrollH", v.scrollH},       {"scrollV", v.scrollV},
                  {"showMaster", v.showMaster}, {"page", v.currentPage}, {"spread", v.currentSpread},
                  {"rulers", v.rulers}, {"spreadRulers", v.spreadRulers}};
  root["library"] = doc.isLibrary;
  root["locked"] = doc.locked;
  if (!doc.slugs.empty()) root["slugs"] = WriteSlugs(doc.slugs);
  // The library's default object type sorts its keys, so the order of the assignments above does
  // not affect the text. dump throws when a string is not valid UTF-8, so names and fonts must be
  // UTF-8 by this point.
  return root.dump(2) + "\n";
}

namespace {

namespace fs = std::filesystem;

// A folder as the system reaches it: absolute, with its symbolic links
// resolved as far as it exists, so that ".." from it goes where the system
// goes.
fs::path PhysicalFolder(const fs::path& folder) {
  // The overloads that take an error code are used so that a folder that cannot be resolved does
  // not stop a save; the path tidied as text serves instead. If /a/link points to /b/c, then
  // /a/link/.. resolves to /b, where tidying the text alone would give /a.
  std::error_code ec;
  const fs::path absolute = fs::absolute(folder.empty() ? fs::path(".") : folder, ec);
  if (ec) return folder.lexically_normal();
  const fs::path real = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : real;
}

// The folder a document's relative picture names start from: the
// document's own, or the working folder for a document never saved.
fs::path DocumentFolder(const std::string& documentPath) { return fs::path(documentPath).parent_path(); }

// New names of the pictures whose relative names would no longer find their
// files once the document lives at `path`, by item: the file's path
// relative to the new folder, or its absolute path where there is none.
// Absolute names stay as they are, and so does every name when the folder
// does not change.
std::map<SInt32, std::string> RelinkedPictures(const Document& doc, const std::string& path) {
  std::map<SInt32, std::string> names;
  // The old folder comes from doc.file.path, so this must run before WriteDocument stores the new
  // path there.
  const fs::path from = PhysicalFolder(DocumentFolder(doc.file.path));
  const fs::path to = PhysicalFolder(DocumentFolder(path));
  if (from == to) return names;
  for (const auto& [id, item] : doc.items) {
    const std::string& name = item.picture.file;
    // Items without a picture file have nothing to relink, and a name that starts with a slash is
    // found from any folder.
    if (name.empty() || name[0] == '/') continue;
    // The picture's folder resolved, its own name kept: a picture that is
    // a link stays that link.
    const fs::path file = from / fs::path(name);
    const fs::path physical = file.has_filename() ? PhysicalFolder(file.parent_path()) / file.filename()
                                                  : PhysicalFolder(file);
    // Saving from /a to /a/new turns "img/x.tif" into /a/img/x.tif and then into "../img/x.tif".
    // Both sides must be resolved folders, because each ".." is counted on the text of the paths.
    const fs::path relative = physical.lexically_relative(to);
    names[id] = relative.empty() ? physical.string() : relative.string();
  }
  return names;
}

}  // namespace

// On success the document has its new path, its relinked pictures and cleared change marks. On any
// exception it is left as it was, since those assignments come after the rename.
void WriteDocument(Document& doc, const std::string& path) {
  // Relative picture names follow the document to its new folder: the copy
  // written carries them, and so does the document once it is written.
  const std::map<SInt32, std::string> relinked = RelinkedPictures(doc, path);
  std::string text;
  if (relinked.empty()) {
    text = FormatDocument(doc);
  } else {
    // The new names go into a copy, because the save can still fail and the document must then
    // keep names that fit its old folder. When nothing needs relinking, the copy is avoided.
    Document moved = doc;
    for (const auto& [id, name] : relinked) moved.items.at(id).picture.file = name;
    text = FormatDocument(moved);
  }
  // Write beside the target and rename, so a failed write leaves the old
  // file whole.
  const std::string temp = path + ".tmp";
  {
    // The inner block closes the stream before the rename. Opening with trunc discards whatever an
    // earlier temporary file of the same name held.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw DocumentError("cannot write " + path);
    out.write(text.data(), std::streamsize(text.size()));
    // Flushing pushes the buffered bytes out now, so that a full disk shows in the stream's state
    // before the old file is replaced.
    out.flush();
    if (!out) {
      std::remove(temp.c_str());
      throw DocumentError("cannot write " + path);
    }
  }
  // The temporary file lies in the target's own folder, which keeps both names on one file system
  // as rename requires. On POSIX systems an existing target is replaced in one step.
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    throw DocumentError("cannot write " + path);
  }
  // The ids were taken from doc.items at the start of this call, so at finds each of them.
  for (const auto& [id, name] : relinked) doc.items.at(id).picture.file = name;
  doc.file.path = path;
  doc.dirty = 0;
  doc.isNew = false;
}

}  // namespace hostapp
