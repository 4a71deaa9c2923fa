// Writes the example poster's layer data with the module's own writers: the
// effect settings ('EFXS', sizes at 72 dpi) and layer settings ('LAYR') of
// chosen boxes, kept in the document file.
//
//   make_poster_effects IN.json OUT.json
//
// Box 1 (the sky picture) casts an outer shadow; box 2 (the cream text box)
// is bevelled; box 5 (the sun) glows, its layer at 90 %; box 6 (the blue box)
// multiplies at 85 % with a soft shadow.

#include <cstdio>
#include <exception>
#include <string>

#include "effects/CLayerEffectsCollection.h"
#include "host/QZSetup.h"
#include "hostapp/Host.h"
#include "module/controller/PageItemData.h"
#include "module/styles/CEffectSettings.h"
#include "toolbox/testing.h"

namespace {

// Blend-mode indexes.
constexpr SInt32 kMultiply = 7;

CEffectSettings OuterShadow(double distance, double blur, SInt32 opacity, const char* colour) {
  CEffectSettings s;
  CLayerEffectsCollection& set = *s.GetLayerEffects();
  set.EnableOuterShadow(true);
  set.SetOuterShadowUsersGlobalAngle(false);
  set.SetOuterShadowAngle(135);
  set.SetOuterShadowOpacity(opacity);
  s.SetOuterShadowColorName(colour);
  s.SetOuterShadowColorShade(1.0);
  s.SetOuterShadowDistance(distance);
  s.SetOuterShadowBlur(blur);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_poster_effects IN.json OUT.json\n");
    return 2;
  }
  try {
    tbtest::Reset();
    hostapp::QZHost host;
    qzsetuprec record = host.SetupRecord();
    qzsetupptr = &record;
    if (initsetuprecord(&record, 5, 182, 0x80B60000) != 0 || RequestHostFunctionGroups() != 0 ||
        RequestHostLibraryTables() != 0)
      throw std::runtime_error("the host services could not be had");
    const SInt16 doc = host.OpenDocument(argv[1]);

    // The sky picture: a dark outer shadow, 8 pt down and right, 6 pt soft.
    pageitemdata::WriteEffects(1, OuterShadow(8, 6, 75, "Black"));

    // The cream text box: bevel and emboss.
    {
      CEffectSettings s;
      CLayerEffectsCollection& set = *s.GetLayerEffects();
      set.EnableBevel(true);
      s.SetBevelHighlightColorName("White");
      s.SetBevelShadowColorName("Black");
      s.SetBevelBlur(5);
      pageitemdata::WriteEffects(2, s);
    }

    // The sun: an orange outer glow, and the layer at 90 %.
    {
      CEffectSettings s;
      CLayerEffectsCollection& set = *s.GetLayerEffects();
      set.EnableOuterGlow(true);
      set.SetOuterGlowOpacity(90);
      s.SetOuterGlowColorName("Sun Orange");
      s.SetOuterGlowColorShade(1.0);
      s.SetOuterGlowBlur(12);
      pageitemdata::WriteEffects(5, s);
      SLayerSettings layer;
      layer.opacity = 0.9;
      pageitemdata::WriteLayerSettings(5, layer);
    }

    // The blue box: multiply at 85 %, with a soft shadow.
    {
      pageitemdata::WriteEffects(6, OuterShadow(5, 8, 60, "Black"));
      SLayerSettings layer;
      layer.blendMode = kMultiply;
      layer.opacity = 0.85;
      pageitemdata::WriteLayerSettings(6, layer);
    }

    host.SaveDocument(doc, argv[2]);
    qzsetupptr = nullptr;
    std::printf("%s: layer data written on boxes 1, 2, 5 and 6\n", argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_poster_effects: %s\n", e.what());
    return 1;
  }
  return 0;
}
