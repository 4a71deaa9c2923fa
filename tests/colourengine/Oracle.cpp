/*
 * Wraps LittleCMS handles so that colour results can be compared with those of a second engine.
 * Profiles are opened first, a Transform is built from two of them with Type() turning the plain
 * format names into LittleCMS pixel types, and Run() then converts whole buffers. DeltaE() chains
 * these steps itself, while the two 16-bit connection-space helpers need no profile at all. A
 * handle that could not be created stays null, so Valid() has to be checked before the other
 * methods are used.
 */
#include "Oracle.h"

#include <lcms2.h>
#include <cstdio>
#include <cstdlib>

namespace oracle {
namespace {
cmsUInt32Number Type(Fmt f) {
  switch (f) {
    case Fmt::Gray8: return TYPE_GRAY_8;
    case Fmt::Gray16: return TYPE_GRAY_16;
    case Fmt::RGB8: return TYPE_RGB_8;
    case Fmt::RGB16: return TYPE_RGB_16;
    case Fmt::CMYK8: return TYPE_CMYK_8;
    case Fmt::CMYK16: return TYPE_CMYK_16;
    case Fmt::Lab8: return TYPE_Lab_8;
    case Fmt::Lab16: return TYPE_Lab_16;
    case Fmt::LabV2_16: return TYPE_LabV2_16;
    case Fmt::LabDouble: return TYPE_Lab_DBL;
  }
  // Reached only by a value outside the enumeration, since each named format returns above.
  return 0;
}
}  // namespace

Profile::Profile(const std::vector<unsigned char>& bytes)
    : mHandle(cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()))) {}

std::shared_ptr<Profile> Profile::Lab() {
  std::shared_ptr<Profile> p(new Profile);
  p->mHandle = cmsCreateLab4Profile(nullptr);
  return p;
}

Profile::~Profile() {
  if (mHandle) cmsCloseProfile(mHandle);
}

uint32_t Profile::DeviceClass() const { return cmsGetDeviceClass(mHandle); }
uint32_t Profile::ColorSpace() const { return cmsGetColorSpace(mHandle); }
uint32_t Profile::PCS() const { return cmsGetPCS(mHandle); }
uint32_t Profile::Intent() const { return cmsGetHeaderRenderingIntent(mHandle); }

bool Profile::XYZTag(uint32_t sig, double xyz[3]) const {
  // The tag's data belongs to the profile handle, so it is copied out here and must not be freed.
  // The cast relies on sig naming a tag that holds XYZ data.
  auto* v = static_cast<cmsCIEXYZ*>(cmsReadTag(mHandle, cmsTagSignature(sig)));
  if (!v) return false;
  xyz[0] = v->X;
  xyz[1] = v->Y;
  xyz[2] = v->Z;
  return true;
}

bool Profile::EvalCurve(uint32_t sig, double v, double& out) const {
  auto* c = static_cast<cmsToneCurve*>(cmsReadTag(mHandle, cmsTagSignature(sig)));
  if (!c) return false;
  out = cmsEvalToneCurveFloat(c, cmsFloat32Number(v));
  return true;
}

Transform::Transform(const Profile& in, Fmt fin, const Profile& out, Fmt fout, int intent, bool exact)
    : mHandle(cmsCreateTransform(in.Handle(), Type(fin), out.Handle(), Type(fout), cmsUInt32Number(intent),
                                 exact ? (cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE) : cmsFLAGS_NOCACHE)) {}

Transform::~Transform() {
  if (mHandle) cmsDeleteTransform(mHandle);
}

void Transform::Run(const void* src, void* dst, size_t pixels) const {
  cmsDoTransform(mHandle, src, dst, cmsUInt32Number(pixels));
}

std::vector<double> DeltaE(const Profile& profile, Fmt fmt, const void* a, const void* b, size_t pixels) {
  auto lab = Profile::Lab();
  // One transform serves both buffers, so a and b are measured against the same white and with the
  // same arithmetic.
  Transform toLab(profile, fmt, *lab, Fmt::LabDouble, INTENT_RELATIVE_COLORIMETRIC);
  std::vector<cmsCIELab> la(pixels), lb(pixels);
  toLab.Run(a, la.data(), pixels);
  toLab.Run(b, lb.data(), pixels);
  std::vector<double> d(pixels);
  double sl = 0, sa = 0, sb = 0;
  for (size_t i = 0; i < pixels; ++i) {
    d[i] = cmsDeltaE(&la[i], &lb[i]);
    sl += la[i].L - lb[i].L;
    sa += la[i].a - lb[i].a;
    sb += la[i].b - lb[i].b;
  }
  // Signed means of a minus b reveal a constant shift in one direction, which the unsigned
  // differences in d cannot show.
  if (getenv("ORACLE_DEBUG"))
    fprintf(stderr, "signed mean dL %.3f da %.3f db %.3f\n", sl / pixels, sa / pixels, sb / pixels);
  return d;
}

// An XYZ equal to the white gives L 100 with a and b of 0, which is written as 0xFF00, 0x8000,
// 0x8000.
void XYZ16ToLab16(const uint16_t xyz[3], uint16_t lab[3], const double white[3]) {
  const cmsCIEXYZ w = {white[0], white[1], white[2]};
  cmsCIEXYZ x;
  cmsXYZEncoded2Float(&x, xyz);
  cmsCIELab l;
  cmsXYZ2Lab(&w, &l, &x);
  cmsFloat2LabEncodedV2(lab, &l);
}

void Lab16ToXYZ16(const uint16_t lab[3], uint16_t xyz[3], const double white[3]) {
  const cmsCIEXYZ w = {white[0], white[1], white[2]};
  cmsCIELab l;
  cmsLabEncoded2FloatV2(&l, lab);
  cmsCIEXYZ x;
  cmsLab2XYZ(&w, &x, &l);
  cmsFloat2XYZEncoded(xyz, &x);
}

}  // namespace oracle
