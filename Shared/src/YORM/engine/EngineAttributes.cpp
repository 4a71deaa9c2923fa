// The engine's attribute interface: engine-wide switches (colour
// transform, background, opacity options, layer-preview settings, canvas
// size) and the attributes, geometry and queries of one layer found by id.
//
// Marking, after a change: "composite" is SetPreviewCompositeDirty; the
// layer's area (GetDirtyRectangles) is recorded when the layer is visible,
// for moves and effect sets before and after the change.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "effects/CLayerEffectsCollection.h"
#include "engine/CImageLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "channels/ie_debuggingException.h"
#include "foundation/CException.h"
#include "foundation/CMatrix.h"
#include "foundation/CUniString.h"
#include "foundation/Utilities.h"
#include "pixels/ColorTransform.h"

namespace {

// The answer of GetDirtyRectangles is dropped, since the call is made for what it records. A
// hidden layer paints nothing, so a change to it adds no area. The test reads visibility at the
// moment of the call, which matters around Show and Hide.
void MarkIfVisible(const CLayer& layer) {
  if (layer.IsVisible()) layer.GetDirtyRectangles();
}

}  // namespace

// Walks from the bottom layer (the front of the list) upwards and answers the first layer whose id
// matches, or null. The walk is linear in the number of layers. The method is const but hands out
// a mutable layer, because the list holds pointers; the setters below rely on that.
CLayer* CPrivateImageEngine::WalkLayers(const CLayerID& id) const {
  for (CLayer* layer : mLayers)
    if (layer->ID() == id) return layer;
  return nullptr;
}

// ---- Engine-wide settings ----

bool CPrivateImageEngine::PrivateSetCMM(ColorTransform* transform) {
  // A drawing in progress must not go on with the old transform.
  KillThreadTileCount();
  return CPixelEngine::SetCMM(transform);
}

// The same-size test comes first, so an engine without layers accepts its present size and throws
// only when asked for another. Both throws come before the bottom layer is touched, so a refused
// size changes nothing. Steps below run in a fixed order: bottom layer, pixel record, matrix,
// bounds, preview size.
void CPrivateImageEngine::SetCanvasSize(SInt32 width, SInt32 height, TCanvasAnchor anchor) {
  if (width == mInfo.width() && height == mInfo.height()) return;
  if (mLayers.empty()) throw CLoggingException("SetCanvasSize", "the engine has no layer");
  if (width < 1 || height < 1) throw CLoggingException("SetCanvasSize", "bad canvas size %d x %d", width, height);
  // Only the bottom layer follows the canvas: new area white, its matte clear.
  mLayers.front()->SetCanvasSize(width, height, char(0xFF), anchor);

  // Works on a copy of the present record, so every field not set below keeps its value, and the
  // engine's own record stays whole until Initialize takes the new one.
  SPixelInfo info = mInfo;
  const bool widthChanged = width != mInfo.width();
  info.bounds.right = info.bounds.left + width;
  info.bounds.bottom = info.bounds.top + height;
  // The row length depends on the width alone. A change of height keeps the present row length and
  // only passes it through the rounding below, which leaves a multiple of 16 as it is.
  if (widthChanged) {
    if (format() != CPixelInfo::kPlanar) {
      // Interleaved samples lie one byte apart, and colBytes is the step from pixel to pixel: 101
      // pixels of 3 bytes give a row of 303 bytes before rounding.
      info.planeBytes = 1;
      info.rowBytes = info.colBytes * width;
    } else if (info.mode == kImageModeBitmap) {
      // Eight pixels share a byte and a part-filled last byte counts whole: a width of 100 gives
      // 107 / 8 = 13 bytes, where plain division would give 12 and lose four pixels.
      info.rowBytes = (width + 7) / 8;
    } else {
      // A planar row holds one sample per pixel, of the engine's sample size.
      info.rowBytes = width * info.colBytes;
    }
  }
  // Rounds the row up to a multiple of 16 bytes: 100 becomes 112, 303 becomes 304 and 112 stays
  // 112. It is done unsigned so that the mask works on plain bits.
  info.rowBytes = SInt32((UInt32(info.rowBytes) + 15u) & ~15u);
  // Must follow the rounding, because planes are spaced by the padded row: with rows of 112 bytes
  // and a height of 50 a plane takes 5600 bytes, not 5000.
  if (format() == CPixelInfo::kPlanar) info.planeBytes = info.rowBytes * height;

  CPixelInfo::Initialize(info);
  // Starts from a fresh matrix scaled to the new size in pixels, so nothing of the engine's
  // earlier matrix is carried into the new one.
  CMatrix m;
  m.Scale(double(width), double(height));
  SetMatrix(m);
  CalcBounds();
  SetPreviewCanvasSize(width, height);
}

// Only hands every layer a null tile; no preview is drawn in this loop.
void CPrivateImageEngine::RebuildLayerPreviews() {
  for (CLayer* layer : mLayers) layer->SetPreviewTile(nullptr);
}

// ---- Attributes of one layer ----

void CPrivateImageEngine::SetLayerBlendMode(const CLayerID& id, SInt32 mode) {
  // An unknown id is ignored without an error, as in most setters here. The mode goes to the layer
  // unchecked, so a caller must pass a value the layer understands.
  CLayer* layer = WalkLayers(id);
  if (!layer) return;
  layer->SetMode(mode);
  SetPreviewCompositeDirty();
  MarkIfVisible(*layer);
}

// 0 stands for an unknown id, so a caller cannot tell that case from a layer whose mode is 0.
SInt32 CPrivateImageEngine::GetLayerBlendMode(const CLayerID& id) const {
  const CLayer* layer = WalkLayers(id);
  return layer ? layer->Mode() : 0;
}

void CPrivateImageEngine::SetLayerOpacity(const CLayerID& id, double opacity) {
  // Indexed images take no layer opacity. This test stands before the range check, so in that mode
  // even a value out of range is ignored and does not throw.
  if (mode() == kImageModeIndexedColor) return;
  // Written as a negated "inside the range" test so that NaN is refused too: both comparisons are
  // false for NaN, and the negation turns that into the throw. Testing for below 0 or above 1
  // would let it through.
  if (!(opacity >= 0.0 && opacity <= 1.0))
    throw ie_debuggingException("CPrivateImageEngine::SetLayerOpacity", "opacity out of range");
  CLayer* layer = FindImageLayer(id);
  if (!layer) return;
  layer->SetOpacity(opacity);
  SetPreviewCompositeDirty();
  MarkIfVisible(*layer);
}

// Follows the same order of checks as SetLayerOpacity: indexed mode, range, then the layer.
// Despite the name of the layer's setter the value is a fraction, so half is 0.5 and a value of 50
// throws.
void CPrivateImageEngine::SetLayerFillOpacity(const CLayerID& id, double opacity) {
  if (mode() == kImageModeIndexedColor) return;
  if (!(opacity >= 0.0 && opacity <= 1.0))
    throw ie_debuggingException("CPrivateImageEngine::SetLayerFillOpacity", "opacity out of range");
  CLayer* layer = FindImageLayer(id);
  if (!layer) return;
  layer->SetFillOpacityPercentage(opacity);
  SetPreviewCompositeDirty();
  MarkIfVisible(*layer);
}

// An unknown layer reads as fully opaque, the same answer a layer at 1.0 gives. The fill opacity
// below follows the same rule.
double CPrivateImageEngine::GetLayerOpacity(const CLayerID& id) const {
  const CLayer* layer = ConstFindImageLayer(id);
  return layer ? layer->Opacity() : 1.0;
}

double CPrivateImageEngine::GetLayerFillOpacity(const CLayerID& id) const {
  const CLayer* layer = ConstFindImageLayer(id);
  return layer ? layer->GetFillOpacityPercentage() : 1.0;
}

// With unicodeToo set, the same narrow string is also given to the layer as its Unicode name;
// without it this method sets only the narrow one, and the two names may then differ. Nothing is
// marked for redrawing.
void CPrivateImageEngine::SetLayerName(const CLayerID& id, const std::string& name, bool unicodeToo) {
  CLayer* layer = FindImageLayer(id);
  if (!layer) return;
  layer->SetName(name);
  if (unicodeToo) layer->SetUnicodeName(name);
}

void CPrivateImageEngine::PrivateSetLayerUnicodeName(const CLayerID& id, const CUniString& name) {
  if (CLayer* layer = FindImageLayer(id)) layer->SetUnicodeName(name);
}

// Takes a wide string and finds the layer with WalkLayers, while the form above takes a CUniString
// and uses FindImageLayer.
void CPrivateImageEngine::SetLayerUnicodeName(const CLayerID& id, const std::wstring& name) {
  if (CLayer* layer = WalkLayers(id)) layer->SetUnicodeName(name);
}

// For an unknown id the caller's string is left as it was, so it should hold a sensible value
// before the call.
void CPrivateImageEngine::GetLayerName(const CLayerID& id, std::string& name) const {
  if (const CLayer* layer = ConstFindImageLayer(id)) layer->GetName(name);
}

void CPrivateImageEngine::GetLayerUnicodeName(const CLayerID& id, CUniString& name) const {
  const CLayer* layer = ConstFindImageLayer(id);
  if (!layer) return;
  // Nothing thrown while the name is fetched or converted reaches the caller; it is only logged.
  // Since the assignment to the name is the last step, a failure before it leaves the caller's
  // string unchanged.
  try {
    std::wstring wide;
    layer->GetUnicodeName(wide);
    // Each character keeps its low 16 bits.
    std::vector<unsigned short> units(wide.size() + 1, 0);
    for (size_t i = 0; i < wide.size(); ++i) units[i] = static_cast<unsigned short>(UInt32(wide[i]) & 0xFFFFu);
    // The buffer is one unit longer than the name and ends in zero, so its pointer is good even
    // for an empty name. The length passed leaves that zero out: a name of 5 characters uses 6
    // units and passes 5.
    name = CUniString(units.data(), SInt32(wide.size()));
  } catch (const std::exception& e) {
    LOGPROC("%s", e.what());
  } catch (...) {
    LOGPROC("unidentified exception");
  }
}

void CPrivateImageEngine::PrivateShowLayer(const CLayerID& id) {
  CLayer* layer = FindImageLayer(id);
  if (!layer) return;
  layer->Show();
  SetPreviewCompositeDirty();
  // No visibility test is needed, as the layer has just been shown.
  layer->GetDirtyRectangles();
}

void CPrivateImageEngine::HideLayer(const CLayerID& id) {
  CLayer* layer = FindImageLayer(id);
  if (!layer) return;
  layer->Hide();
  SetPreviewCompositeDirty();
  // Called directly and not through MarkIfVisible: the layer is already hidden here, so that test
  // would skip it, and the area it used to cover would not be recorded for redrawing.
  layer->GetDirtyRectangles();
}

// False means hidden or unknown; the null test comes first, so an unknown id never reaches the
// layer call.
bool CPrivateImageEngine::IsLayerVisible(const CLayerID& id) const {
  const CLayer* layer = ConstFindImageLayer(id);
  return layer && layer->IsVisible();
}

void CPrivateImageEngine::PrivateSetLayerSelected(const CLayerID& id, bool selected) {
  if (CLayer* layer = FindImageLayer(id)) layer->SetSelected(selected);
}

bool CPrivateImageEngine::IsLayerSelected(const CLayerID& id) const {
  const CLayer* layer = ConstFindImageLayer(id);
  return layer && layer->IsSelected();
}

void CPrivateImageEngine::PrivateSetLayerData(const CLayerID& id, UInt32 key, LStream& stream) {
  if (CLayer* layer = FindImageLayer(id)) layer->SetLayerData(key, stream);
}

// False covers both an unknown id, where the stream is not touched, and a layer that itself
// answers false for the key.
bool CPrivateImageEngine::GetLayerData(const CLayerID& id, UInt32 key, LStream& stream) const {
  const CLayer* layer = ConstFindImageLayer(id);
  return layer && layer->GetLayerData(key, stream);
}

// Ownership of the record passes in on every path, so it must have been created with new and the
// caller must not use it after the call. A null record with an unknown id is harmless, as deleting
// null does nothing.
void CPrivateImageEngine::SetTypeLayerInfo(const CLayerID& id, TypeLayerInfo* info) {
  CLayer* layer = FindImageLayer(id);
  if (!layer) {
    // The record was handed over; with no layer to take it, it goes.
    delete info;
    return;
  }
  layer->SetTypeLayerInfo(info);
  MarkIfVisible(*layer);
}

// The caller gives up one reference whether or not the layer exists, so it must not release the
// collection again. Null is accepted here, and on the path without a layer there is then nothing
// to release.
void CPrivateImageEngine::PrivateSetLayerEffects(const CLayerID& id, CLayerEffectsCollection* effects) {
  CLayer* layer = FindImageLayer(id);
  if (!layer) {
    // The caller's reference was handed over; with no layer to take it, it
    // is released.
    if (effects) effects->Release();
    return;
  }
  // The old effects may reach further than the new ones.
  MarkIfVisible(*layer);
  // The reference goes on to the layer as it came; no extra one is taken here. This line has to
  // stay between the two marks, or one of the two extents would be recorded twice and the other
  // not at all.
  layer->SetLayerEffects(effects);
  MarkIfVisible(*layer);
}

void CPrivateImageEngine::AppendLayerClippingPath(const CLayerID& id, CPath* path) {
  if (CLayer* layer = FindImageLayer(id)) layer->AppendClippingPath(path);
}

// Null is the answer for an unknown layer as well. The index is passed on unchecked; the count
// below gives its bound.
const CPath* CPrivateImageEngine::GetLayerClippingPath(const CLayerID& id, SInt32 index) const {
  const CLayer* layer = ConstFindImageLayer(id);
  return layer ? layer->GetClippingPath(index) : nullptr;
}

// 0 for an unknown id, so a loop over the paths simply does not run. The spot channel pair below
// works the same way.
SInt32 CPrivateImageEngine::GetLayerClippingPathCount(const CLayerID& id) const {
  const CLayer* layer = ConstFindImageLayer(id);
  return layer ? layer->GetClippingPathCount() : 0;
}

SChannelInfo* CPrivateImageEngine::GetLayerSpotChannel(const CLayerID& id, SInt32 index) const {
  const CLayer* layer = ConstFindImageLayer(id);
  return layer ? layer->GetSpotChannel(index) : nullptr;
}

SInt32 CPrivateImageEngine::GetLayerSpotChannelCount(const CLayerID& id) const {
  const CLayer* layer = ConstFindImageLayer(id);
  return layer ? layer->CountSpotChannels() : 0;
}

void CPrivateImageEngine::SetClipRect(const CLayerID& id, CRect& r) {
  if (CLayer* layer = FindImageLayer(id)) layer->SetClipRect(r);
}

const CRect* CPrivateImageEngine::GetClipRect(const CLayerID& id) const {
  const CLayer* layer = ConstFindImageLayer(id);
  return layer ? layer->GetClipRect() : nullptr;
}

// ---- Position and geometry ----

void CPrivateImageEngine::PrivateMoveLayer(const CLayerID& id, SInt32 dx, SInt32 dy) {
  CLayer* layer = FindImageLayer(id);
  if (!layer) return;
  // The first mark takes the place the layer leaves, the second the place it arrives at. For a
  // layer over columns 0 to 10 moved by 50, marking only afterwards would record 50 to 60 and
  // leave its old image standing at 0 to 10.
  MarkIfVisible(*layer);
  layer->Move(dx, dy);
  MarkIfVisible(*layer);
}

void CPrivateImageEngine::PrivateMoveLayerTo(const CLayerID& id, SInt32 x, SInt32 y) {
  CLayer* layer = FindImageLayer(id);
  if (!layer) return;
  const CRect bounds = layer->Bounds();
  // A layer already in place is left alone and nothing is recorded. The bounds are doubles
  // compared exactly, so a layer whose left edge is at 10.5 is not taken to be at 10 and the move
  // goes ahead.
  if (bounds.left == double(x) && bounds.top == double(y)) return;
  MarkIfVisible(*layer);
  layer->MoveTo(x, y);
  MarkIfVisible(*layer);
}

void CPrivateImageEngine::PrivateRotateLayer(const CLayerID& id, SInt32 cx, SInt32 cy, double degrees) {
  CLayer* layer = FindImageLayer(id);
  if (!layer) return;
  // Turning a layer both uncovers and covers pixels, so the extents before and after are both
  // needed.
  MarkIfVisible(*layer);
  layer->Rotate(cx, cy, degrees);
  MarkIfVisible(*layer);
}

void CPrivateImageEngine::PrivateTransformLayer(const CLayerID& id, const CMatrix& m) {
  if (CLayer* layer = FindImageLayer(id)) layer->Transform(m);
}

void CPrivateImageEngine::ScaleLayer(const CLayerID& id, double sx, double sy) {
  CLayer* layer = FindImageLayer(id);
  if (!layer) return;
  layer->Scale(sx, sy, nullptr);
  MarkIfVisible(*layer);
}

void CPrivateImageEngine::SetLayerCanvasSize(const CLayerID& id, SInt32 width, SInt32 height, bool flag,
                                             TCanvasAnchor anchor) {
  CLayer* layer = FindImageLayer(id);
  if (!layer) return;
  // A canvas may grow or shrink: when it shrinks, only this first mark covers the strip that is
  // cut off.
  MarkIfVisible(*layer);
  layer->SetCanvasSize(width, height, flag ? char(1) : char(0), anchor);
  SetPreviewCompositeDirty();
  MarkIfVisible(*layer);
}

bool CPrivateImageEngine::PrivateSetLayerBoundsInImage(const CLayerID& id, const CRect& rect) {
  CLayer* layer = FindImageLayer(id);
  // Both tests lead to null: an unknown layer, one of another kind, and one that is not a
  // CImageLayer all answer false in the next step, before anything is marked.
  auto* image = layer && layer->IsImageLayer() ? dynamic_cast<CImageLayer*>(layer) : nullptr;
  if (!image) return false;
  // The old extent has to be recorded before it is known whether the change succeeds, because
  // afterwards it is gone. On failure this mark stays, and the second one is skipped since the
  // layer has no new extent.
  MarkIfVisible(*layer);
  const bool done = image->SetBoundsInImage(rect);
  if (done) MarkIfVisible(*layer);
  return done;
}

TImageEngineError CPrivateImageEngine::ReplaceLayerPixels(const CLayerID& id, const CPixelEngine* source,
                                                          TMaskAdapter adapter, TCanvasAnchor anchor) {
  CLayer* layer = FindImageLayer(id);
  // The two refusals have separate codes: first no such layer, then a layer without pixels of its
  // own. The layer's own error is passed back unchanged, and nothing is marked then.
  if (!layer) return kIEUnknownLayer;
  if (!layer->IsImageLayer()) return kIEActivityUnsuitableForNonImageLayer;
  const TImageEngineError result = layer->ReplacePixels(source, adapter, anchor);
  if (result == kIENoError) MarkIfVisible(*layer);
  return result;
}

// ---- Queries ----

void CPrivateImageEngine::GetLayerInfo(const CLayerID& id, LayerInfo& info) {
  // For an unknown id the caller's record is left untouched, and nothing tells the caller so.
  if (const CLayer* layer = WalkLayers(id)) layer->GetLayerInfo(info);
}

SInt32 CPrivateImageEngine::GetLayerType(const CLayerID& id) const {
  const CLayer* layer = ConstFindImageLayer(id);
  return layer ? layer->Type() : 0;
}

bool CPrivateImageEngine::IsAlias(const CLayerID& id) const {
  const CLayer* layer = ConstFindImageLayer(id);
  return layer && layer->IsAlias();
}

CLayerID CPrivateImageEngine::GetAliasTargetLayerID(const CLayerID& id) const {
  const CLayer* layer = ConstFindImageLayer(id);
  // An unknown id throws as well, with the same message as a layer that is no alias. IsAlias
  // answers false in both cases, so asking it first avoids the exception.
  if (!layer || !layer->IsAlias()) throw CLoggingException("GetAliasTargetLayerID", "this is not an alias layer");
  return layer->TargetLayerID();
}

// An unknown layer gives a rectangle of no size at the origin, which looks the same as an empty
// layer lying there.
CRect CPrivateImageEngine::GetLayerBounds(const CLayerID& id) const {
  const CLayer* layer = ConstFindImageLayer(id);
  return layer ? layer->Bounds() : CRect(0, 0, 0, 0);
}

TImageEngineError CPrivateImageEngine::GetLayerChannelPixels(const CLayerID& id, const CRect& area, SInt32 channel,
                                                             LStream** out, SInt32 rowBytes, unsigned char option) {
  // Done before any check, so each early return below leaves the caller with a null stream and not
  // a stale pointer.
  if (out) *out = nullptr;
  CLayer* layer = FindImageLayer(id);
  if (!layer) return kIEUnknownLayer;
  auto* image = layer->IsImageLayer() ? dynamic_cast<CImageLayer*>(layer) : nullptr;
  if (!image) return kIEActivityUnsuitableForNonImageLayer;
  return image->GetChannelPixels(area, channel, out, rowBytes, option);
}

// Turns a layer and an index into a channel key. The answers for failure differ: 0 for an unknown
// layer, -1 for a layer that is not an image layer. The index -2 is reserved for the matte, whose
// key is -1 when the layer has none; any other index goes to the layer unchecked.
SInt32 CPrivateImageEngine::ResolveChannelID(const CLayerID& id, SInt32 index) const {
  const CLayer* layer = WalkLayers(id);
  if (!layer) return 0;
  if (!layer->IsImageLayer()) return -1;
  if (index == -2) return layer->GetMatteChannel();
  return (*layer)[index];
}

bool CPrivateImageEngine::BackgroundLayerHasMatte() const {
  if (mLayers.empty()) return false;
  const CLayer* bottom = mLayers.front();
  return bottom->IsImageLayer() && bottom->GetMatteChannel() != -1;
}

// Index 0 is the bottom layer. The index itself is the countdown: for 2 it is 2, then 1, then 0 at
// the third layer, which is the match. An index past the top runs off the list and gets a default
// id, as a negative one does at once.
CLayerID CPrivateImageEngine::GetLayerID(SInt32 index) const {
  if (index < 0) return CLayerID();
  for (const CLayer* layer : mLayers)
    if (index-- == 0) return layer->ID();
  return CLayerID();
}

// ---- Guarded public forms ----

bool CImageEngine::SetCMM(ColorTransform* transform) {
  // Checked before the guards: a transform needs an engine with content.
  if (transform && GetLayerCount() == 0) return false;
  // A null transform passes the check above even without layers, so a transform can be taken away
  // from an empty engine. The guard is a local object, so it lasts until the private call has
  // returned.
  CEngineGuard guard(this);
  return PrivateSetCMM(transform);
}

void CImageEngine::MatchLayerPreviewRequestedDimensions(bool match) {
  CEngineGuard guard(this);
  PrivateMatchLayerPreviewRequestedDimensions(match);
}

void CImageEngine::DrawLayerPreview(const CLayerID& id, OpaqueGrafPtr* port, const CRect& where,
                                    const CRegion* clip) {
  CEngineGuard guard(this);
  PrivateDrawLayerPreview(id, port, where, clip);
}

void CImageEngine::PreloadLayerPreview(const CLayerID& id, const CRect& where) {
  CEngineGuard guard(this);
  PrivatePreloadLayerPreview(id, where);
}

void CImageEngine::SetLayerPreviewRecacheTolerance(unsigned char tolerance) {
  CEngineGuard guard(this);
  PrivateSetLayerPreviewRecacheTolerance(tolerance);
}

void CImageEngine::SetBackgroundTransparent(bool transparent) {
  CEngineGuard guard(this);
  PrivateSetBackgroundTransparent(transparent);
}

bool CImageEngine::SetOpacityPrecalcedInAlphaBeforeBlending(bool on) {
  CEngineGuard guard(this);
  return PrivateSetOpacityPrecalcedInAlphaBeforeBlending(on);
}

bool CImageEngine::SetApplyOpacityToAccumulatedAlpha(bool on) {
  CEngineGuard guard(this);
  return PrivateSetApplyOpacityToAccumulatedAlpha(on);
}

void CImageEngine::SetBackgroundColor(const CColorInfo& colour) {
  CEngineGuard guard(this);
  PrivateSetBackgroundColor(colour);
}

void CImageEngine::SetDuotoneInfo(const DuotoneInfo& info) {
  CEngineGuard guard(this);
  // The base class must be named here: the guarded form has the same name, and an unqualified call
  // would call itself without end. Forms whose inner method starts with Private do not need it.
  CPrivateImageEngine::SetDuotoneInfo(info);
}

void CImageEngine::SetCanvasSize(SInt32 width, SInt32 height, TCanvasAnchor anchor) {
  CEngineGuard guard(this);
  CPrivateImageEngine::SetCanvasSize(width, height, anchor);
}

void CImageEngine::SetLayerBlendMode(const CLayerID& id, SInt32 mode) {
  CEngineGuard guard(this);
  CPrivateImageEngine::SetLayerBlendMode(id, mode);
}

void CImageEngine::SetLayerOpacity(const CLayerID& id, double opacity) {
  CEngineGuard guard(this);
  CPrivateImageEngine::SetLayerOpacity(id, opacity);
}

void CImageEngine::SetLayerFillOpacity(const CLayerID& id, double opacity) {
  CEngineGuard guard(this);
  CPrivateImageEngine::SetLayerFillOpacity(id, opacity);
}

void CImageEngine::SetLayerName(const CLayerID& id, const std::string& name, bool unicodeToo) {
  CEngineGuard guard(this);
  CPrivateImageEngine::SetLayerName(id, name, unicodeToo);
}

void CImageEngine::SetLayerUnicodeName(const CLayerID& id, const CUniString& name) {
  CEngineGuard guard(this);
  PrivateSetLayerUnicodeName(id, name);
}

void CImageEngine::ShowLayer(const CLayerID& id) {
  CEngineGuard guard(this);
  PrivateShowLayer(id);
}

void CImageEngine::HideLayer(const CLayerID& id) {
  CEngineGuard guard(this);
  CPrivateImageEngine::HideLayer(id);
}

void CImageEngine::SetLayerSelected(const CLayerID& id, bool selected) {
  CEngineGuard guard(this);
  PrivateSetLayerSelected(id, selected);
}

void CImageEngine::SetLayerData(const CLayerID& id, UInt32 key, LStream& stream) {
  CEngineGuard guard(this);
  PrivateSetLayerData(id, key, stream);
}

// The reference is used up even when the id is unknown, as the inner method then releases it.
void CImageEngine::SetLayerEffects(const CLayerID& id, CLayerEffectsCollection* effects) {
  CEngineGuard guard(this);
  PrivateSetLayerEffects(id, effects);
}

void CImageEngine::MoveLayer(const CLayerID& id, SInt32 dx, SInt32 dy) {
  CEngineGuard guard(this);
  PrivateMoveLayer(id, dx, dy);
}

// Asking for the position the layer already has is cheap: the guard is taken, but nothing is moved
// or recorded.
void CImageEngine::MoveLayerTo(const CLayerID& id, SInt32 x, SInt32 y) {
  CEngineGuard guard(this);
  PrivateMoveLayerTo(id, x, y);
}

// False for an unknown layer, a layer that is not an image layer, or bounds the layer refuses.
bool CImageEngine::SetLayerBoundsInImage(const CLayerID& id, const CRect& rect) {
  CEngineGuard guard(this);
  return PrivateSetLayerBoundsInImage(id, rect);
}

void CImageEngine::RotateLayer(const CLayerID& id, SInt32 cx, SInt32 cy, double degrees) {
  CEngineGuard guard(this);
  PrivateRotateLayer(id, cx, cy, degrees);
}

void CImageEngine::TransformLayer(const CLayerID& id, const CMatrix& m) {
  CEngineGuard guard(this);
  PrivateTransformLayer(id, m);
}
