// The engine's access to single effect parameters of its layers by id, the
// LongRect form of dirty marking and the channel services the layers call.
#include "channels/ProgressRate.h"
#include "channels/ScratchObj.h"
#include "effects/CLayerEffectsCollection.h"
#include "effects/EffectsSettings.h"
#include "engine/CPrivateImageEngine.h"
#include "pixels/LongRect.h"

void CPrivateImageEngine::MarkAreaDirty(const LongRect& area) {
  // Building a CRect selects the CRect overload, so this does not call itself. The values go over
  // as top, left, bottom, right: an area with top 10, left 20, bottom 30 and right 40 becomes
  // CRect(10, 20, 30, 40).
  MarkAreaDirty(CRect(area.top, area.left, area.bottom, area.right));
}

TImageEngineError CPrivateImageEngine::GetChannelPixels(const CRect& area, SInt32 key, LStream** out,
                                                        SInt32 rowBytes, unsigned char option) const {
  // The conversion changes only the type of the code that GetChannelData answers; nothing is
  // tested here, so the caller has to check the result before it uses out.
  return TImageEngineError(GetChannelData(area, key, out, rowBytes, option));
}

SInt32 CPrivateImageEngine::ScaleChannel(SInt32 key, double sx, double sy, const imageengine::ProgressRate* rate) {
  // The store reports each pass of the channel's window [start, end] out of
  // the total to the engine's procedure.  A scale cannot stop half way (the
  // layers would disagree in size), so the procedure's answer is not taken.
  if (!rate) return ScratchObj::ScaleChannel(key, sx, sy, GetFilter(), GetFilterSupport(), nullptr);
  // The record lives on this stack frame and only its address is handed on, so it is good for the
  // length of the call and no longer. A window from 20 to 60 out of 100 gives value 100, current
  // 20 and last 60.
  ProgressRate passes;
  passes.value = rate->total;
  passes.current = rate->start;
  passes.last = rate->end;
  passes.callback = rate->proc;
  // The qualifier is needed because the engine's own ScaleChannel hides the other one inside this
  // class.
  return ScratchObj::ScaleChannel(key, sx, sy, GetFilter(), GetFilterSupport(), &passes);
}

bool CPrivateImageEngine::LoadChannelData(ILayerChannelSource& file, SInt32 key, SInt32 index, ProgressRate& rate) {
  // The caller's progress record is handed on as it is, unlike in ScaleChannel, which builds one
  // of its own.
  return LoadChannel(file, key, index, rate);
}

// ---- Getters ----------------------------------------------------------------------

#define KELVANE_DEFINE_EFFECT_GETTER(Getter, Value)                                \
  bool CPrivateImageEngine::Getter(const CLayerID& id, Value& value) const {       \
    const CLayer* layer = FindLayer(id);                                           \
    return layer ? layer->Getter(value) : false;                                   \
  }
// Each expansion answers false for an unknown id and leaves the caller's value as it was, so the
// value may be read only after true. The two shadow angles are not in the list because they need
// the global angle and are written out below. The bevel angle is in the list, so here it is simply
// what the layer answers.
KELVANE_LAYER_EFFECT_GETTERS(KELVANE_DEFINE_EFFECT_GETTER)
#undef KELVANE_DEFINE_EFFECT_GETTER

bool CPrivateImageEngine::GetOuterShadowAngle(const CLayerID& id, double& angle) const {
  const CLayer* layer = FindLayer(id);
  if (!layer) return false;
  bool global = false;
  // The global angle counts only when the flag can be read and is on. With the flag on and a
  // global angle of 120 the answer is 120.0, whatever angle the layer holds; in any other case the
  // layer's own getter decides both the value and the result.
  if (layer->DoesOuterShadowUseGlobalAngle(global) && global) {
    angle = double(GetGlobalAngle());
    return true;
  }
  return layer->GetOuterShadowAngle(angle);
}

bool CPrivateImageEngine::GetInnerShadowAngle(const CLayerID& id, double& angle) const {
  const CLayer* layer = FindLayer(id);
  if (!layer) return false;
  bool global = false;
  // Same rule as for the outer shadow, but with the inner shadow's own flag, so one shadow of a
  // layer can follow the global angle while the other keeps its own.
  if (layer->DoesInnerShadowUseGlobalAngle(global) && global) {
    angle = double(GetGlobalAngle());
    return true;
  }
  return layer->GetInnerShadowAngle(angle);
}

bool CPrivateImageEngine::GetUnderEffectsVisible(const CLayerID& id) const {
  const CLayer* layer = FindLayer(id);
  // False stands both for a bit that is off and for an unknown id; a caller that must tell them
  // apart has to look the layer up itself. The next two getters answer in the same way.
  return layer ? layer->GetUnderEffectsVisible() : false;
}

bool CPrivateImageEngine::GetLayerContentVisible(const CLayerID& id) const {
  const CLayer* layer = FindLayer(id);
  return layer ? layer->GetLayerContentVisible() : false;
}

bool CPrivateImageEngine::GetOverEffectsVisible(const CLayerID& id) const {
  const CLayer* layer = FindLayer(id);
  return layer ? layer->GetOverEffectsVisible() : false;
}

CLayerEffectsCollection* CPrivateImageEngine::GetLayerEffects(const CLayerID& id) const {
  const CLayer* layer = FindLayer(id);
  // Null for an unknown id. The collection is handed out non-const, so a change made through it
  // does not pass through the setters below and gets none of their marking.
  return layer ? layer->GetLayerEffects() : nullptr;
}

// ---- Setters by marking rule --------------------------------------------------------

namespace {

void MarkLayer(const CLayer& layer) {
  // The call is made for its effect and its result is dropped. A hidden layer is skipped because
  // it adds nothing to the picture. The layer is asked for its state at that moment, so it matters
  // whether this runs before or after a setter.
  if (layer.IsVisible()) layer.GetDirtyRectangles();
}

// Calls the layer's setter; the shadow intensity setter of the inner shadow
// takes its value by reference.
template <class Setter, class Argument>
bool CallSetter(CLayer& layer, Setter setter, Argument value) {
  return (layer.*setter)(value);
}
// Overload resolution prefers this form for a const setter taking SInt32&, as it is the more
// specialised one. The setter works on a local copy, so anything it writes back is lost when this
// returns.
template <class Argument>
bool CallSetter(CLayer& layer, bool (CLayer::*setter)(SInt32&) const, Argument value) {
  SInt32 v = value;
  return (layer.*setter)(v);
}

template <class Value, class Getter, class Setter, class Argument>
bool Compare(CPrivateImageEngine& engine, CLayer* layer, Getter getter, Setter setter, Argument value,
             bool markTwice) {
  if (!layer) return false;
  Value current{};
  if (!(layer->*getter)(current)) return false;
  if (current == value) return true;
  // This has to come before the setter, while the layer still has its old extent. If a blur goes
  // from 20 down to 5, the mark made afterwards covers only the smaller reach, and the outer rim
  // of the old shadow would stay on screen.
  if (markTwice) MarkLayer(*layer);
  // The setter's answer is not looked at, so true from here on means that the layer was found and
  // its old value differed, not that the new value was accepted.
  CallSetter(*layer, setter, value);
  engine.SetPreviewCompositeDirty();
  MarkLayer(*layer);
  return true;
}

// Gives the rule the five arguments that the setter macro passes; the sixth, false, selects the
// full form above and leaves out the first mark.
template <class Value, class Getter, class Setter, class Argument>
bool Compare(CPrivateImageEngine& engine, CLayer* layer, Getter getter, Setter setter, Argument value) {
  return Compare<Value>(engine, layer, getter, setter, value, false);
}

template <class Value, class Getter, class Setter, class Argument>
bool CompareMarkTwice(CPrivateImageEngine& engine, CLayer* layer, Getter getter, Setter setter, Argument value) {
  return Compare<Value>(engine, layer, getter, setter, value, true);
}

// The getter is unnamed because no current value is read; it stays in the signature so that the
// macro can call every rule with the same arguments.
template <class Value, class Getter, class Setter, class Argument>
bool SetMark(CPrivateImageEngine& engine, CLayer* layer, Getter, Setter setter, Argument value) {
  if (!layer) return false;
  const bool ok = CallSetter(*layer, setter, value);
  if (ok) {
    engine.SetPreviewCompositeDirty();
    MarkLayer(*layer);
  }
  return ok;
}

// True here means only that the layer exists: a refused value also gives true, just without a
// mark. The composite preview is not made dirty under this rule, which is why the engine parameter
// has no name.
template <class Value, class Getter, class Setter, class Argument>
bool SetMarkArea(CPrivateImageEngine&, CLayer* layer, Getter, Setter setter, Argument value) {
  if (!layer) return false;
  if (CallSetter(*layer, setter, value)) MarkLayer(*layer);
  return true;
}

// There is no comparison, so setting an equal value marks as well. When a shadow's distance goes
// from 5 to 30, the first mark covers the place it leaves and the second the place it moves to.
template <class Value, class Getter, class Setter, class Argument>
bool MarkSetMark(CPrivateImageEngine&, CLayer* layer, Getter, Setter setter, Argument value) {
  if (!layer) return false;
  MarkLayer(*layer);
  CallSetter(*layer, setter, value);
  MarkLayer(*layer);
  return true;
}

}  // namespace

// The cast picks the getter overload that takes Value&, which a bare member name could not do if
// the getter has several forms. The setter has no cast, so its name must stand for a single CLayer
// member or its type cannot be deduced. FindLayer may give null, and each rule tests for that
// first. The public form holds the guard until it returns, so lookup, change and marking all
// happen under it.
#define KELVANE_DEFINE_EFFECT_SETTER(Rule, Getter, Setter, Value, Argument)                                  \
  bool CPrivateImageEngine::Private##Setter(const CLayerID& id, Argument value) {                            \
    return Rule<Value>(*this, FindLayer(id), static_cast<bool (CLayer::*)(Value&) const>(&CLayer::Getter),  \
                       &CLayer::Setter, value);                                                              \
  }                                                                                                          \
  bool CImageEngine::Setter(const CLayerID& id, Argument value) {                                            \
    CEngineGuard guard(this);                                                                                \
    return Private##Setter(id, value);                                                                       \
  }
// The CompareMarkTwice entry for the outer shadow blur, for example, becomes
// PrivateSetOuterShadowBlur on CPrivateImageEngine and SetOuterShadowBlur on CImageEngine. To
// change how a parameter marks, change the rule in its list entry, not the code here.
KELVANE_LAYER_EFFECT_SETTERS(KELVANE_DEFINE_EFFECT_SETTER)
#undef KELVANE_DEFINE_EFFECT_SETTER

#define KELVANE_DEFINE_EFFECT_CONTOUR(Getter, Setter)                                                   \
  bool CPrivateImageEngine::Getter(const CLayerID& id, const PSContour** contour) const {               \
    const CLayer* layer = FindLayer(id);                                                                \
    return layer ? layer->Getter(contour) : false;                                                      \
  }                                                                                                     \
  bool CPrivateImageEngine::Private##Setter(const CLayerID& id, const PSContour* contour) {             \
    CLayer* layer = FindLayer(id);                                                                      \
    if (!layer) return false;                                                                           \
    if (layer->Setter(contour)) MarkLayer(*layer);                                                      \
    return true;                                                                                        \
  }                                                                                                     \
  bool CImageEngine::Setter(const CLayerID& id, const PSContour* contour) {                             \
    CEngineGuard guard(this);                                                                           \
    return Private##Setter(id, contour);                                                                \
  }
KELVANE_LAYER_EFFECT_CONTOURS(KELVANE_DEFINE_EFFECT_CONTOUR)
#undef KELVANE_DEFINE_EFFECT_CONTOUR

#define KELVANE_DEFINE_EFFECT_COLOUR(Getter, Setter)                                                    \
  bool CPrivateImageEngine::Getter(const CLayerID& id, Ink& ink) const {                                \
    const CLayer* layer = FindLayer(id);                                                                \
    return layer ? layer->Getter(ink) : false;                                                          \
  }                                                                                                     \
  bool CPrivateImageEngine::Getter(const CLayerID& id, CColorInfo& colour) const {                      \
    const CLayer* layer = FindLayer(id);                                                                \
    return layer ? layer->Getter(colour) : false;                                                       \
  }                                                                                                     \
  bool CPrivateImageEngine::Private##Setter(const CLayerID& id, const Ink& ink) {                       \
    CLayer* layer = FindLayer(id);                                                                      \
    if (!layer) return false;                                                                           \
    const bool ok = layer->Setter(ink);                                                                 \
    if (ok) {                                                                                           \
      SetPreviewCompositeDirty();                                                                       \
      MarkLayer(*layer);                                                                                \
    }                                                                                                   \
    return ok;                                                                                          \
  }                                                                                                     \
  bool CPrivateImageEngine::Private##Setter(const CLayerID& id, const CColorInfo& colour) {             \
    return Private##Setter(id, effectcolour::InkFromColorInfo(colour));                                 \
  }                                                                                                     \
  bool CImageEngine::Setter(const CLayerID& id, const Ink& ink) {                                       \
    CEngineGuard guard(this);                                                                           \
    return Private##Setter(id, ink);                                                                    \
  }                                                                                                     \
  bool CImageEngine::Setter(const CLayerID& id, const CColorInfo& colour) {                             \
    CEngineGuard guard(this);                                                                           \
    return Private##Setter(id, colour);                                                                 \
  }
KELVANE_LAYER_EFFECT_COLOURS(KELVANE_DEFINE_EFFECT_COLOUR)
#undef KELVANE_DEFINE_EFFECT_COLOUR

#define KELVANE_DEFINE_EFFECT_VISIBILITY(Getter, Setter)                        \
  void CPrivateImageEngine::Private##Setter(const CLayerID& id, bool on) {      \
    CLayer* layer = FindLayer(id);                                              \
    if (!layer) return;                                                         \
    layer->Setter(on);                                                          \
    MarkLayer(*layer);                                                          \
  }                                                                             \
  void CImageEngine::Setter(const CLayerID& id, bool on) {                      \
    CEngineGuard guard(this);                                                   \
    Private##Setter(id, on);                                                    \
  }
KELVANE_LAYER_EFFECT_VISIBILITY(KELVANE_DEFINE_EFFECT_VISIBILITY)
#undef KELVANE_DEFINE_EFFECT_VISIBILITY
