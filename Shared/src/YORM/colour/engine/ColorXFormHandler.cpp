/*
 * Sets up a colour transform between two profiles, optionally by way of a proof profile, and runs
 * it over pixel buffers. Initialise picks table or matrix stages for each side, the conversions
 * between their connection spaces, and a routine stored in mTransform, through which Transform
 * then sends every buffer. Unless told otherwise, it first drives that routine over a grid of
 * colours and keeps the results as a table, then switches mTransform to reading the table.
 * Construction, Initialise and Transform must therefore come in that order, and the profiles must
 * outlive the handler.
 */
#include "colour/engine/ColorXFormHandler.h"

#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

// Raised while PrecalculateLUTCMYKRGB fills its table; both table stages pass it on to LookUp. It
// is one flag for the whole process, not one per handler.
bool gPrecalcing = false;

namespace {
constexpr UInt32 kRGB = EngineSig("RGB ");
constexpr UInt32 kCMYK = EngineSig("CMYK");
constexpr UInt32 kLab = EngineSig("Lab ");
constexpr UInt32 kGRAY = EngineSig("GRAY");

// Drops one reference instead of deleting, so a table that has also been stored in a handler
// survives the TagPtr.
struct ReleaseTag {
  void operator()(IColorProfileTag* t) const {
    if (t) t->Release();
  }
};
template <class T>
using TagPtr = std::unique_ptr<T, ReleaseTag>;

// Channels and sample size of a packing as the general routine reads and
// writes it.
struct PackingInfo {
  int channels;
  bool wide;
};
PackingInfo InfoOf(ColorXFormPacking p) {
  switch (p) {
    case kCMYKPlanarPacking:
    case kARGBInterleaved:
    case kCMYKInterleaved:
      return {4, false};
    case kCMYK16PlanarPacking:
    case kCMYKInterleaved16:
      return {4, true};
    case kRGBInterleaved16:
    case kRGB16PlanarPacking:
      return {3, true};
    // The remaining packings, among them interleaved, planar and BGR, count as three 8-bit
    // channels.
    default:
      return {3, false};
  }
}

inline unsigned char* PixelAt(const ColorXFormParamBlock& b, SInt32 x, SInt32 y) {
  // The offsets are widened before multiplying: 40000 rows of 60000 bytes already pass the 31-bit
  // range.
  return b.buffer + SInt64(y) * b.rowBytes + SInt64(x) * b.colBytes;
}

// Lab samples of 16 bits are the version 2 encoding (0xFF00 for L 100,
// 0x8000 for a and b of 0), whose 8-bit form is the value / 256: an 8-bit
// Lab sample b enters as b x 256 and leaves rounded to the nearest 256th.
// Other 8-bit samples enter as b x 257.
inline UInt16 ReadSample(const unsigned char* p, bool wide, bool lab = false) {
  if (!wide) return lab ? UInt16(*p << 8) : UInt16(*p * 257);
  UInt16 w;
  // A copy instead of a cast, because the sample may lie at an odd address. 16-bit samples are in
  // the byte order of the host.
  memcpy(&w, p, 2);
  return w;
}

// An 8-bit sample is the value rounded to the nearest b x 257; for the
// values the tables give (already of that form) it is the high byte.
inline UInt8 ToByte(UInt16 v) { return UInt8((UInt32(v) * 255u + 32767u) / 65535u); }
// From 0xFF80 upwards, adding 128 would carry to 256 and wrap to 0 as a byte, so those values are
// set to 255.
inline UInt8 ToLabByte(UInt16 v) { return UInt8(v >= 0xFF80 ? 255 : (UInt32(v) + 128u) >> 8); }

inline void WriteSample(unsigned char* p, UInt16 v, bool wide, bool lab = false) {
  if (wide)
    memcpy(p, &v, 2);
  else
    *p = lab ? ToLabByte(v) : ToByte(v);
}

void WriteChannels(const ColorXFormParamBlock& dst, unsigned char* p, const UInt16* v, bool lab) {
  // The destination packing decides how many entries of v are read, so v must hold four for a
  // four-channel packing. planeBytes is the distance between samples, which serves planar and
  // interleaved buffers alike.
  const PackingInfo info = InfoOf(dst.packing);
  for (int k = 0; k < info.channels; ++k) WriteSample(p + SInt64(k) * dst.planeBytes, v[k], info.wide, lab);
}

UInt32 ChannelsOf(UInt32 format) { return FormatChannels(format); }
}  // namespace

ColorXFormHandler::ColorXFormHandler(icRenderingIntent intent, const ColorXFormProfile* in,
                                     const ColorXFormProfile* out, ColorXFormProfile* proof, UInt32 inFormat,
                                     UInt32 outFormat, icRenderingIntent proofIntent)
    : mInputFormat(inFormat),
      mOutputFormat(outFormat),
      mInputSpace(GetICCColorSpaceFromPrivateNotation(SInt32(FormatColourSpace(inFormat)))),
      mOutputSpace(GetICCColorSpaceFromPrivateNotation(SInt32(FormatColourSpace(outFormat)))),
      mIntent(intent),
      mProofIntent(proofIntent),
      mIn(in),
      mOut(out),
      mProof(proof),
      mD50(nullptr) {
  // The profile pointers are kept without taking a reference, and the destructor does not release
  // them. They are read again during transforms, not just at set-up.
  mInputFormatter = IdentifyInputFormat(inFormat);
  mOutputFormatter = DecideOutputUnpackingProcedure(outFormat);
  mD50 = new cmsCIEXYZ();
}

ColorXFormHandler::~ColorXFormHandler() {
  // Each map entry holds one reference of its own, taken in SetLookUpTableByKey, and gives it back
  // here.
  for (auto& t : mTables) t.second->Release();
  delete mRGBStage;
  delete mInputMatrix;
  delete mOutputMatrix;
  if (mD50) mD50->Release();
}

SInt32 ColorXFormHandler::SetLookUpTableByKey(TLookUpTableKey key, ColorXFormLUT* table) {
  // Empties the slot, then fills it if a table is given, so passing null just clears the key. The
  // handler takes its own reference; the precalculation functions rely on this when their TagPtr
  // lets go at return. The result is the number of tables now held.
  auto it = mTables.find(key);
  if (it != mTables.end()) {
    it->second->Release();
    mTables.erase(it);
  }
  if (table) {
    table->AddRef();
    mTables[key] = table;
  }
  return SInt32(mTables.size());
}

ColorXFormLUT* ColorXFormHandler::GetLookUpTableByKey(TLookUpTableKey key) const {
  auto it = mTables.find(key);
  // The pointer is borrowed and stays valid only while the slot keeps that table.
  return it == mTables.end() ? nullptr : it->second;
}

bool ColorXFormHandler::GetWhiteBlackValues(icColorSpaceSignature cs, const UInt16** white, const UInt16** black,
                                            SInt32* count) const {
  // mDefaults stores black and white in pairs: 0 and 1 for RGB, 2 and 3 for CMYK, 4 and 5 for Lab.
  // Another space returns false and leaves the outputs unset.
  int group;
  if (cs == kRGB) {
    group = 0;
    *count = 3;
  } else if (cs == kCMYK) {
    group = 2;
    *count = 4;
  } else if (cs == kLab) {
    group = 4;
    *count = 3;
  } else {
    return false;
  }
  *black = mDefaults[group];
  *white = mDefaults[group + 1];
  return true;
}

const UInt16* ColorXFormHandler::GetWhiteValues(icColorSpaceSignature cs) const {
  const UInt16 *w, *b;
  SInt32 n;
  // A space without defaults, such as grey, falls back to the RGB white at index 1.
  return GetWhiteBlackValues(cs, &w, &b, &n) ? w : mDefaults[1];
}

void ColorXFormHandler::cmsSetAlarmCodes(SInt32 r, SInt32 g, SInt32 b) {
  // Only the low 8 bits count: 0x80 is stored as 0x8080, while 256 becomes 0. The getter returns
  // the high byte, which undoes the widening exactly.
  mAlarm[0] = UInt16((UInt32(r) & 0xFF) * 257);
  mAlarm[1] = UInt16((UInt32(g) & 0xFF) * 257);
  mAlarm[2] = UInt16((UInt32(b) & 0xFF) * 257);
}

void ColorXFormHandler::cmsGetAlarmCodes(SInt32* r, SInt32* g, SInt32* b) const {
  *r = mAlarm[0] >> 8;
  *g = mAlarm[1] >> 8;
  *b = mAlarm[2] >> 8;
}

void ColorXFormHandler::LUTtoPCS(const ColorXFormHandler* h, const UInt16* in, UInt16* out) {
  const ColorXFormLUT* lut = h->GetLookUpTableByKey(kInputTable);
  // Without a table out is left alone, so the caller must have set it beforehand, as
  // Transform_Normal does with zeros.
  if (lut == nullptr) return;  // "lut == nil"
  UInt16 r[4] = {0, 0, 0, 0};
  lut->LookUp(in, r, gPrecalcing);
  out[0] = r[0];
  out[1] = r[1];
  out[2] = r[2];
}

// The stages work in the full 16-bit range (1.0 = 65535); the connection
// space's XYZ encoding has 1.0 = 0x8000.  The input stage halves its
// results, the output stage doubles what it is given.
void ColorXFormHandler::MatrixToPCSCallback(const ColorXFormHandler* h, const UInt16* in, UInt16* out) {
  if (h->mInputMatrix == nullptr)
    throw CLoggingException("MatrixToPCSCallback", "inTransform->mInMatrixHandler == 0");
  UInt16 r[3];
  CalcColorMatrixTransform(h->mInputMatrix, in, r);
  // Halves with rounding up, so full scale lands exactly on the encoding's 1.0: (65535 + 1) >> 1 =
  // 0x8000.
  for (int k = 0; k < 3; ++k) out[k] = UInt16((UInt32(r[k]) + 1) >> 1);
}

void ColorXFormHandler::PCStoShaperMatrix(const ColorXFormHandler* h, const UInt16* in, UInt16* out) {
  UInt16 v[3];
  for (int k = 0; k < 3; ++k) {
    // Doubling 0x8000 gives 65536, one more than 16 bits hold, so 1.0 and everything above it is
    // limited to 65535.
    const UInt32 d = UInt32(in[k]) * 2;
    v[k] = UInt16(d > 65535 ? 65535 : d);
  }
  CalcColorMatrixTransform(h->mOutputMatrix, v, out);
}

void ColorXFormLUT::ConvertConnectionSpaceToLookUpTableValue(const ColorXFormHandler* handler, const UInt16* in,
                                                             UInt16* out) {
  const ColorXFormLUT* lut = handler->GetLookUpTableByKey(kOutputTable);
  if (lut == nullptr) return;
  // The connection colour has three values; the fourth is padded with 0 for the lookup.
  UInt16 v[4] = {in[0], in[1], in[2], 0};
  lut->LookUp(v, out, gPrecalcing);
}

SInt32 ColorXFormHandler::CreateInputMatrix(UInt32* flags) {
  // Status 0 does not promise a stage: CMYK, or RGB lacking one of the three curves, returns it
  // without making one, and MatrixToPCSCallback throws if it then finds none. Status 2 means that
  // the matrix could not be had, and Initialise lets it pass; 14 is an unsupported space.
  const UInt32 space = mIn->GetColorSpace();
  if (space == kGRAY) {
    *flags |= kXFormNoPrecalc;
    delete mInputMatrix;
    mInputMatrix = nullptr;
    return mIn->CreateGreyMatrix(ColourMatrixHandler::kInput, &mInputMatrix);
  }
  if (space == kRGB) {
    CColorMatrix m;
    if (mIn->GetICCMatrixRGB2XYZ(&m) != 0) return 2;
    const CMSGammaTable* r = mIn->GetGamma(EngineSig("rTRC"));
    const CMSGammaTable* g = mIn->GetGamma(EngineSig("gTRC"));
    const CMSGammaTable* b = mIn->GetGamma(EngineSig("bTRC"));
    if (r && g && b) {
      delete mInputMatrix;
      // The pointer is cleared before the call because CreateMatrixHandler can throw; the
      // destructor would otherwise delete the old stage a second time.
      mInputMatrix = nullptr;
      CreateMatrixHandler(&m, r, g, b, ColourMatrixHandler::kInput, &mInputMatrix);
    }
    return 0;
  }
  if (space == kCMYK) return 0;
  return 14;
}

SInt32 ColorXFormHandler::cmsBuildOutputMatrixHandler(UInt32* flags) {
  if (mOut->GetColorSpace() == kGRAY) {
    *flags |= kXFormNoPrecalc;
    // A grey side also switches off precalculation, through the caller's flags.
    delete mOutputMatrix;
    mOutputMatrix = nullptr;
    return mOut->CreateGreyMatrix(ColourMatrixHandler::kOutput, &mOutputMatrix);
  }
  CColorMatrix m;
  const SInt32 status = mOut->GetICCMatrixRGB2XYZ(&m);
  if (status != 0) return status;
  // The profile gives RGB to XYZ, but this stage runs from XYZ to RGB, so it needs the inverse; 6
  // reports a matrix that has none.
  CColorMatrix inv(m);
  if (inv.Invert() < 0) return 6;
  const CMSGammaTable* r = mOut->GetGamma(EngineSig("rTRC"));
  const CMSGammaTable* g = mOut->GetGamma(EngineSig("gTRC"));
  const CMSGammaTable* b = mOut->GetGamma(EngineSig("bTRC"));
  if (r && g && b) {
    // The inverted curves get 4096 entries: with fewer, the steep start of a
    // gamma curve's inverse loses several 8-bit steps in the shadows.
    TagPtr<CMSGammaTable> ri(r->ReverseGamma(4096)), gi(g->ReverseGamma(4096)), bi(b->ReverseGamma(4096));
    delete mOutputMatrix;
    mOutputMatrix = nullptr;
    // The stage copies the curve entries, so the inverted tables can be released as soon as this
    // block ends.
    CreateMatrixHandler(&inv, ri.get(), gi.get(), bi.get(), ColourMatrixHandler::kOutput, &mOutputMatrix);
  }
  return 0;
}

void ColorXFormHandler::ComputeGammaTrans(icTagSignature sig, CMSGammaTable** out) const {
  *out = nullptr;
  // Joins the input and output curve of one channel into a new table for the caller; *out stays
  // null when either profile lacks the curve.
  const CMSGammaTable* a = mIn->GetGamma(sig);
  const CMSGammaTable* b = mOut->GetGamma(sig);
  if (a && b) *out = CMSGammaTable::JoinGamma(a, b);
}

SInt32 ColorXFormHandler::BuildRGBToRGBMatrix() {
  CColorMatrix mi, mo;
  SInt32 status = mIn->GetICCMatrixRGB2XYZ(&mi);
  if (status != 0) return status;
  status = mOut->GetICCMatrixRGB2XYZ(&mo);
  if (status != 0) return status;
  if (mo.Invert() < 0) return 0;
  const CMSGammaTable* ri = mIn->GetGamma(EngineSig("rTRC"));
  const CMSGammaTable* gi = mIn->GetGamma(EngineSig("gTRC"));
  const CMSGammaTable* bi = mIn->GetGamma(EngineSig("bTRC"));
  const CMSGammaTable* ro = mOut->GetGamma(EngineSig("rTRC"));
  const CMSGammaTable* go = mOut->GetGamma(EngineSig("gTRC"));
  const CMSGammaTable* bo = mOut->GetGamma(EngineSig("bTRC"));
  if (!(ri && gi && bi && ro && go && bo)) return 2;
  // The stage linearises through the input curves, converts through
  // inverse(out) x in, and re-encodes through the output curves inverted.
  // (Joining each channel's two curves in front of the matrix would apply
  // the matrix to encoded values, which is only right for equal primaries.)
  const CColorMatrix m = mo * mi;
  // These live only until the stage has copied them in InitialiseOutputCurves.
  TagPtr<CMSGammaTable> rr(ro->ReverseGamma(4096)), gr(go->ReverseGamma(4096)), br(bo->ReverseGamma(4096));
  delete mRGBStage;
  mRGBStage = nullptr;
  // kInput makes Apply run the first curves before the matrix; the output curves then follow it.
  // The second set can only be added once the stage exists, hence the two calls.
  CreateMatrixHandler(&m, ri, gi, bi, ColourMatrixHandler::kInput | ColourMatrixHandler::kOutput, &mRGBStage);
  mRGBStage->InitialiseOutputCurves(rr.get(), gr.get(), br.get());
  return 0;
}

SInt32 ColorXFormHandler::InitConversionRoutines() {
  // Collects illuminant, white and black of both ends and has the matching conversion chosen from
  // their phases, so the phases must already be final. Absolute colorimetric intent is passed on
  // as a flag.
  cmsCIEXYZ iI, iW, iB, oI, oW, oB;
  mIn->GetIluminant(iI);
  mIn->GetWhitePoint(iW);
  mIn->GetBlackPoint(iB);
  mOut->GetIluminant(oI);
  mOut->GetWhitePoint(oW);
  mOut->GetBlackPoint(oB);
  if (GetLookUpTableByKey(kPreviewTable) && mProof) {
    cmsCIEXYZ pI, pW, pB;
    mProof->GetIluminant(pI);
    mProof->GetWhitePoint(pW);
    mProof->GetBlackPoint(pB);
    // With a proof the path has two legs: input to proof under the main intent, then proof to
    // output under the proof intent. Each leg has its own function and coefficients, and the
    // second is not set up if the first fails.
    SInt32 status = SelectConversionRoutines(mIntent == icAbsoluteColorimetric, mInputPhase, &iB, &iW, &iI,
                                             mProofPhase, &pB, &pW, &pI, &mFirstConversion, mA1, mB1, mD50);
    if (status == 0)
      status = SelectConversionRoutines(mProofIntent == icAbsoluteColorimetric, mProofPhase, &pB, &pW, &pI,
                                        mOutputPhase, &oB, &oW, &oI, &mSecondConversion, mA2, mB2, mD50);
    return status;
  }
  return SelectConversionRoutines(mIntent == icAbsoluteColorimetric, mInputPhase, &iB, &iW, &iI, mOutputPhase, &oB,
                                  &oW, &oI, &mFirstConversion, mA1, mB1, mD50);
}

SInt32 ColorXFormHandler::Initialise(UInt32 flags) {
  mFlags = flags;
  // Asked for explicitly, or with no profile at all, the transform succeeds without writing any
  // pixel.
  if ((flags & kXFormNull) || (mIn == nullptr && mOut == nullptr)) {
    mTransform = NULLXFORM;
    return 0;
  }
  if (mIn == nullptr) throw CLoggingException("Initialise", "no input profile");
  // A device link already maps input to output in its A2B0 table. That table is installed where a
  // precalculated one would be, and no connection space, conversion or output profile is involved.
  if (mIn->GetDeviceClass() == EngineSig("link") && mOut == nullptr && mProof == nullptr) {
    if (!mIn->IsProperColorSpace(mInputFormat)) {
      try {
        ThrowProperColorSpaceError(mIn, mInputFormat);
      } catch (const CMismatchedColorSpaceException& e) {
        throw CMismatchedColorSpaceException(std::string("ColorXFormHandler::Initialise/DeviceLink profile mismatch: ") +
                                             e.what());
      }
    }
    SetLookUpTableByKey(kPrecalculatedTable, mIn->GetLUT(EngineSig("A2B0")));
    mInputPhase = mProofPhase = mOutputPhase = 0;
    mTransform = PrecalculatedXFORM;
    return 0;
  }
  if (mOut == nullptr) throw CLoggingException("Initialise", "no output profile");
  // White/black compensation patches the two nodes of an 8-bit table that
  // the defaults of RGB, CMYK and Lab name; other formats have no such
  // table (16-bit samples would be read through a table of bytes) or no
  // defaults (grey), so the option is refused for them.
  if (flags & kXFormWhiteBlackCompensation) {
    auto known = [](UInt32 space) { return space == kRGB || space == kCMYK || space == kLab; };
    if (FormatBytes(mInputFormat) != 1 || FormatBytes(mOutputFormat) != 1 || !known(mInputSpace) ||
        !known(mOutputSpace))
      throw CLoggingException("Initialise",
                              "Black/White compensation needs 8-bit RGB, CMYK or Lab formats on both sides");
  }
  if (!mIn->IsProperColorSpace(mInputFormat)) {
    try {
      ThrowProperColorSpaceError(mIn, mInputFormat);
    } catch (const CMismatchedColorSpaceException& e) {
      throw CMismatchedColorSpaceException(std::string("ColorXFormHandler::Initialise/Input profile mismatch: ") +
                                           e.what());
    }
  }
  if (!mOut->IsProperColorSpace(mOutputFormat)) {
    try {
      ThrowProperColorSpaceError(mOut, mOutputFormat);
    } catch (const CMismatchedColorSpaceException& e) {
      throw CMismatchedColorSpaceException(std::string("ColorXFormHandler::Initialise/Output profile mismatch: ") +
                                           e.what());
    }
  }
  mInputPhase = mIn->GetPhase();
  mProofPhase = 0;
  mOutputPhase = mOut->GetPhase();

  // Prefers the table of the requested intent, falls back to A2B0, and ends at 0 when the profile
  // has neither, which selects the matrix route further down.
  icTagSignature inTag = InputTagForIntent(mIntent);
  if (inTag == 0 || !mIn->IsTag(inTag)) inTag = mIn->IsTag(EngineSig("A2B0")) ? EngineSig("A2B0") : 0;
  icTagSignature outTag = OutputTagForIntent(mIntent);

  if (mProof) {
    mProofPhase = mProof->GetPhase();
    // The same search as for the input tag, with pre0 as the fallback; unlike there, finding
    // nothing is an error.
    icTagSignature previewTag = PreviewTagForIntent(mIntent);
    if (previewTag == 0 || !mProof->IsTag(previewTag))
      previewTag = mProof->IsTag(EngineSig("pre0")) ? EngineSig("pre0") : 0;
    if (previewTag == 0) {
      mProof = nullptr;
      throw CLoggingException("Initialise", "Sorry, the proof profile has not previewing capabilities");
    }
    SetLookUpTableByKey(kPreviewTable, mProof->GetLUT(previewTag));
    // The final leg to the output device now follows the proof intent, so the tag chosen from the
    // main intent is replaced.
    outTag = OutputTagForIntent(mProofIntent);
    if (flags & kXFormGamutCheck) {
      if (!mProof->IsTag(EngineSig("gamt")))
        throw CLoggingException("Initialise", "Sorry, the proof profile has not gamut checking capabilities");
      SetLookUpTableByKey(kGamutCheckTable, mProof->GetLUT(EngineSig("gamt")));
    }
  }
  // Must come after the proof block, since that may have changed outTag; otherwise a tag absent
  // from the output profile could be used.
  if (outTag == 0 || !mOut->IsTag(outTag)) outTag = mOut->IsTag(EngineSig("B2A0")) ? EngineSig("B2A0") : 0;
  // Clearing a tag is how these options force the matrix stages even when the profile has tables.
  if (flags & kXFormNoInputLUT) inTag = 0;
  if (flags & kXFormNoOutputLUT) outTag = 0;
  if (flags & kXFormGamutCheck) mGamutCheck = true;

  bool shortcut = false;
  if (inTag) {
    mInputStage = LUTtoPCS;
    SetLookUpTableByKey(kInputTable, mIn->GetLUT(inTag));
  } else if (!outTag && !mProof && mIntent != icAbsoluteColorimetric && mIn->GetColorSpace() == kRGB &&
             mOut->GetColorSpace() == kRGB) {
    // With no tables, no proof and no absolute intent, RGB to RGB needs no connection space: one
    // stage does curves, matrix and inverted curves. It is applied directly to each pixel, so no
    // table is wanted by default.
    mTransform = MatrixHandlerXFORM;
    flags |= kXFormNoPrecalc;
    const SInt32 status = BuildRGBToRGBMatrix();
    if (status != 0) return status;
    // Matrix stages work in XYZ, which is phase 1, whatever the profile itself reports.
    mInputPhase = mOutputPhase = 1;
    shortcut = true;
  } else {
    mInputStage = MatrixToPCSCallback;
    // flags is passed by address because a grey profile turns off precalculation in it; the local
    // copy is stored in mFlags at the end.
    const SInt32 status = CreateInputMatrix(&flags);
    if (status != 0 && status != 2) throw CLoggingException("Initialise", "profile is unsuitable for input");
    mInputPhase = 1;
  }
  if (!shortcut) {
    if (outTag) {
      mOutputStage = ColorXFormLUT::ConvertConnectionSpaceToLookUpTableValue;
      SetLookUpTableByKey(kOutputTable, mOut->GetLUT(outTag));
    } else {
      mOutputStage = PCStoShaperMatrix;
      const SInt32 status = cmsBuildOutputMatrixHandler(&flags);
      if (status != 0) return status;
      mOutputPhase = 1;
    }
  }
  {
    // Runs only now because the branches above may have changed the phases and installed the
    // preview table it tests for.
    const SInt32 status = InitConversionRoutines();
    if (status != 0) return status;  // "InitConversionRoutines failed"
  }
  // Compensation patches a table, so one has to be made even where the RGB shortcut had ruled it
  // out. In that case the table is sampled through the matrix routine.
  if (flags & kXFormWhiteBlackCompensation) flags &= ~UInt32(kXFormNoPrecalc);
  if (!(flags & kXFormNoPrecalc)) {
    // The table size is a trade between channels and nodes: 33 points on three inputs make 35937
    // nodes, 16 points on four make 65536. mTransform must keep pointing at the slow routine until
    // the table is complete, because the table is filled through it.
    const UInt32 ci = ChannelsOf(mInputFormat), co = ChannelsOf(mOutputFormat);
    SInt32 made = 0;
    if (ci == 3 && co == 3)
      made = PrecalculateLUT33(33);
    else if (ci == 3 && co == 4)
      made = PrecalculateLUT34(33);
    else if (ci == 4 && co == 3)
      made = PrecalculateLUTCMYKRGB(16);
    // Other channel pairs (grey read through a table, CMYK to CMYK) have no
    // precalculated table: they keep converting through the pipeline.
    if (made) mTransform = PrecalculatedXFORM;
  }
  mFlags = flags;
  mInputFormatter = IdentifyInputFormat(mInputFormat);
  mOutputFormatter = DecideOutputUnpackingProcedure(mOutputFormat);
  // Comes last, as it needs the finished table, and before the first transform, as ByteGrid copies
  // the table once and would not see later changes.
  if (flags & kXFormWhiteBlackCompensation) WhiteBlackCompensation();
  return 0;
}

// Nodes of the precalculated tables hold their 8-bit results as b x 257
// (b x 256 for Lab, its 16-bit encoding), the form the table route narrows
// back to b.
SInt32 ColorXFormHandler::PrecalculateLUT33(SInt32 points) {
  // Runs each grid colour through mTransform as a one-pixel 8-bit image and stores the answer as a
  // node. The TagPtr releases the table if a stage throws midway.
  TagPtr<ColorXFormLUT> lut(new ColorXFormLUT);
  lut->Allocate3DGrid(UInt8(points), 3, 3);
  unsigned char in[3], out[3];
  ColorXFormParamBlock src, dst;
  src.buffer = in;
  dst.buffer = out;
  src.width = src.height = dst.width = dst.height = 1;
  src.rowBytes = dst.rowBytes = 3;
  src.colBytes = dst.colBytes = 3;
  src.planeBytes = dst.planeBytes = 1;
  src.packing = dst.packing = kRGBInterleaved;
  for (SInt32 i = 0; i < points; ++i)
    for (SInt32 j = 0; j < points; ++j)
      for (SInt32 k = 0; k < points; ++k) {
        in[0] = UInt8(QuantizeVal(i, points) >> 8);
        in[1] = UInt8(QuantizeVal(j, points) >> 8);
        in[2] = UInt8(QuantizeVal(k, points) >> 8);
        mTransform(this, src, dst);
        // Chosen to match how the result is narrowed later: a Lab byte 128 is stored as 0x8000,
        // another byte 128 as 0x8080.
        const UInt32 scale = mOutputSpace == kLab ? 256 : 257;
        lut->FillNode(i, j, k, UInt16(out[0] * scale), UInt16(out[1] * scale), UInt16(out[2] * scale));
      }
  SetLookUpTableByKey(kPrecalculatedTable, lut.get());
  return 1;
}

SInt32 ColorXFormHandler::PrecalculateLUT34(UInt8 points) {
  TagPtr<ColorXFormLUT> lut(new ColorXFormLUT);
  lut->Allocate3DGrid(points, 3, 4);
  unsigned char in[3], out[4];
  ColorXFormParamBlock src, dst;
  src.buffer = in;
  dst.buffer = out;
  src.width = src.height = dst.width = dst.height = 1;
  src.rowBytes = src.colBytes = 3;
  dst.rowBytes = dst.colBytes = 4;
  src.planeBytes = dst.planeBytes = 1;
  src.packing = kRGBInterleaved;
  dst.packing = kCMYKInterleaved;
  // points must be at least 2, or the node formula below divides by zero.
  const SInt32 n = points;
  for (SInt32 i = 0; i < n; ++i)
    for (SInt32 j = 0; j < n; ++j)
      for (SInt32 k = 0; k < n; ++k) {
        // Maps the node number onto a byte, rounding down: with 33 points node 16 gives 1048560 /
        // 8192 = 127 and node 32 gives 255.
        in[0] = UInt8((SInt64(i) * 65535) / (256 * (n - 1)));
        in[1] = UInt8((SInt64(j) * 65535) / (256 * (n - 1)));
        in[2] = UInt8((SInt64(k) * 65535) / (256 * (n - 1)));
        mTransform(this, src, dst);
        // Ink amounts go in as the pipeline delivers them, 0 for no ink; Transform_Precalculated
        // inverts them while writing.
        lut->FillNode(i, j, k, UInt16(out[0] * 257), UInt16(out[1] * 257), UInt16(out[2] * 257),
                      UInt16(out[3] * 257));
      }
  SetLookUpTableByKey(kPrecalculatedTable, lut.get());
  return 1;
}

SInt32 ColorXFormHandler::PrecalculateLUTCMYKRGB(SInt32 points) {
  // The destructor lowers the flag on every way out, including a throw from a stage.
  struct PrecalcScope {
    PrecalcScope() { gPrecalcing = true; }
    ~PrecalcScope() { gPrecalcing = false; }
  } scope;
  TagPtr<ColorXFormLUT> lut(new ColorXFormLUT);
  lut->Allocate3DGrid(UInt8(points), 4, 3);
  // Unlike the other two tables this one is sampled with 16 bits in and out, so its nodes need not
  // have the form b x 257, and ByteGrid may decline it.
  UInt16 in[4], out[3];
  ColorXFormParamBlock src, dst;
  src.buffer = reinterpret_cast<unsigned char*>(in);
  dst.buffer = reinterpret_cast<unsigned char*>(out);
  src.width = src.height = dst.width = dst.height = 1;
  src.rowBytes = src.colBytes = 8;
  dst.rowBytes = dst.colBytes = 6;
  src.planeBytes = dst.planeBytes = 2;
  src.packing = kCMYKInterleaved16;
  dst.packing = kRGBInterleaved16;
  // 16.16 reciprocal of the number of intervals, rounded down: 65536 / 15 = 4369 for 16 points.
  // Rounding down keeps index x s at 65536 or less, so the products below plus their rounding stay
  // within 32 bits.
  const UInt32 s = 65536u / UInt32(points - 1);
  for (SInt32 i = 0; i < points; ++i)
    for (SInt32 j = 0; j < points; ++j)
      for (SInt32 k = 0; k < points; ++k)
        for (SInt32 l = 0; l < points; ++l) {
          in[0] = QuantizeVal(i, points);
          // For example node 5 of 16: 5 x 65535 x 4369 + 0x8000, shifted down by 16, gives 21845,
          // a third of full scale.
          in[1] = UInt16((UInt32(j) * 65535u * s + 0x8000u) >> 16);
          in[2] = UInt16((UInt32(k) * 65535u * s + 0x8000u) >> 16);
          in[3] = UInt16((UInt32(l) * 65535u * s + 0x8000u) >> 16);
          mTransform(this, src, dst);
          lut->FillCMYKNode(i, j, k, l, out[0], out[1], out[2]);
        }
  SetLookUpTableByKey(kPrecalculatedTable, lut.get());
  return 1;
}

void ColorXFormHandler::WhiteBlackCompensation() {
  const ColorXFormLUT* lut = GetLookUpTableByKey(kPrecalculatedTable);
  if (lut == nullptr)
    throw CLoggingException("WhiteBlackCompensation", "Unable to do Black/White compensation, lutObj is missing.");
  const UInt16 *iw, *ib, *ow, *ob;
  SInt32 ni, no;
  // The defaults are looked up by the profiles' own spaces, and a space without defaults is an
  // error rather than a silent skip.
  if (!GetWhiteBlackValues(mIn->GetColorSpace(), &iw, &ib, &ni))
    throw CLoggingException("WhiteBlackCompensation", "Unable to do Black/White compensation, unsupported input space.");
  if (!GetWhiteBlackValues(mOut->GetColorSpace(), &ow, &ob, &no))
    throw CLoggingException("WhiteBlackCompensation",
                            "Unable to do Black/White compensation, unsupported output space.");
  // Ties white to white and black to black, so that these two colours come out exact whatever the
  // profiles computed for them.
  lut->PatchLUT(iw, ow, no, ni);
  lut->PatchLUT(ib, ob, no, ni);
}

SInt32 ColorXFormHandler::Transform(const ColorXFormParamBlock& src, const ColorXFormParamBlock& dst) const {
  return mTransform(this, src, dst);
}

SInt32 ColorXFormHandler::cmsDoTransform(ColorXFormHandler* handler, const ColorXFormParamBlock& src,
                                         const ColorXFormParamBlock& dst) {
  return handler->Transform(src, dst);
}

// The static forwarders let mTransform be a plain function pointer, which callers can also compare
// to learn the route, while the work is done in members.
SInt32 ColorXFormHandler::NULLXFORM(const ColorXFormHandler* h, const ColorXFormParamBlock& s,
                                    const ColorXFormParamBlock& d) {
  return h->Transform_Null(s, d);
}
SInt32 ColorXFormHandler::NormalXFORM(const ColorXFormHandler* h, const ColorXFormParamBlock& s,
                                      const ColorXFormParamBlock& d) {
  return h->Transform_Normal(s, d);
}
SInt32 ColorXFormHandler::MatrixHandlerXFORM(const ColorXFormHandler* h, const ColorXFormParamBlock& s,
                                             const ColorXFormParamBlock& d) {
  return h->Transform_MatrixHandler(s, d);
}
SInt32 ColorXFormHandler::PrecalculatedXFORM(const ColorXFormHandler* h, const ColorXFormParamBlock& s,
                                             const ColorXFormParamBlock& d) {
  return h->Transform_Precalculated(s, d);
}

SInt32 ColorXFormHandler::Transform_Null(const ColorXFormParamBlock&, const ColorXFormParamBlock&) const {
  // The destination keeps its contents and the call counts as a success.
  return 0;
}

// The general route, one pixel at a time: input stage, first conversion, gamut check, preview,
// second conversion, output stage. Steps that were not set up are skipped. The size comes from src
// alone, so dst must be at least as large.
SInt32 ColorXFormHandler::Transform_Normal(const ColorXFormParamBlock& src, const ColorXFormParamBlock& dst) const {
  const PackingInfo si = InfoOf(src.packing);
  const UInt32 outSpace = mOut ? mOut->GetColorSpace() : kRGB;
  const bool labIn = mInputSpace == kLab, labOut = mOutputSpace == kLab;
  const ColorXFormLUT* gamut = GetLookUpTableByKey(kGamutCheckTable);
  const ColorXFormLUT* preview = GetLookUpTableByKey(kPreviewTable);
  for (SInt32 y = 0; y < src.height; ++y) {
    for (SInt32 x = 0; x < src.width; ++x) {
      const unsigned char* sp = PixelAt(src, x, y);
      unsigned char* dp = PixelAt(dst, x, y);
      // Unused channels stay 0, so three-channel pixels still give the stages a defined fourth
      // value.
      UInt16 v[4] = {0, 0, 0, 0};
      for (int k = 0; k < si.channels; ++k) v[k] = ReadSample(sp + SInt64(k) * src.planeBytes, si.wide, labIn);
      UInt16 pcs[4] = {0, 0, 0, 0};
      if (mInputStage) mInputStage(this, v, pcs);
      // The input table marks a blank (no ink) pixel as white.
      if (pcs[0] == 0xFFFF && pcs[1] == 0xFFFF && pcs[2] == 0xFFFF && mInputStage == LUTtoPCS) {
        WriteChannels(dst, dp, GetWhiteValues(outSpace), labOut);
        continue;
      }
      if (mFirstConversion) {
        UInt16 t[3];
        mFirstConversion(pcs, t, mA1, mB1);
        // A conversion can also answer with the all-ones mark; it is resolved here, before a later
        // table reads it as a real colour.
        if (t[0] == 0xFFFF && t[1] == 0xFFFF && t[2] == 0xFFFF) {
          WriteChannels(dst, dp, GetWhiteValues(outSpace), labOut);
          continue;
        }
        pcs[0] = t[0];
        pcs[1] = t[1];
        pcs[2] = t[2];
      }
      // Both proof tables expect the proof profile's connection space, so they come after the
      // first conversion and before the second.
      if (gamut) {
        UInt16 g[4];
        gamut->LookUp(pcs, g, false);
        // The table's first output flags a colour as out of gamut above 0xF000; the pixel then
        // gets the alarm colour and skips the remaining steps.
        if (g[0] > 0xF000) {
          const UInt16 alarm[4] = {mAlarm[0], mAlarm[1], mAlarm[2], 0};
          WriteChannels(dst, dp, alarm, labOut);
          continue;
        }
      }
      if (preview) {
        UInt16 p[4];
        preview->LookUp(pcs, p, false);
        pcs[0] = p[0];
        pcs[1] = p[1];
        pcs[2] = p[2];
      }
      if (mSecondConversion) {
        // The preview table may itself produce the white mark, which has to be caught before the
        // second conversion turns it into an ordinary colour.
        if (pcs[0] == 0xFFFF && pcs[1] == 0xFFFF && pcs[2] == 0xFFFF) {
          WriteChannels(dst, dp, GetWhiteValues(outSpace), labOut);
          continue;
        }
        UInt16 t[3];
        mSecondConversion(pcs, t, mA2, mB2);
        pcs[0] = t[0];
        pcs[1] = t[1];
        pcs[2] = t[2];
      }
      UInt16 out[4] = {0, 0, 0, 0};
      if (mOutputStage) mOutputStage(this, pcs, out);
      WriteChannels(dst, dp, out, labOut);
    }
  }
  return 0;
}

// Sends pixels straight through mRGBStage, without connection space, gamut check or preview.
SInt32 ColorXFormHandler::Transform_MatrixHandler(const ColorXFormParamBlock& src,
                                                  const ColorXFormParamBlock& dst) const {
  const PackingInfo si = InfoOf(src.packing);
  const PackingInfo di = InfoOf(dst.packing);
  const bool srcCMYK = src.packing == kCMYKPlanarPacking || src.packing == kCMYKInterleaved;
  const int srcChannels = srcCMYK ? 4 : 3;
  for (SInt32 y = 0; y < src.height; ++y) {
    for (SInt32 x = 0; x < src.width; ++x) {
      const unsigned char* sp = PixelAt(src, x, y);
      unsigned char* dp = PixelAt(dst, x, y);
      UInt16 v[4] = {0, 0, 0, 0};
      UInt16 r[4] = {0, 0, 0, 0};
      if (dst.packing == kBGRInterleaved) {
        const UInt32 mask = src.channelMask;
        // The top three bits of the mask select the first, second and third channel. Channels left
        // out enter the stage as 0, and with none selected the destination pixel is not written.
        const bool c0 = mask & 0x80000000u, c1 = mask & 0x40000000u, c2 = mask & 0x20000000u;
        if (!c0 && !c1 && !c2) continue;
        if (c0 && !c1 && !c2 && src.packing != kRGBPlanarPacking) {
          v[0] = UInt16((UInt16(sp[0]) << 8) | sp[1]);
        } else {
          if (c0) v[0] = ReadSample(sp, si.wide);
          if (c1) v[1] = ReadSample(sp + src.planeBytes, si.wide);
          if (c2) v[2] = ReadSample(sp + 2 * SInt64(src.planeBytes), si.wide);
        }
        CalcColorMatrixTransform(mRGBStage, v, r);
        unsigned char* bp = dst.buffer + SInt64(y) * dst.rowBytes + SInt64(x) * 3;
        bp[0] = ToByte(r[0]);
        bp[1] = ToByte(r[1]);
        bp[2] = ToByte(r[2]);
        continue;
      }
      // A fourth source channel is read but has no effect, because the stage uses the first three
      // values only.
      for (int k = 0; k < srcChannels && k < 4; ++k) v[k] = ReadSample(sp + SInt64(k) * src.planeBytes, si.wide);
      CalcColorMatrixTransform(mRGBStage, v, r);
      if (dst.packing == kARGBInterleaved) {
        // Starts one byte in, so the alpha already in the destination is preserved.
        for (int k = 0; k < 3; ++k) dp[1 + SInt64(k) * dst.planeBytes] = ToByte(r[k]);
      } else {
        // A four-channel destination gets no ink in its fourth channel.
        const int n = (dst.packing == kCMYKPlanarPacking || dst.packing == kCMYKInterleaved ||
                       dst.packing == kCMYK16PlanarPacking || dst.packing == kCMYKInterleaved16)
                          ? 4
                          : 3;
        for (int k = 0; k < n; ++k) WriteSample(dp + SInt64(k) * dst.planeBytes, r[k], di.wide);
      }
    }
  }
  return 0;
}


namespace {
// Where one 8-bit input sample falls in a grid dimension: the offset of its
// cell, the step to the next cell (0 at the last node) and the fraction, as
// the table lookup computes them.
struct Cell {
  SInt32 offset;
  SInt32 step;
  float fraction;
};

void CellsFor(Cell (&cells)[256], const L16PARAMS& p, SInt32 stride) {
  for (SInt32 v = 0; v < 256; ++v) {
    // For v = 255 and 33 points, 65535 x 32 = 2097120 is corrected to 2097152, exactly node 32
    // with fraction 0. v = 128 gives node 16 and fraction 4112 / 65536, about 0.063.
    const SInt64 t = ToFixedDomain(SInt64(v * 257) * p.lastIndex);
    cells[v].offset = SInt32(t >> 16) * stride;
    // The last node has no neighbour; a step of 0 makes both ends of the interval the same entry,
    // so nothing beyond the grid is blended in.
    cells[v].step = (v == 255) ? 0 : stride;
    cells[v].fraction = float(t & 0xFFFF) / 65536.0f;
  }
}

// Interpolation never leaves the range of the nodes, so a scaled result
// lies in 0 ... 255 and is only rounded (Lab, scaled by 1/256, can reach
// 255.99 and is limited).
inline SInt32 ToSample(float v) {
  const SInt32 r = SInt32(v + 0.5f);
  return r > 255 ? 255 : r;
}

// Trilinear interpolation of four values per node at once (the compiler
// keeps them in one vector register); a grid of bytes gives bytes, a grid of
// 16-bit values is scaled by `scale`.  Four lanes are read: every grid has
// spare entries after its end.
template <class T>
inline void Trilinear4(const T* c000, const Cell& x, const Cell& y, const Cell& z, float* r) {
  const T* c100 = c000 + x.step;
  const T* c010 = c000 + y.step;
  const T* c110 = c100 + y.step;
  const SInt32 zs = z.step;
  for (int o = 0; o < 4; ++o) {
    // Blends the four edges along x, then the two results along y, then along z. With three
    // outputs the fourth lane reads into the following node and its result is ignored by the
    // callers.
    const float a00 = c000[o], a01 = c000[o + zs], a10 = c010[o], a11 = c010[o + zs];
    const float dx00 = a00 + (float(c100[o]) - a00) * x.fraction;
    const float dx01 = a01 + (float(c100[o + zs]) - a01) * x.fraction;
    const float dx10 = a10 + (float(c110[o]) - a10) * x.fraction;
    const float dx11 = a11 + (float(c110[o + zs]) - a11) * x.fraction;
    const float e0 = dx00 + (dx10 - dx00) * y.fraction;
    const float e1 = dx01 + (dx11 - dx01) * y.fraction;
    r[o] = e0 + (e1 - e0) * z.fraction;
  }
}

// 8-bit pixels through a three-input table of N outputs.
template <int N, class T>
void Fast3(const ColorXFormLUT& lut, const T* grid, float scale, const ColorXFormParamBlock& src,
           const ColorXFormParamBlock& dst, SInt32 dstOffset, UInt8 polarity) {
  const L16PARAMS& p = lut.GridParams();
  Cell cx[256], cy[256], cz[256];
  // The first sample moves by the largest of the three strides and the last by the smallest, which
  // is the node order of the table.
  CellsFor(cx, p, p.strides[2]);
  CellsFor(cy, p, p.strides[1]);
  CellsFor(cz, p, p.strides[0]);
  const SInt64 sp1 = src.planeBytes, sp2 = 2 * SInt64(src.planeBytes);
  const SInt64 dp = dst.planeBytes;
  for (SInt32 y = 0; y < src.height; ++y) {
    const unsigned char* s = src.buffer + SInt64(y) * src.rowBytes;
    unsigned char* d = dst.buffer + SInt64(y) * dst.rowBytes + dstOffset;
    for (SInt32 x = 0; x < src.width; ++x, s += src.colBytes, d += dst.colBytes) {
      const Cell &a = cx[s[0]], &b = cy[s[sp1]], &c = cz[s[sp2]];
      float r[4];
      Trilinear4(grid + a.offset + b.offset + c.offset, a, b, c, r);
      // An XOR with 0xFF is 255 minus the value, which turns ink amounts into stored CMYK; 0
      // leaves the sample as it is.
      for (int o = 0; o < N; ++o) d[o * dp] = UInt8(ToSample(r[o] * scale) ^ polarity);
    }
  }
}

// 8-bit CMYK through a four-input table of three outputs: the first sample
// picks two slices, each interpolated over the other three, then blended.
template <class T>
void FastCMYK(const ColorXFormLUT& lut, const T* grid, float scale, const ColorXFormParamBlock& src,
              const ColorXFormParamBlock& dst, SInt32 dstOffset, UInt8 invert, const UInt8 (&white)[3]) {
  const L16PARAMS& p = lut.GridParams();
  Cell cs[256], cx[256], cy[256], cz[256];
  // The first channel takes the outermost stride, so its cell step jumps from one slice to the
  // next.
  CellsFor(cs, p, p.strides[3]);
  CellsFor(cx, p, p.strides[2]);
  CellsFor(cy, p, p.strides[1]);
  CellsFor(cz, p, p.strides[0]);
  const SInt64 sp = src.planeBytes, dp = dst.planeBytes;
  for (SInt32 y = 0; y < src.height; ++y) {
    const unsigned char* s = src.buffer + SInt64(y) * src.rowBytes;
    unsigned char* d = dst.buffer + SInt64(y) * dst.rowBytes + dstOffset;
    for (SInt32 x = 0; x < src.width; ++x, s += src.colBytes, d += dst.colBytes) {
      // invert brings both kinds of input to ink amounts, 0 meaning no ink, which the blank test
      // and the table expect.
      const UInt8 c = UInt8(s[0] ^ invert), m = UInt8(s[sp] ^ invert), ye = UInt8(s[2 * sp] ^ invert),
                  k = UInt8(s[3 * sp] ^ invert);
      if ((c | m | ye | k) == 0) {  // blank input: the destination's white
        d[0] = white[0];
        d[dp] = white[1];
        d[2 * dp] = white[2];
        continue;
      }
      const Cell &sl = cs[c], &a = cx[m], &b = cy[ye], &cc = cz[k];
      const T* base = grid + sl.offset + a.offset + b.offset + cc.offset;
      float r0[4], r1[4];
      Trilinear4(base, a, b, cc, r0);
      // At full ink sl.step is 0 and both slices are the same. In between, c = 128 with 16 points
      // falls 0.529 of the way from slice 7 to slice 8.
      Trilinear4(base + sl.step, a, b, cc, r1);
      for (int o = 0; o < 3; ++o) d[o * dp] = UInt8(ToSample((r0[o] + (r1[o] - r0[o]) * sl.fraction) * scale));
    }
  }
}
}  // namespace

// The precalculated table as bytes when every value is of the form b x 257
// (half the memory for the fast kernels); made once, on first use.
const UInt8* ColorXFormHandler::ByteGrid(const ColorXFormLUT* lut) const {
  // A refusal is remembered too: the table is recorded first and mByteGrid is left empty, so later
  // calls return null without scanning again. The cache goes by the table's address, so the
  // entries must not change after the first use.
  if (mByteGridOf != lut) {
    mByteGridOf = lut;
    mByteGrid.clear();
    const SInt64 n = SInt64(lut->GridParams().strides[lut->InputChannels() - 1]) * lut->GridPoints();
    // The 64 spare bytes cover the fourth lane that Trilinear4 reads past the last three-output
    // node.
    std::vector<UInt8> bytes(static_cast<size_t>(n) + 64);
    for (SInt64 i = 0; i < n; ++i) {
      const UInt16 v = lut->Grid()[i];
      // 0x8080 fits as byte 128, while 0x8081 would lose its fraction, so one such value rejects
      // the whole table.
      if (v % 257 != 0) return nullptr;
      bytes[size_t(i)] = UInt8(v / 257);
    }
    mByteGrid.swap(bytes);
  }
  return mByteGrid.empty() ? nullptr : mByteGrid.data();
}

SInt32 ColorXFormHandler::Transform_Precalculated(const ColorXFormParamBlock& src,
                                                  const ColorXFormParamBlock& dst) const {
  const ColorXFormLUT* lut = GetLookUpTableByKey(kPrecalculatedTable);
  const PackingInfo si = InfoOf(src.packing);
  const PackingInfo di = InfoOf(dst.packing);
  // The profile decides this, not the packing; blank pixels and ink polarity are handled only for
  // CMYK profiles.
  const bool cmykIn = (mIn && mIn->GetColorSpace() == kCMYK);
  if (cmykIn && dst.packing == kBGRInterleaved) {
    if (lut == nullptr) return 5;  // "colorXFormLUTObj == NULL"
    // whiteIsZero means that samples are ink amounts already; otherwise each byte is flipped
    // first.
    const UInt8 polarity = src.whiteIsZero ? 0 : 0xFF;
    const UInt32 mask = src.channelMask;
    for (SInt32 y = 0; y < src.height; ++y)
      for (SInt32 x = 0; x < src.width; ++x) {
        const unsigned char* sp = PixelAt(src, x, y);
        unsigned char* dp = dst.buffer + SInt64(y) * dst.rowBytes + SInt64(x) * dst.colBytes;
        UInt16 v[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k) {
          // A channel missing from the mask stays 0 and so contributes no ink.
          if (!(mask & (0x80000000u >> k))) continue;
          const unsigned char* cp = sp + SInt64(k) * src.planeBytes;
          if (src.packing == kCMYK16PlanarPacking)
            v[k] = UInt16((UInt16(cp[0] ^ polarity) << 8) | UInt8(cp[1] ^ polarity));
          else
            v[k] = UInt16((cp[0] ^ polarity) * 257);
        }
        UInt16 r[4];
        lut->LookUp(v, r, false);
        // Red goes to the last byte and blue to the first; the high byte is taken without
        // rounding.
        dp[2] = UInt8(r[0] >> 8);
        dp[1] = UInt8(r[1] >> 8);
        dp[0] = UInt8(r[2] >> 8);
      }
    return 0;
  }
  if (lut == nullptr) throw CLoggingException("Transform_Precalculated", "colorXFormLUTObj == NULL");
  // Lab results are the 16-bit Lab encoding, narrowed by 256; a blank
  // (no ink) CMYK pixel becomes the destination space's white.
  const bool labOut = mOutputSpace == kLab;
  const UInt16* white16 = GetWhiteValues(mOutputSpace);
  const UInt8 white8[3] = {labOut ? ToLabByte(white16[0]) : ToByte(white16[0]),
                           labOut ? ToLabByte(white16[1]) : ToByte(white16[1]),
                           labOut ? ToLabByte(white16[2]) : ToByte(white16[2])};
  // Whole 8-bit buffers through a plain grid take the fast kernels: the
  // lookup below, with the cells of every sample worked out once per call
  // and the interpolation in floating point (results within one unit of it).
  if (!si.wide && !di.wide && lut->GetFlags() == ColorXFormLUT::kGrid && !lut->IsLabInput8() &&
      !lut->IsLabOutput8() && lut->Grid() && SInt64(src.width) * src.height >= 64) {
    // Buffers under 64 pixels use the loops further down, since the kernels rebuild their
    // 256-entry cell tables in each call.
    const bool argbOut = dst.packing == kARGBInterleaved;
    const bool fourOut = dst.packing == kCMYKPlanarPacking || dst.packing == kCMYKInterleaved;
    const bool fourIn = src.packing == kCMYKPlanarPacking || src.packing == kCMYKInterleaved;
    const int outs = fourOut ? 4 : 3;
    // Lab nodes are multiples of 256, not 257, so no byte copy is tried. The scale then brings
    // each kind of grid to 0 ... 255: 1 for bytes, 1/256 for Lab and 1/257 for the rest.
    const UInt8* bytes = labOut ? nullptr : ByteGrid(lut);
    const float scale = bytes ? 1.0f : labOut ? 1.0f / 256.0f : 1.0f / 257.0f;
    const SInt32 offset = argbOut ? 1 : 0;
    // A kernel runs only when packing and table agree on the channel counts; other combinations
    // fall through to the general loops.
    if (cmykIn && fourIn && lut->InputChannels() == 4 && lut->OutputChannels() == 3 && outs == 3) {
      const UInt8 invert = src.whiteIsZero ? 0 : 0xFF;
      if (bytes)
        FastCMYK(*lut, bytes, scale, src, dst, offset, invert, white8);
      else
        FastCMYK(*lut, lut->Grid(), scale, src, dst, offset, invert, white8);
      return 0;
    }
    if (!cmykIn && !fourIn && (src.channelMask & 0xE0000000u) == 0xE0000000u && lut->InputChannels() == 3 &&
        lut->OutputChannels() == outs) {
      // Four outputs are ink and are flipped to stored form, as the slower loop does with its
      // polarity.
      if (outs == 4) {
        if (bytes)
          Fast3<4>(*lut, bytes, scale, src, dst, 0, 0xFF);
        else
          Fast3<4>(*lut, lut->Grid(), scale, src, dst, 0, 0xFF);
      } else {
        if (bytes)
          Fast3<3>(*lut, bytes, scale, src, dst, offset, 0);
        else
          Fast3<3>(*lut, lut->Grid(), scale, src, dst, offset, 0);
      }
      return 0;
    }
  }
  const bool srcFour = src.packing == kCMYKPlanarPacking || src.packing == kCMYK16PlanarPacking ||
                       src.packing == kCMYKInterleaved || src.packing == kCMYKInterleaved16;
  const int sn = srcFour ? 4 : 3;
  const bool argb = dst.packing == kARGBInterleaved;
  const bool dstFour = dst.packing == kCMYKPlanarPacking || dst.packing == kCMYK16PlanarPacking ||
                       dst.packing == kCMYKInterleaved || dst.packing == kCMYKInterleaved16;
  const int dn = dstFour ? 4 : 3;
  const SInt64 dstPlane = dst.planeBytes;
  const SInt64 srcPlane = src.planeBytes;
  if (cmykIn) {
    // Flipping 16 bits keeps the b x 257 form: 0x8080 becomes 0x7F7F, the widened 127.
    const UInt16 invert = src.whiteIsZero ? 0 : 0xFFFF;
    for (SInt32 y = 0; y < src.height; ++y)
      for (SInt32 x = 0; x < src.width; ++x) {
        const unsigned char* sp = PixelAt(src, x, y);
        unsigned char* dp = PixelAt(dst, x, y) + (argb ? 1 : 0);
        UInt16 v[4] = {0, 0, 0, 0};
        for (int k = 0; k < sn; ++k) v[k] = UInt16(ReadSample(sp + k * srcPlane, si.wide) ^ invert);
        UInt16 r[4];
        // No ink at all bypasses the table, so paper white does not depend on the value stored in
        // that node.
        if ((v[0] | v[1] | v[2] | v[3]) == 0)
          for (int k = 0; k < 4; ++k) r[k] = white16[k];
        else
          lut->LookUp(v, r, false);
        for (int k = 0; k < dn; ++k) WriteSample(dp + k * dstPlane, r[k], di.wide, labOut);
      }
    return 0;
  }
  // CMYK destinations receive 255 for no ink: a table value of 0 is flipped to 65535 and written
  // as byte 255.
  const UInt16 polarity = (dst.packing == kCMYKPlanarPacking || dst.packing == kCMYKInterleaved ||
                           dst.packing == kCMYK16PlanarPacking || dst.packing == kCMYKInterleaved16)
                              ? 0xFFFF
                              : 0;
  const UInt32 mask = src.channelMask & 0xE0000000u;
  // With no channel selected there is nothing to convert, and the destination is left as it was.
  if (mask == 0) return 0;
  const bool all = mask == 0xE0000000u;
  for (SInt32 y = 0; y < src.height; ++y)
    for (SInt32 x = 0; x < src.width; ++x) {
      const unsigned char* sp = PixelAt(src, x, y);
      unsigned char* dp = PixelAt(dst, x, y) + (argb ? 1 : 0);
      UInt16 v[4] = {0, 0, 0, 0};
      if (all) {
        for (int k = 0; k < 3; ++k) v[k] = ReadSample(sp + k * srcPlane, si.wide);
      } else {
        for (int k = 0; k < 3; ++k)
          if (mask & (0x80000000u >> k)) v[k] = UInt16(sp[k] * 257);
      }
      UInt16 r[4];
      lut->LookUp(v, r, false);
      for (int k = 0; k < dn; ++k) WriteSample(dp + k * dstPlane, UInt16(r[k] ^ polarity), di.wide, labOut);
    }
  return 0;
}

extern "C" ColorXFormHandler* cmsCreateProofingTransform(ColorXFormProfile* in, UInt32 inFormat,
                                                         ColorXFormProfile* out, UInt32 outFormat,
                                                         ColorXFormProfile* proof, icRenderingIntent intent,
                                                         icRenderingIntent proofIntent, UInt32 flags) {
  // Owned here until set-up succeeds, so a throw or a bad status frees the half-built handler; on
  // success it passes to the caller. A non-zero status becomes an exception, so null is not
  // returned. proof may be null, which leaves out the preview leg.
  std::unique_ptr<ColorXFormHandler> handler(
      new ColorXFormHandler(intent, in, out, proof, inFormat, outFormat, proofIntent));
  const SInt32 status = handler->Initialise(flags);
  if (status != 0)
    throw CLoggingException("cmsCreateProofingTransform", "transform set-up failed with status %d", int(status));
  return handler.release();
}
