// The single effect parameters of a layer as the engine reads and changes
// them by layer id.  The lists below name each parameter once; the engine's
// declarations and definitions are expanded from them.
//
// Every engine setter first finds the layer (an unknown id answers false and
// changes nothing), then, by its marking rule:
//  - Compare: reads the current value; an unreadable one is the answer
//    false, an equal one the answer true with nothing marked; otherwise the
//    layer's setter, the composite preview made dirty, the layer's area
//    marked when it is visible, and true.
//  - CompareMarkTwice: as Compare, and on a change the area is marked before
//    the layer's setter too (the old effect's reach is composited again).
//  - SetMark: the layer's setter; when it succeeds the composite preview is
//    made dirty and the area marked when visible; its answer.
//  - SetMarkArea: the layer's setter; when it succeeds the area is marked
//    when visible; true.
//  - MarkSetMark: the area marked when visible, the layer's setter, the area
//    marked again; true.
#pragma once

// Plain getters: X(Getter, ValueType).
#define KELVANE_LAYER_EFFECT_GETTERS(X) \
  X(IsOuterShadowEnabled, bool)         \
  X(GetOuterShadowBlendMode, TBlendMode) \
  X(GetOuterShadowOpacity, SInt32)      \
  X(DoesOuterShadowUseGlobalAngle, bool) \
  X(GetOuterShadowDistance, double)     \
  X(GetOuterShadowBlur, double)         \
  X(GetOuterShadowIntensity, SInt32)    \
  X(GetOuterShadowKnocksOut, bool)      \
  X(GetOuterShadowNoise, SInt32)        \
  X(IsInnerShadowEnabled, bool)         \
  X(GetInnerShadowBlendMode, TBlendMode) \
  X(GetInnerShadowOpacity, SInt32)      \
  X(DoesInnerShadowUseGlobalAngle, bool) \
  X(GetInnerShadowDistance, double)     \
  X(GetInnerShadowBlur, double)         \
  X(GetInnerShadowIntensity, SInt32)    \
  X(GetInnerShadowNoise, SInt32)        \
  X(IsOuterGlowEnabled, bool)           \
  X(GetOuterGlowBlendMode, TBlendMode)  \
  X(GetOuterGlowOpacity, SInt32)        \
  X(GetOuterGlowBlur, double)           \
  X(GetOuterGlowIntensity, SInt32)      \
  X(GetOuterGlowNoise, SInt32)          \
  X(IsInnerGlowEnabled, bool)           \
  X(GetInnerGlowBlendMode, TBlendMode)  \
  X(GetInnerGlowOpacity, SInt32)        \
  X(GetInnerGlowBlur, double)           \
  X(GetInnerGlowIntensity, SInt32)      \
  X(GetInnerGlowEdge, bool)             \
  X(GetInnerGlowNoise, SInt32)          \
  X(IsBevelEnabled, bool)               \
  X(GetBevelHilightBlendMode, TBlendMode) \
  X(GetBevelHilightOpacity, SInt32)     \
  X(GetBevelShadowBlendMode, TBlendMode) \
  X(GetBevelShadowOpacity, SInt32)      \
  X(GetBevelAngle, double)              \
  X(DoesBevelUseGlobalAngle, bool)      \
  X(GetBevelDepth, SInt32)              \
  X(GetBevelBlur, double)               \
  X(GetBevelStyle, TBevelStyle)         \
  X(IsBevelInverted, bool)              \
  X(IsColorFillEnabled, bool)           \
  X(GetColorFillBlendMode, TBlendMode)  \
  X(GetColorFillOpacity, SInt32)

// Contour getters and setters (all SetMarkArea): X(Getter, Setter).
#define KELVANE_LAYER_EFFECT_CONTOURS(X)                 \
  X(GetOuterShadowContour, SetOuterShadowContour)        \
  X(GetInnerShadowContour, SetInnerShadowContour)        \
  X(GetOuterGlowContour, SetOuterGlowContour)            \
  X(GetInnerGlowContour, SetInnerGlowContour)            \
  X(GetBevelContour, SetBevelContour)

// Colours (all SetMark), each with an Ink and a CColorInfo form:
// X(Getter, Setter).
#define KELVANE_LAYER_EFFECT_COLOURS(X)                           \
  X(GetOuterShadowBlendColor, SetOuterShadowBlendColor)           \
  X(GetInnerShadowBlendColor, SetInnerShadowBlendColor)           \
  X(GetOuterGlowBlendColor, SetOuterGlowBlendColor)               \
  X(GetInnerGlowBlendColor, SetInnerGlowBlendColor)               \
  X(GetBevelHilightBlendColor, SetBevelHilightBlendColor)         \
  X(GetBevelShadowBlendColor, SetBevelShadowBlendColor)           \
  X(GetColorFillBlendColor, SetColorFillBlendColor)

// Setters: X(Rule, Getter, Setter, ValueType read, ArgumentType).
#define KELVANE_LAYER_EFFECT_SETTERS(X)                                                        \
  X(Compare, IsOuterShadowEnabled, EnableOuterShadow, bool, bool)                              \
  X(Compare, GetOuterShadowBlendMode, SetOuterShadowBlendMode, TBlendMode, TBlendMode)         \
  X(Compare, GetOuterShadowOpacity, SetOuterShadowOpacity, SInt32, SInt32)                     \
  X(MarkSetMark, GetOuterShadowAngle, SetOuterShadowAngle, double, SInt32)                     \
  X(Compare, DoesOuterShadowUseGlobalAngle, SetOuterShadowUsersGlobalAngle, bool, bool)        \
  X(MarkSetMark, GetOuterShadowDistance, SetOuterShadowDistance, double, double)               \
  X(CompareMarkTwice, GetOuterShadowBlur, SetOuterShadowBlur, double, double)                  \
  X(SetMarkArea, GetOuterShadowIntensity, SetOuterShadowIntensity, SInt32, SInt32)             \
  X(SetMarkArea, GetOuterShadowKnocksOut, SetOuterShadowKnocksOut, bool, bool)                 \
  X(SetMarkArea, GetOuterShadowNoise, SetOuterShadowNoise, SInt32, SInt32)                     \
  X(Compare, IsInnerShadowEnabled, EnableInnerShadow, bool, bool)                              \
  X(Compare, GetInnerShadowBlendMode, SetInnerShadowBlendMode, TBlendMode, TBlendMode)         \
  X(Compare, GetInnerShadowOpacity, SetInnerShadowOpacity, SInt32, SInt32)                     \
  X(SetMarkArea, GetInnerShadowAngle, SetInnerShadowAngle, double, SInt32)                     \
  X(Compare, DoesInnerShadowUseGlobalAngle, SetInnerShadowUsersGlobalAngle, bool, bool)        \
  X(SetMarkArea, GetInnerShadowDistance, SetInnerShadowDistance, double, double)               \
  X(Compare, GetInnerShadowBlur, SetInnerShadowBlur, double, double)                           \
  X(SetMarkArea, GetInnerShadowIntensity, SetInnerShadowIntensity, SInt32, SInt32)             \
  X(SetMarkArea, GetInnerShadowNoise, SetInnerShadowNoise, SInt32, SInt32)                     \
  X(Compare, IsOuterGlowEnabled, EnableOuterGlow, bool, bool)                                  \
  X(Compare, GetOuterGlowBlendMode, SetOuterGlowBlendMode, TBlendMode, TBlendMode)             \
  X(Compare, GetOuterGlowOpacity, SetOuterGlowOpacity, SInt32, SInt32)                         \
  X(Compare, GetOuterGlowBlur, SetOuterGlowBlur, double, double)                               \
  X(Compare, GetOuterGlowIntensity, SetOuterGlowIntensity, SInt32, SInt32)                     \
  X(SetMarkArea, GetOuterGlowNoise, SetOuterGlowNoise, SInt32, SInt32)                         \
  X(Compare, IsInnerGlowEnabled, EnableInnerGlow, bool, bool)                                  \
  X(Compare, GetInnerGlowBlendMode, SetInnerGlowBlendMode, TBlendMode, TBlendMode)             \
  X(Compare, GetInnerGlowOpacity, SetInnerGlowOpacity, SInt32, SInt32)                         \
  X(Compare, GetInnerGlowBlur, SetInnerGlowBlur, double, double)                               \
  X(Compare, GetInnerGlowIntensity, SetInnerGlowIntensity, SInt32, SInt32)                     \
  X(Compare, GetInnerGlowEdge, SetInnerGlowEdge, bool, bool)                                   \
  X(SetMarkArea, GetInnerGlowNoise, SetInnerGlowNoise, SInt32, SInt32)                         \
  X(Compare, IsBevelEnabled, EnableBevel, bool, bool)                                          \
  X(Compare, GetBevelHilightBlendMode, SetBevelHilightBlendMode, TBlendMode, TBlendMode)       \
  X(Compare, GetBevelHilightOpacity, SetBevelHilightOpacity, SInt32, SInt32)                   \
  X(Compare, GetBevelShadowBlendMode, SetBevelShadowBlendMode, TBlendMode, TBlendMode)         \
  X(Compare, GetBevelShadowOpacity, SetBevelShadowOpacity, SInt32, SInt32)                     \
  X(Compare, GetBevelAngle, SetBevelAngle, double, SInt32)                                     \
  X(Compare, DoesBevelUseGlobalAngle, SetBevelUsesGlobalAngle, bool, bool)                     \
  X(Compare, GetBevelDepth, SetBevelDepth, SInt32, SInt32)                                     \
  X(Compare, GetBevelBlur, SetBevelBlur, double, double)                                       \
  X(Compare, GetBevelStyle, SetBevelStyle, TBevelStyle, TBevelStyle)                           \
  X(Compare, IsBevelInverted, InvertBevel, bool, bool)                                         \
  X(Compare, IsColorFillEnabled, EnableColorFill, bool, bool)                                  \
  X(Compare, GetColorFillBlendMode, SetColorFillBlendMode, TBlendMode, TBlendMode)             \
  X(Compare, GetColorFillOpacity, SetColorFillOpacity, SInt32, SInt32)

// The three visibility bits: X(Getter, Setter).
#define KELVANE_LAYER_EFFECT_VISIBILITY(X)                 \
  X(GetUnderEffectsVisible, SetUnderEffectsVisible)        \
  X(GetLayerContentVisible, SetLayerContentVisible)        \
  X(GetOverEffectsVisible, SetOverEffectsVisible)
