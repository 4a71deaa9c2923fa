/*
 * Parses an in-memory profile with LittleCMS and copies header fields, tag signatures, description
 * and grey curve into a result that outlives the handle.
 */
#include "LcmsFacts.h"

#include <lcms2.h>

namespace lcmsfacts {

Facts Read(const std::vector<unsigned char>& bytes) {
  Facts f;
  cmsHPROFILE p = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
  // Bytes that LittleCMS rejects leave valid false and the other fields at their defaults.
  if (!p) return f;
  f.valid = true;
  f.deviceClass = cmsGetDeviceClass(p);
  f.colorSpace = cmsGetColorSpace(p);
  f.pcs = cmsGetPCS(p);
  f.intent = cmsGetHeaderRenderingIntent(p);
  f.version = cmsGetEncodedICCversion(p);
  f.flags = cmsGetHeaderFlags(p);
  f.creator = cmsGetHeaderCreator(p);
  const cmsInt32Number n = cmsGetTagCount(p);
  for (cmsInt32Number i = 0; i < n; ++i) f.tags.push_back(cmsGetTagSignature(p, cmsUInt32Number(i)));
  char text[1024] = {0};
  if (cmsGetProfileInfoASCII(p, cmsInfoDescription, "en", "US", text, sizeof text) > 0) f.description = text;
  if (cmsIsTag(p, cmsSigGrayTRCTag)) {
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(p, cmsSigGrayTRCTag));
    if (curve) {
      f.hasGreyCurve = true;
      const cmsUInt16Number* t = cmsGetToneCurveEstimatedTable(curve);
      // The curve belongs to the open profile and dies with cmsCloseProfile, so the table is
      // copied first; a parametric curve yields sampled entries.
      f.greyTable.assign(t, t + cmsGetToneCurveEstimatedTableEntries(curve));
    }
  }
  cmsCloseProfile(p);
  return f;
}

}  // namespace lcmsfacts
