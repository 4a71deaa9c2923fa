// The FreeType layer of QuickDraw text: font families mapped onto Debian's
// DejaVu faces, metrics, advances, and runs rendered to coverage images.
//
// Faces are looked up at their fixed Debian paths first and through
// fontconfig otherwise.  A face is opened once and kept for the process.
// Rendered glyphs are cached by face, pixel size, anti-aliasing and synthetic
// italic, so drawing the same text again does not go through FreeType.

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "toolbox/MacRoman.h"
#include "toolbox/QDText.h"
#include "toolbox/testing.h"

namespace qdfont {
namespace {

enum FaceFile { kSans, kSansBold, kSerif, kSerifBold, kMono, kMonoBold, kFaceFileCount };

struct FaceFileInfo {
  const char* path;    // fixed Debian path
  const char* family;  // fontconfig family
  const char* style;   // fontconfig style
};

const FaceFileInfo kFaceFiles[kFaceFileCount] = {
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans", "Book"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "DejaVu Sans", "Bold"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", "DejaVu Serif", "Book"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf", "DejaVu Serif", "Bold"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "DejaVu Sans Mono", "Book"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf", "DejaVu Sans Mono", "Bold"},
};

struct Family {
  SInt16 number;
  const char* name;
  FaceFile regular;
  FaceFile boldFace;
};

// The system font is a bold sans face whatever its style; the application
// font (1) is an alias of DejaVu Sans and has no name of its own.
const Family kFamilies[] = {
    {systemFont, "DejaVu Sans Bold", kSansBold, kSansBold},
    {kFontIDSerif, "DejaVu Serif", kSerif, kSerifBold},
    {kFontIDSans, "DejaVu Sans", kSans, kSansBold},
    {kFontIDMono, "DejaVu Sans Mono", kMono, kMonoBold},
};

const Family& FamilyOf(SInt16 font) {
  if (font == applFont) font = kFontIDSans;
  for (const Family& f : kFamilies)
    if (f.number == font) return f;
  return kFamilies[2];  // unknown numbers draw with the application font
}

std::string FindWithFontconfig(const FaceFileInfo& info) {
  std::string found;
  if (!FcInit()) return found;
  FcPattern* pat = FcPatternCreate();
  if (!pat) return found;
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(info.family));
  FcPatternAddString(pat, FC_STYLE, reinterpret_cast<const FcChar8*>(info.style));
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  if (match) {
    FcChar8* family = nullptr;
    FcChar8* file = nullptr;
    // Only accept the family asked for: a substitute would change metrics.
    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
        FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        std::string(reinterpret_cast<const char*>(family)) == info.family)
      found = reinterpret_cast<const char*>(file);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pat);
  return found;
}

// A glyph rendered at one size: coverage bytes and placement.
struct Glyph {
  SInt32 left = 0;   // from the pen to the bitmap's left column
  SInt32 top = 0;    // from the baseline to the bitmap's top row (negative: above)
  SInt32 width = 0;
  SInt32 height = 0;
  std::vector<UInt8> coverage;
};

class FontLibrary {
 public:
  static FontLibrary& Get() {
    static FontLibrary lib;
    return lib;
  }

  FT_Face Face(FaceFile which) {
    if (!mLibrary) return nullptr;
    if (!mTried[which]) {
      mTried[which] = true;
      std::string path = kFaceFiles[which].path;
      FT_Face face = nullptr;
      if (FT_New_Face(mLibrary, path.c_str(), 0, &face) != 0) {
        face = nullptr;
        path = FindWithFontconfig(kFaceFiles[which]);
        if (!path.empty() && FT_New_Face(mLibrary, path.c_str(), 0, &face) != 0) face = nullptr;
      }
      if (face && !FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        face = nullptr;
      }
      mFaces[which] = face;
    }
    return mFaces[which];
  }

  // Advance of a glyph in whole pixels: the unhinted advance rounded, so
  // widths do not depend on the hinting engine.
  SInt32 Advance(FaceFile which, SInt16 px, FT_UInt glyph) {
    const auto key = std::make_tuple(int(which), px, glyph);
    auto it = mAdvances.find(key);
    if (it != mAdvances.end()) return it->second;
    SInt32 adv = 0;
    FT_Face face = Face(which);
    if (face && SetSize(face, px, false) &&
        FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0)
      adv = static_cast<SInt32>((face->glyph->linearHoriAdvance + 0x8000) >> 16);
    mAdvances.emplace(key, adv);
    return adv;
  }

  const Glyph& Render(FaceFile which, SInt16 px, FT_UInt glyph, bool antialias, bool oblique) {
    const auto key = std::make_tuple(int(which), px, glyph, antialias, oblique);
    auto it = mGlyphs.find(key);
    if (it != mGlyphs.end()) return it->second;
    Glyph g;
    FT_Face face = Face(which);
    if (face && SetSize(face, px, oblique)) {
      const FT_Int32 flags = FT_LOAD_NO_BITMAP | (antialias ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
      if (FT_Load_Glyph(face, glyph, flags) == 0 &&
          FT_Render_Glyph(face->glyph, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0) {
        const FT_Bitmap& bm = face->glyph->bitmap;
        g.left = face->glyph->bitmap_left;
        g.top = -face->glyph->bitmap_top;
        g.width = static_cast<SInt32>(bm.width);
        g.height = static_cast<SInt32>(bm.rows);
        g.coverage.assign(size_t(g.width) * size_t(g.height), 0);
        for (SInt32 y = 0; y < g.height; ++y) {
          const unsigned char* row = bm.buffer + ptrdiff_t(y) * bm.pitch;
          for (SInt32 x = 0; x < g.width; ++x) {
            UInt8 v;
            if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
              v = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            else
              v = row[x];
            g.coverage[size_t(y) * size_t(g.width) + size_t(x)] = v;
          }
        }
      }
    }
    return mGlyphs.emplace(key, std::move(g)).first->second;
  }

 private:
  FontLibrary() {
    if (FT_Init_FreeType(&mLibrary) != 0) mLibrary = nullptr;
  }
  ~FontLibrary() {
    for (FT_Face f : mFaces)
      if (f) FT_Done_Face(f);
    if (mLibrary) FT_Done_FreeType(mLibrary);
  }

  static bool SetSize(FT_Face face, SInt16 px, bool oblique) {
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(px)) != 0) return false;
    // Synthetic italic: shear by 0.2 to the right above the baseline.
    FT_Matrix shear = {0x10000, oblique ? 0x3333 : 0, 0, 0x10000};
    FT_Set_Transform(face, &shear, nullptr);
    return true;
  }

  FT_Library mLibrary = nullptr;
  FT_Face mFaces[kFaceFileCount] = {};
  bool mTried[kFaceFileCount] = {};
  std::map<std::tuple<int, SInt16, FT_UInt>, SInt32> mAdvances;
  std::map<std::tuple<int, SInt16, FT_UInt, bool, bool>, Glyph> mGlyphs;
};

struct Resolved {
  FaceFile file;
  SInt16 px;
  bool smear;    // bold asked of a face that is bold already: smeared one pixel
  bool oblique;  // italic: sheared outline
  SInt32 extra;  // extra width per character from the face bits
};

Resolved Resolve(const TextStyle& style) {
  const Family& fam = FamilyOf(style.font);
  Resolved r;
  const bool wantBold = (style.face & bold) != 0;
  r.file = wantBold ? fam.boldFace : fam.regular;
  r.smear = wantBold && fam.boldFace == fam.regular;
  r.oblique = (style.face & italic) != 0;
  r.px = EffectiveSize(style.size);
  r.extra = (r.smear ? 1 : 0) + ((style.face & outline) ? 1 : 0) + ((style.face & shadow) ? 2 : 0) +
            ((style.face & extend) ? 1 : 0) - ((style.face & condense) ? 1 : 0);
  return r;
}

FT_UInt GlyphIndex(FT_Face face, unsigned char c) {
  return FT_Get_Char_Index(face, macroman::ToUnicode(c));
}

SInt32 CeilDiv(SInt64 a, SInt64 b) { return static_cast<SInt32>(a >= 0 ? (a + b - 1) / b : -((-a) / b)); }

// Fixed-point helpers that saturate instead of overflowing.
Fixed AddFixed(Fixed a, Fixed b) {
  const SInt64 s = SInt64(a) + SInt64(b);
  if (s > SInt64(positiveInfinity)) return positiveInfinity;
  if (s < -SInt64(positiveInfinity)) return -positiveInfinity;
  return static_cast<Fixed>(s);
}


}  // namespace

SInt16 EffectiveSize(SInt16 size) {
  if (size <= 0) return kDefaultTextSize;
  return size > kMaxTextSize ? SInt16(kMaxTextSize) : size;
}

bool FontsAvailable() { return FontLibrary::Get().Face(kSans) != nullptr; }

namespace {
// The font number whose metrics answer no height (tbtest::SetFontWithoutHeight);
// kNoFlatFont when none.
constexpr SInt32 kNoFlatFont = -0x10000;
SInt32 gFlatFont = kNoFlatFont;
}  // namespace

FontInfo Metrics(const TextStyle& style) {
  FontInfo info = {0, 0, 0, 0};
  const Resolved r = Resolve(style);
  if (SInt32(style.font) == gFlatFont) {
    // A damaged font: no ascent, descent or leading, its glyphs as wide as
    // those of the face it draws with.
    FT_Face face = FontLibrary::Get().Face(r.file);
    if (face && face->units_per_EM != 0)
      info.widMax = static_cast<SInt16>(std::max<SInt32>(
          0, CeilDiv(SInt64(face->max_advance_width) * r.px, face->units_per_EM) + r.extra));
    return info;
  }
  FT_Face face = FontLibrary::Get().Face(r.file);
  if (!face || face->units_per_EM == 0) return info;
  const SInt64 upem = face->units_per_EM;
  const SInt32 ascent = CeilDiv(SInt64(face->ascender) * r.px, upem);
  const SInt32 descent = CeilDiv(-SInt64(face->descender) * r.px, upem);
  const SInt32 height = CeilDiv(SInt64(face->height) * r.px, upem);
  const SInt32 widMax = CeilDiv(SInt64(face->max_advance_width) * r.px, upem) + r.extra;
  info.ascent = static_cast<SInt16>(ascent);
  info.descent = static_cast<SInt16>(descent);
  info.leading = static_cast<SInt16>(std::max<SInt32>(0, height - ascent - descent));
  info.widMax = static_cast<SInt16>(std::max<SInt32>(0, widMax));
  return info;
}

Fixed CharAdvance(const TextStyle& style, unsigned char c) {
  const Resolved r = Resolve(style);
  FontLibrary& lib = FontLibrary::Get();
  FT_Face face = lib.Face(r.file);
  if (!face) return 0;
  const SInt32 adv = lib.Advance(r.file, r.px, GlyphIndex(face, c)) + r.extra;
  return static_cast<Fixed>(std::max<SInt32>(0, adv) * SInt32(fixed1));
}

namespace {

// Pen advance after character c: its width plus the space or character extra.
Fixed StepAfter(const TextStyle& style, unsigned char c) {
  Fixed step = CharAdvance(style, c);
  if (c == ' ')
    step = AddFixed(step, style.spExtra);
  else
    step = AddFixed(step, Fixed(SInt32(style.chExtra) * 16));  // 4.12 to 16.16
  return step;
}

}  // namespace

SInt64 RunWidth(const TextStyle& style, const unsigned char* text, size_t count) {
  SInt64 pen = 0;
  if (!text) return 0;
  for (size_t i = 0; i < count; ++i) pen += StepAfter(style, text[i]);
  return pen;
}

SInt64 RenderRun(const TextStyle& style, const unsigned char* text, size_t count, bool antialias,
                const Rect* limit, RunImage* out) {
  *out = RunImage();
  if (!text) return 0;
  const Resolved r = Resolve(style);
  FontLibrary& lib = FontLibrary::Get();
  FT_Face face = lib.Face(r.file);

  // Place every glyph and find the union of their boxes.
  struct Placed {
    const Glyph* glyph;
    SInt64 x;
  };
  std::vector<Placed> placed;
  placed.reserve(count);
  // Glyph positions in 64 bits: a long run may pass far beyond the 16-bit
  // plane; glyphs out there are simply outside the limit.
  SInt64 pen = 0;
  SInt64 minX = 0, minY = 0, maxX = 0, maxY = 0;
  bool any = false;
  for (size_t i = 0; i < count; ++i) {
    const SInt64 x = (pen + 0x8000) >> 16;
    if (face) {
      const Glyph& g = lib.Render(r.file, r.px, GlyphIndex(face, text[i]), antialias, r.oblique);
      if (g.width > 0 && g.height > 0) {
        const SInt64 gx0 = x + g.left, gy0 = g.top;
        const SInt64 gx1 = gx0 + g.width, gy1 = gy0 + g.height;
        if (!any) {
          minX = gx0, minY = gy0, maxX = gx1, maxY = gy1;
          any = true;
        } else {
          minX = std::min(minX, gx0), minY = std::min(minY, gy0);
          maxX = std::max(maxX, gx1), maxY = std::max(maxY, gy1);
        }
        placed.push_back({&g, x});
      }
    }
    pen += StepAfter(style, text[i]);
  }
  const SInt64 advance = (pen + 0x8000) >> 16;
  const bool underlined = (style.face & underline) != 0 && advance > 0 && face;
  if (underlined) {
    const SInt64 ux0 = 0, ux1 = advance, uy0 = 1, uy1 = 2;
    if (!any) {
      minX = ux0, minY = uy0, maxX = ux1, maxY = uy1;
      any = true;
    } else {
      minX = std::min(minX, ux0), minY = std::min(minY, uy0);
      maxX = std::max(maxX, ux1), maxY = std::max(maxY, uy1);
    }
  }
  if (!any) return pen;

  // Room for the face effects that grow the glyphs.
  const SInt32 grow = (style.face & shadow) ? 2 : ((style.face & outline) || r.smear) ? 1 : 0;
  minX -= grow, minY -= grow, maxX += grow, maxY += grow;

  // Work on the visible part only, with a margin so effects at its edge see
  // their neighbours.
  SInt64 x0 = minX, y0 = minY, x1 = maxX, y1 = maxY;
  if (limit) {
    x0 = std::max<SInt64>(x0, SInt64(limit->left) - 3);
    y0 = std::max<SInt64>(y0, SInt64(limit->top) - 3);
    x1 = std::min<SInt64>(x1, SInt64(limit->right) + 3);
    y1 = std::min<SInt64>(y1, SInt64(limit->bottom) + 3);
  }
  if (x0 >= x1 || y0 >= y1) return pen;
  const SInt32 w = static_cast<SInt32>(x1 - x0), h = static_cast<SInt32>(y1 - y0);
  std::vector<UInt8> cov(size_t(w) * size_t(h), 0);
  auto at = [&](SInt32 x, SInt32 y) -> UInt8& { return cov[size_t(y) * size_t(w) + size_t(x)]; };

  for (const Placed& p : placed) {
    const Glyph& g = *p.glyph;
    const SInt64 gx0 = SInt64(p.x) + g.left, gy0 = g.top;
    const SInt64 sx0 = std::max(gx0, x0), sx1 = std::min(gx0 + g.width, x1);
    const SInt64 sy0 = std::max(gy0, y0), sy1 = std::min(gy0 + g.height, y1);
    for (SInt64 y = sy0; y < sy1; ++y)
      for (SInt64 x = sx0; x < sx1; ++x) {
        const UInt8 v = g.coverage[size_t(y - gy0) * size_t(g.width) + size_t(x - gx0)];
        UInt8& d = at(SInt32(x - x0), SInt32(y - y0));
        d = std::max(d, v);
      }
  }
  if (r.smear) {
    // Classic bold: each pixel also darkens its right neighbour.
    for (SInt32 y = 0; y < h; ++y)
      for (SInt32 x = w - 1; x > 0; --x) at(x, y) = std::max(at(x, y), at(x - 1, y));
  }
  if (underlined) {
    for (SInt64 y = 1; y < 2; ++y)
      if (y >= y0 && y < y1)
        for (SInt64 x = std::max<SInt64>(0, x0); x < std::min<SInt64>(advance, x1); ++x)
          at(SInt32(x - x0), SInt32(y - y0)) = 255;
  }
  if (style.face & (outline | shadow)) {
    // Outline: the ring of pixels around the glyph; shadow widens the ring
    // by one more pixel to the right and down.  The glyph's own pixels are
    // cleared.
    std::vector<UInt8> ring(cov.size(), 0);
    const bool sh = (style.face & shadow) != 0;
    for (SInt32 y = 0; y < h; ++y)
      for (SInt32 x = 0; x < w; ++x) {
        UInt8 m = 0;
        const SInt32 reach = sh ? 2 : 1;
        for (SInt32 dy = -1; dy <= reach; ++dy)
          for (SInt32 dx = -1; dx <= reach; ++dx) {
            const SInt32 sx = x - dx, sy = y - dy;
            if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
            m = std::max(m, at(sx, sy));
          }
        ring[size_t(y) * size_t(w) + size_t(x)] = UInt8(m > at(x, y) ? m - at(x, y) : 0);
      }
    cov.swap(ring);
  }

  // Cut the margin off: keep what lies inside the limit.
  SInt64 kx0 = x0, ky0 = y0, kx1 = x1, ky1 = y1;
  if (limit) {
    kx0 = std::max<SInt64>(kx0, limit->left);
    ky0 = std::max<SInt64>(ky0, limit->top);
    kx1 = std::min<SInt64>(kx1, limit->right);
    ky1 = std::min<SInt64>(ky1, limit->bottom);
  }
  if (kx0 >= kx1 || ky0 >= ky1) return pen;
  out->left = static_cast<SInt32>(kx0);
  out->top = static_cast<SInt32>(ky0);
  out->width = static_cast<SInt32>(kx1 - kx0);
  out->height = static_cast<SInt32>(ky1 - ky0);
  out->coverage.resize(size_t(out->width) * size_t(out->height));
  for (SInt32 y = 0; y < out->height; ++y)
    for (SInt32 x = 0; x < out->width; ++x)
      out->coverage[size_t(y) * size_t(out->width) + size_t(x)] =
          at(SInt32(kx0 - x0) + x, SInt32(ky0 - y0) + y);
  return pen;
}

std::string FontName(SInt16 font) {
  if (font == applFont) font = kFontIDSans;
  for (const Family& f : kFamilies)
    if (f.number == font) return f.name;
  return std::string();
}

bool FontNumber(std::string_view name, SInt16* number) {
  for (const Family& f : kFamilies) {
    const std::string_view fn = f.name;
    if (fn.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < fn.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(fn[i])) ==
             std::tolower(static_cast<unsigned char>(name[i]));
    if (same) {
      if (number) *number = f.number;
      return true;
    }
  }
  return false;
}

}  // namespace qdfont

namespace tbtest {

void SetFontWithoutHeight(SInt16 fontID) { qdfont::gFlatFont = fontID; }

void ResetFontKnobs() { qdfont::gFlatFont = qdfont::kNoFlatFont; }

}  // namespace tbtest
