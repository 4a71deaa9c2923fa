/*
 * Holds the settings of tonal and colour corrections as layers, one class per kind, and moves them
 * between three forms: a parsed document, the engine's own stream and tagged Photoshop blocks. A
 * layer is made either from defaults or arguments, or from a document's current layer, where the
 * base constructor takes the adjustment type and the derived one fetches the settings. In the
 * engine's stream the base part comes first and a kind's settings follow, so each read must mirror
 * its write. Lookup tables are derived data: they are not streamed, and the code that replaces the
 * settings rebuilds them afterwards. Exported blocks state their length before the body, so a
 * length and its body have to change together.
 */
#include "engine/CAdjustmentLayer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/AdjustmentTables.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "foundation/LStream.h"
#include "photoshop/CLayerInfo.h"
#include "photoshop/CLayeredImageFile.h"
#include "toolbox/OSUtils.h"

namespace {
// The parameter is an array of five characters, four plus the terminator, so a literal of another
// length does not compile.
constexpr UInt32 Key(const char (&s)[5]) { return FourCharCode32(s); }
// Takes 32 bits so that any 16-bit setting can be passed unchanged; 250 becomes 100 and -130
// becomes -100.
SInt16 Clamp100(SInt32 v) { return SInt16(std::clamp(v, -100, 100)); }
}  // namespace

// ---- CAdjustmentLayer ---------------------------------------------------------------

// Each kind then sets its own adjustment type, so that a layer made by the
// engine's factories answers to the settings operations of its kind.
CAdjustmentLayer::CAdjustmentLayer(CPrivateImageEngine* engine, UInt32 kind) : CImageLayer(engine, true), mKind(kind) {}

CAdjustmentLayer::CAdjustmentLayer(CPrivateImageEngine* engine, LayerInfo& info, const CLayeredImageFile& file,
                                   UInt32 kind)
    : CImageLayer(engine, info, false), mKind(kind) {
  const SInt32 type = file.GetAdjustmentLayerType(-1);
  // Types 0 to 15 are kept as the file gives them. A negative value or one of 16 and above falls
  // back to the generic type, so the enum never holds a value outside its list.
  mAdjustmentType = (type >= 0 && type < SInt32(kAdjustmentTypeCount)) ? TAdjustmentLayerType(type) : kGenericAdjustment;
  // The base was constructed with false here, unlike in the other constructor, so the flag has to
  // be set explicitly.
  SetAdjustmentFlag(true);
  // A gradient fill keeps the descriptor it was read with, to write it back.
  if (kind == kGDT1) {
    const CLayerInfo* layer = file.GetCurrentLayer();
    const std::vector<unsigned char>* body = layer ? layer->GetBlock(Key("GdFl")) : nullptr;
    if (body && !body->empty()) {
      mDocumentBlockKey = Key("GdFl");
      mDocumentBlock = *body;
    }
  }
}

CAdjustmentLayer::~CAdjustmentLayer() = default;

// A mask channel of -1 means the layer has no mask.
CRect CAdjustmentLayer::Bounds() const { return GetMaskChannel() == -1 ? CRect() : GetMaskChannelBounds(); }

void CAdjustmentLayer::read(LStream& in) {
  CImageLayer::read(in);
  UInt32 type = 0;
  in >> type;
  // The value is unsigned, so this one comparison covers the whole range. It comes before the
  // cast, and a refused record leaves the adjustment type as it was, though the image-layer part
  // has already been read.
  if (type >= kAdjustmentTypeCount)
    throw CException("CAdjustmentLayer does not recognise the adjustment type being streamed in", 0);
  mAdjustmentType = TAdjustmentLayerType(type);
}

void CAdjustmentLayer::write(LStream& out) const {
  // The kind code goes out through the base record. read does not consume it: the caller must have
  // taken it from the stream already, to know which class to create.
  CImageLayer::write(out, mKind);
  out << UInt32(mAdjustmentType);
}

void CAdjustmentLayer::Blend(SInt32, const BlendInfo&, const BlendInfo&, unsigned char*, bool) const {}

// The length counts the body alone, not the 12 bytes of signature, key and length written here.
// The caller must follow with exactly that many bytes.
void CAdjustmentLayer::WriteBlockHead(LStream& out, UInt32 key, SInt32 length) {
  out << Key("8BIM") << key << length;
}

void CAdjustmentLayer::ExportInPhotoShopFormat(LStream& out) const {
  const size_t n = mDocumentBlock.size();
  // Writes nothing at all, not even a block head, when no block was kept or ForgetDocumentBlock
  // has cleared it. The upper limit exists because the length field is a signed 32-bit value.
  if (mDocumentBlockKey == 0 || n == 0 || n > size_t(INT32_MAX)) return;
  WriteBlockHead(out, mDocumentBlockKey, SInt32(n));
  // The body opens with the descriptor version (16) in the byte order of
  // the document it came from; it is written in the order of this stream.
  // The descriptor after it is big-endian in every document.
  const unsigned char* b = mDocumentBlock.data();
  if (n >= 4) {
    // Both byte orders are tried because the kept body does not record which one it uses: 00 00 00
    // 10 gives 16 as big-endian, 10 00 00 00 gives 16 as little-endian.
    const UInt32 big = (UInt32(b[0]) << 24) | (UInt32(b[1]) << 16) | (UInt32(b[2]) << 8) | b[3];
    const UInt32 little = (UInt32(b[3]) << 24) | (UInt32(b[2]) << 16) | (UInt32(b[1]) << 8) | b[0];
    if (big == 16 || little == 16) {
      out << SInt32(16);
      // The four version bytes were replaced by the value above, so the rest is n - 4 bytes and
      // the total still equals the length in the block head.
      if (n > 4) out.WriteData(b + 4, SInt32(n - 4));
      return;
    }
  }
  // A body that does not open with version 16, or is shorter than four bytes, goes out byte for
  // byte.
  out.WriteData(b, SInt32(n));
}

// ---- Levels ----------------------------------------------------------------------------

CLevelAdjustmentLayer::CLevelAdjustmentLayer(CPrivateImageEngine* engine) : CAdjustmentLayer(engine, kLVL1) {
  SetLayerType(kLevelsLayer);
  SetAdjustmentType(kLevelsAdjustment);
}

CLevelAdjustmentLayer::CLevelAdjustmentLayer(CPrivateImageEngine* engine, LayerInfo& info,
                                             const CLayeredImageFile& file)
    : CAdjustmentLayer(engine, info, file, kLVL1) {
  // The adjustment type is not set in the document constructors, here or in the classes below: the
  // base constructor has already taken it from the file.
  SetLayerType(kLevelsLayer);
  // Filled on the side and adopted only on success, because a null mLevels is how the layer says
  // it has no levels.
  auto levels = std::make_unique<levelRecordArray>();
  if (file.GetLevelRecord(levels.get(), -1)) {
    // Must precede the table build, which divides by the distance between input floor and ceiling.
    // Document values are corrected here, whereas SetLevels refuses bad ones.
    levels->ClampIntoOrder();
    mLevels = std::move(levels);
    BuildLookUpTables();
  }
}

CLevelAdjustmentLayer::~CLevelAdjustmentLayer() = default;

bool CLevelAdjustmentLayer::GetLevels(levelRecordArray* out) const {
  if (!mLevels || !out) return false;
  *out = *mLevels;
  return true;
}

void CLevelAdjustmentLayer::SetLevels(const levelRecordArray* levels) {
  if (!mLevels) mLevels = std::make_unique<levelRecordArray>();
  // A null argument just makes sure that the layer has a record: a default one was created above
  // if there was none, and an existing one stays as it is.
  if (!levels) return;
  auto fail = [](const char* what, SInt32 index) {
    char text[96];
    std::snprintf(text, sizeof text, "SetLevels %s out of range on level %d", what, int(index));
    throw CException(text, 0);
  };
  // All records are checked before the copy below, so a bad record in the middle cannot leave the
  // set half replaced.
  for (SInt32 i = 0; i < levelRecordArray::kRecords; ++i) {
    const levelRecord& r = levels->records[i];
    // The cast to unsigned lets one comparison catch negative values too: -1 becomes 65535 and
    // fails.
    if (UInt16(r.inputFloor) > 253) fail("input std::floor", i);
    // The ceiling must also lie above the floor: the tables divide by the
    // difference.
    if (r.inputCeiling < 2 || r.inputCeiling > 255 || r.inputCeiling <= r.inputFloor) fail("input ceiling", i);
    if (UInt16(r.outputFloor) > 255) fail("output std::floor", i);
    if (UInt16(r.outputCeiling) > 255) fail("output ceiling", i);
    if (r.gamma < 10 || r.gamma > 999) fail("gamma", i);
  }
  *mLevels = *levels;
  BuildLookUpTables();
}

void CLevelAdjustmentLayer::BuildLookUpTables() {
  // Without levels the tables keep their present contents, so HasLevels should be asked before
  // they are relied on.
  if (mLevels) mLevels->BuildLookUpTables(mInput, mOutput);
}

void CLevelAdjustmentLayer::read(LStream& in) {
  CAdjustmentLayer::read(in);
  // Dropped first, so a stream that says there are no levels, or a failure further on, does not
  // leave the former ones in place.
  mLevels.reset();
  SInt32 count = 0;
  in >> count;
  // The count serves as a present-or-absent mark: any positive value leads to one read of the
  // whole record set, whatever its number.
  if (count > 0) {
    auto levels = std::make_unique<levelRecordArray>();
    levels->read(in);
    mLevels = std::move(levels);
  }
  BuildLookUpTables();
}

void CLevelAdjustmentLayer::write(LStream& out) const {
  CAdjustmentLayer::write(out);
  // Zero tells read that no record follows; it must stay in step with the test there.
  out << SInt32(mLevels ? levelRecordArray::kRecords : 0);
  if (mLevels) mLevels->write(out);
}

void CLevelAdjustmentLayer::ExportInPhotoShopFormat(LStream& out) const {
  // The length is a constant, so it must equal what levelRecordArray::write emits. The block is
  // written even without levels.
  WriteBlockHead(out, Key("levl"), 292);
  if (mLevels) mLevels->write(out);
  else levelRecordArray().write(out);
}

// ---- Curves ----------------------------------------------------------------------------

CCurveAdjustmentLayer::CCurveAdjustmentLayer(CPrivateImageEngine* engine) : CAdjustmentLayer(engine, kCRV1) {
  SetLayerType(kCurvesLayer);
  SetAdjustmentType(kCurvesAdjustment);
}
CCurveAdjustmentLayer::CCurveAdjustmentLayer(CPrivateImageEngine* engine, LayerInfo& info,
                                             const CLayeredImageFile& file)
    : CAdjustmentLayer(engine, info, file, kCRV1) {
  SetLayerType(kCurvesLayer);
  file.GetAdjustmentCurves(mCurves, -1);
}
CCurveAdjustmentLayer::~CCurveAdjustmentLayer() = default;

void CCurveAdjustmentLayer::read(LStream& in) {
  CAdjustmentLayer::read(in);
  // Read into a local map, so an exception part of the way leaves the layer's present curves
  // alone.
  CurveMap curves;
  curves.read(in);
  // Streams written before the map held five slots carry a curve for every
  // mapped channel up to 15; those past the fifth slot are read and dropped
  // so that the layers after this one stay in step.
  if (curves.GetKind() == CurveMap::kCurvesKind)
    for (SInt32 c = CurveMap::kSlots; c < 16; ++c)
      if (curves.hasCurve(c)) PSCurve skipped(&in);
  mCurves = curves;
}

void CCurveAdjustmentLayer::write(LStream& out) const {
  CAdjustmentLayer::write(out);
  mCurves.write(out);
}

void CCurveAdjustmentLayer::ExportInPhotoShopFormat(LStream& out) const {
  // The map's size depends on its curves, and the length has to be written before them. The map is
  // therefore written once to a scratch stream to be measured, then again to the real one.
  LHandleStream body(LStream::kBigEndian);
  mCurves.write(body);
  const SInt32 size = body.GetLength();
  // Rounds up to a multiple of 4: a body of 30 bytes gives 32, and the loop below adds two zeros.
  // The stated length includes this padding.
  const SInt32 length = (size + 3) & ~3;
  WriteBlockHead(out, Key("curv"), length);
  // Written afresh rather than copied from the scratch stream, which is big-endian, so that the
  // numbers follow the byte order of the output.
  mCurves.write(out);
  for (SInt32 i = size; i < length; ++i) out << static_cast<unsigned char>(0);
}

// ---- Brightness and contrast -----------------------------------------------------------

CBrightnessAdjustmentLayer::CBrightnessAdjustmentLayer(CPrivateImageEngine* engine, signed char brightness,
                                                       signed char contrast)
    : CAdjustmentLayer(engine, kBAJ1), mBrightness(brightness), mContrast(contrast) {
  SetLayerType(kBrightnessLayer);
  SetAdjustmentType(kBrightnessContrastAdjustment);
  BuildLookUpTables();
}
CBrightnessAdjustmentLayer::CBrightnessAdjustmentLayer(CPrivateImageEngine* engine, LayerInfo& info,
                                                       const CLayeredImageFile& file)
    : CAdjustmentLayer(engine, info, file, kBAJ1) {
  SetLayerType(kBrightnessLayer);
  // Zeroed so that the clamping below works on defined values even if the file sets neither.
  SInt16 brightness = 0, contrast = 0;
  file.GetBrightnessContrast(brightness, contrast, -1);
  mBrightness = Clamp100(brightness);
  mContrast = Clamp100(contrast);
  BuildLookUpTables();
}
CBrightnessAdjustmentLayer::~CBrightnessAdjustmentLayer() = default;

void CBrightnessAdjustmentLayer::SetBrightnessAndContrast(SInt16 brightness, SInt16 contrast) {
  // Out-of-range values are not refused: 150 and -130 are stored as 100 and -100, so the getters
  // may answer something other than what was passed.
  mBrightness = Clamp100(brightness);
  mContrast = Clamp100(contrast);
  BuildLookUpTables();
}

void CBrightnessAdjustmentLayer::BuildLookUpTables() {
  // Works from the two stored members, so they must be assigned before the call. The three tables
  // are replaced together.
  adjtables::BuildBrightnessContrast(mBrightness, mContrast, mContrastCurve, mContrastTable, mBrightnessTable);
}

void CBrightnessAdjustmentLayer::read(LStream& in) {
  CAdjustmentLayer::read(in);
  SInt16 b = 0, c = 0;
  in >> b >> c;
  // Clamped again, since the stream may carry any 16-bit value; the tables must follow the clamped
  // numbers.
  mBrightness = Clamp100(b);
  mContrast = Clamp100(c);
  BuildLookUpTables();
}

void CBrightnessAdjustmentLayer::write(LStream& out) const {
  CAdjustmentLayer::write(out);
  out << mBrightness << mContrast;
}

void CBrightnessAdjustmentLayer::ExportInPhotoShopFormat(LStream& out) const {
  WriteBlockHead(out, Key("brit"), 8);
  // Two 16-bit values and one 32-bit value, 2 + 2 + 4, make up the 8 bytes announced above.
  out << mBrightness << mContrast << UInt32(0x007F0000);
}

// ---- Colour balance --------------------------------------------------------------------

CColourBalanceAdjustmentLayer::CColourBalanceAdjustmentLayer(CPrivateImageEngine* engine)
    : CAdjustmentLayer(engine, kCBJ2) {
  SetLayerType(kColourBalanceLayer);
  SetAdjustmentType(kColourBalanceAdjustment);
}
CColourBalanceAdjustmentLayer::CColourBalanceAdjustmentLayer(CPrivateImageEngine* engine, LayerInfo& info,
                                                             const CLayeredImageFile& file)
    : CAdjustmentLayer(engine, info, file, kCBJ2) {
  SetLayerType(kColourBalanceLayer);
  file.GetColourBalance(mBalance, -1);
  // The clamp has to come before the tables, which are built from the stored balance.
  mBalance.Clamp();
  BuildLookUpTables();
}
CColourBalanceAdjustmentLayer::~CColourBalanceAdjustmentLayer() = default;

void CColourBalanceAdjustmentLayer::SetColourBalance(const ColourBalance& balance) {
  // Copied first and clamped in place, so the caller's balance stays untouched.
  mBalance = balance;
  mBalance.Clamp();
  BuildLookUpTables();
}

void CColourBalanceAdjustmentLayer::BuildLookUpTables() {
  // One table for each of the three channels, all derived from the same balance, so a change to
  // any part of it calls for a full rebuild.
  adjtables::BuildColourBalance(mBalance, mTables[0], mTables[1], mTables[2]);
}

void CColourBalanceAdjustmentLayer::read(LStream& in) {
  CAdjustmentLayer::read(in);
  mBalance.read(in);
  // The stream carries the balance but not the tables, which would otherwise still belong to the
  // former settings.
  BuildLookUpTables();
}

void CColourBalanceAdjustmentLayer::write(LStream& out) const {
  CAdjustmentLayer::write(out);
  mBalance.write(out);
}

void CColourBalanceAdjustmentLayer::ExportInPhotoShopFormat(LStream& out) const {
  // A fixed length that must match what ColourBalance::write emits.
  WriteBlockHead(out, Key("blnc"), 20);
  mBalance.write(out);
}

// ---- Hue and saturation ----------------------------------------------------------------

CHueAdjustmentLayer::CHueAdjustmentLayer(CPrivateImageEngine* engine) : CAdjustmentLayer(engine, kHUS1) {
  SetLayerType(kHueLayer);
  SetAdjustmentType(kHueSaturationAdjustment);
}
CHueAdjustmentLayer::CHueAdjustmentLayer(CPrivateImageEngine* engine, LayerInfo& info, const CLayeredImageFile& file)
    : CAdjustmentLayer(engine, info, file, kHUS1) {
  SetLayerType(kHueLayer);
  CHueSettings settings;
  file.GetHueSaturationSettings(settings, -1);
  // Values from a document are brought into range, whereas SetSettings refuses the same values
  // with an exception. A document with odd numbers can thus still be opened.
  settings.ClampIntoRange();
  mSettings = settings;
  BuildLookUpTables();
}
CHueAdjustmentLayer::~CHueAdjustmentLayer() = default;

bool CHueAdjustmentLayer::SetSettings(const CHueSettings& settings) {
  // Throws before anything is assigned, so refused settings leave both the old ones and the
  // colorizer as they were. A refusal is told by the exception; the result is true whenever the
  // method returns.
  settings.Validate();
  mSettings = settings;
  BuildLookUpTables();
  return true;
}

void CHueAdjustmentLayer::read(LStream& in) {
  CAdjustmentLayer::read(in);
  CHueSettings settings;
  settings.read(in);
  // Assigned after a complete read and before the rebuild, because the colorizer is reset from the
  // mSettings member and not from the local copy.
  mSettings = settings;
  BuildLookUpTables();
}

void CHueAdjustmentLayer::write(LStream& out) const {
  CAdjustmentLayer::write(out);
  mSettings.write(out);
}

void CHueAdjustmentLayer::ExportInPhotoShopFormat(LStream& out) const {
  // The length depends on the settings' version and must agree with the form that their write
  // chooses for that version.
  WriteBlockHead(out, Key("hue2"), mSettings.GetVersion() == 1 ? 52 : 100);
  mSettings.write(out);
}

// ---- Channel mixer ---------------------------------------------------------------------

CColourMixingAdjustmentLayer::CColourMixingAdjustmentLayer(CPrivateImageEngine* engine)
    : CAdjustmentLayer(engine, kCMX1) {
  SetLayerType(kChannelMixerLayer);
  SetAdjustmentType(kChannelMixerAdjustment);
}
CColourMixingAdjustmentLayer::CColourMixingAdjustmentLayer(CPrivateImageEngine* engine, LayerInfo& info,
                                                           const CLayeredImageFile& file)
    : CAdjustmentLayer(engine, info, file, kCMX1) {
  SetLayerType(kChannelMixerLayer);
  // Has to come before the mode is set below, so that the engine's mode prevails over one that
  // came with the values.
  file.GetMixingValues(mValues, -1);
  // The tables follow the pixels of the engine, which took the document's
  // mode.
  if (engine) mValues.mode = engine->mode();
  BuildLookUpTables();
}
CColourMixingAdjustmentLayer::~CColourMixingAdjustmentLayer() = default;

void CColourMixingAdjustmentLayer::SetMixingValues(const mixingValues& values) {
  // Percentages are brought into their band the way reading does.
  LHandleStream copy(LStream::kBigEndian);
  // Writing to a scratch stream and reading back passes the caller's values through the same
  // checks as streamed ones, with no second copy of those rules here.
  values.write(copy);
  // The marker stands at the end after writing and must go back to the start before the values can
  // be read.
  copy.SetMarker(0, LStream::kFromStart);
  // Starts out with the caller's mode. mValues is replaced only after the read has succeeded, so
  // an exception leaves the mixer unchanged.
  mixingValues checked(values.mode);
  checked.read(copy);
  mValues = checked;
  BuildLookUpTables();
}

void CColourMixingAdjustmentLayer::BuildLookUpTables() { adjtables::BuildChannelMixer(mValues, mWorking, mConstants); }

void CColourMixingAdjustmentLayer::read(LStream& in) {
  CAdjustmentLayer::read(in);
  mValues.read(in);
  // The layer's own engine decides the pixel mode the settings are for.
  if (const CPrivateImageEngine* engine = Engine()) {
    const SInt32 m = engine->mode();
    // Only an engine mode of 4 or 5 replaces the mode here; with any other, or without an engine,
    // mValues keeps the one it has.
    if (m == 4 || m == 5) mValues.mode = m;
  }
  BuildLookUpTables();
}

void CColourMixingAdjustmentLayer::write(LStream& out) const {
  CAdjustmentLayer::write(out);
  mValues.write(out);
}

void CColourMixingAdjustmentLayer::ExportInPhotoShopFormat(LStream& out) const {
  // A fixed length that must match what mixingValues::write emits.
  WriteBlockHead(out, Key("mixr"), 44);
  mValues.write(out);
}

// ---- Selective colour ------------------------------------------------------------------

CSelectiveColourAdjustmentLayer::CSelectiveColourAdjustmentLayer(CPrivateImageEngine* engine)
    : CAdjustmentLayer(engine, kSLC1), mMode(engine ? engine->mode() : 0) {
  SetLayerType(kSelectiveColourLayer);
  SetAdjustmentType(kSelectiveColourAdjustment);
}
CSelectiveColourAdjustmentLayer::CSelectiveColourAdjustmentLayer(CPrivateImageEngine* engine, LayerInfo& info,
                                                                 const CLayeredImageFile& file)
    : CAdjustmentLayer(engine, info, file, kSLC1), mMode(engine ? engine->mode() : 0) {
  SetLayerType(kSelectiveColourLayer);
  // Missing settings are an error for this kind, unlike for levels, where the layer simply goes
  // without. The throw leaves the constructor, so no layer comes into being.
  if (!file.GetSelectiveColours(mSettings, -1))
    throw CException("CSelectiveColourAdjustmentLayer: selective colours not available", 0);
  BuildLookUpTables();
}
CSelectiveColourAdjustmentLayer::~CSelectiveColourAdjustmentLayer() = default;

void CSelectiveColourAdjustmentLayer::SetSelectiveColors(const selectiveColour& settings) {
  // The same round trip as in SetMixingValues: the reader's rules are applied to the caller's
  // settings, and mSettings changes only if that read succeeds.
  LHandleStream copy(LStream::kBigEndian);
  settings.write(copy);
  copy.SetMarker(0, LStream::kFromStart);
  selectiveColour checked;
  checked.read(copy);
  mSettings = checked;
  BuildLookUpTables();
}

void CSelectiveColourAdjustmentLayer::BuildLookUpTables() {
  // Depends on the stored mode as well as the settings, so mMode must be set before the first
  // build; the constructors do so in their initialiser lists.
  adjtables::BuildSelectiveColour(mSettings, mMode, mPlates);
}

void CSelectiveColourAdjustmentLayer::read(LStream& in) {
  CAdjustmentLayer::read(in);
  mSettings.read(in);
  BuildLookUpTables();
}

void CSelectiveColourAdjustmentLayer::write(LStream& out) const {
  CAdjustmentLayer::write(out);
  mSettings.write(out);
}

void CSelectiveColourAdjustmentLayer::ExportInPhotoShopFormat(LStream& out) const {
  // A fixed length that must match what selectiveColour::write emits.
  WriteBlockHead(out, Key("selc"), 84);
  mSettings.write(out);
}

// ---- Threshold -------------------------------------------------------------------------

CThreshholdAdjustmentLayer::CThreshholdAdjustmentLayer(CPrivateImageEngine* engine, unsigned char level)
    : CAdjustmentLayer(engine, kTHH1), mLevel(level) {
  SetLayerType(kThresholdLayer);
  SetAdjustmentType(kThresholdAdjustment);
}
// Just the low byte of the file's threshold is kept: 128 stays 128, while 300 would become 44.
// There is no table to build, as the level itself is the whole setting.
CThreshholdAdjustmentLayer::CThreshholdAdjustmentLayer(CPrivateImageEngine* engine, LayerInfo& info,
                                                       const CLayeredImageFile& file)
    : CAdjustmentLayer(engine, info, file, kTHH1),
      mLevel(static_cast<unsigned char>(file.GetThreshhold(-1) & 0xFF)) {
  SetLayerType(kThresholdLayer);
}
CThreshholdAdjustmentLayer::~CThreshholdAdjustmentLayer() = default;

void CThreshholdAdjustmentLayer::read(LStream& in) {
  CAdjustmentLayer::read(in);
  in >> mLevel;
}

void CThreshholdAdjustmentLayer::write(LStream& out) const {
  CAdjustmentLayer::write(out);
  // One byte in the engine's stream, matching the unsigned char that read takes. The exported
  // block uses 16 bits for the same level.
  out << mLevel;
}

void CThreshholdAdjustmentLayer::ExportInPhotoShopFormat(LStream& out) const {
  WriteBlockHead(out, Key("thrs"), 4);
  // The level is widened to 16 bits and followed by a 16-bit zero, 2 + 2, to fill the 4 bytes
  // announced.
  out << SInt16(mLevel) << SInt16(0);
}

// ---- Invert ----------------------------------------------------------------------------

CInvertAdjustmentLayer::CInvertAdjustmentLayer(CPrivateImageEngine* engine) : CAdjustmentLayer(engine, kINV1) {
  SetLayerType(kInvertLayer);
  SetAdjustmentType(kInvertAdjustment);
  // Only a layer made by the engine is named here; one from a document keeps the name in its layer
  // record. The plain and wide names are separate settings, so both are given.
  SetName("Invert");
  SetUnicodeName(L"Invert");
}
CInvertAdjustmentLayer::CInvertAdjustmentLayer(CPrivateImageEngine* engine, LayerInfo& info,
                                               const CLayeredImageFile& file)
    : CAdjustmentLayer(engine, info, file, kINV1) {
  SetLayerType(kInvertLayer);
}
CInvertAdjustmentLayer::~CInvertAdjustmentLayer() = default;

// Inversion has no settings, so nothing follows the base record, and the inherited read suffices.
void CInvertAdjustmentLayer::write(LStream& out) const { CAdjustmentLayer::write(out); }

// The head alone is the complete block: its presence says that the layer inverts.
void CInvertAdjustmentLayer::ExportInPhotoShopFormat(LStream& out) const { WriteBlockHead(out, Key("nvrt"), 0); }

// ---- Posterize -------------------------------------------------------------------------

CPosterizeAdjustmentLayer::CPosterizeAdjustmentLayer(CPrivateImageEngine* engine, SInt32 levels)
    : CAdjustmentLayer(engine, kPAJ1), mLevels(std::clamp(levels, 2, 255)) {
  SetLayerType(kPosterizeLayer);
  SetAdjustmentType(kPosterizeAdjustment);
  BuildLookUpTables();
}
// The file's level is stored unchecked at first, then corrected in the body before the table is
// built: 1 becomes 2, and 300 becomes 255.
CPosterizeAdjustmentLayer::CPosterizeAdjustmentLayer(CPrivateImageEngine* engine, LayerInfo& info,
                                                     const CLayeredImageFile& file)
    : CAdjustmentLayer(engine, info, file, kPAJ1), mLevels(file.GetPosterisationLevel(-1)) {
  SetLayerType(kPosterizeLayer);
  if (mLevels <= 1) {
    SystemLog(3, "The posterisation level is out of range. Corrected to 2");
    mLevels = 2;
  }
  // The table has 256 entries: more levels than that posterize nothing.
  mLevels = std::min<SInt32>(mLevels, 255);
  BuildLookUpTables();
}
CPosterizeAdjustmentLayer::~CPosterizeAdjustmentLayer() = default;

// BuildLookUpTables in the header forwards to this. It expects mLevels to be within 2 to 255
// already, which the constructors, the setter and read each see to.
void CPosterizeAdjustmentLayer::adjtables_BuildPosterize() { adjtables::BuildPosterize(mLevels, mTable); }

void CPosterizeAdjustmentLayer::SetPosterization(unsigned char levels) {
  // Testing for equality first cannot let 0 or 1 slip through, because the stored count is never
  // below 2. No upper check is needed, as an unsigned char ends at 255.
  if (levels == mLevels) return;
  if (levels < 2) throw CLoggingException("SetPosterization", "Posterisation level out of range");
  mLevels = levels;
  BuildLookUpTables();
}

void CPosterizeAdjustmentLayer::read(LStream& in) {
  CAdjustmentLayer::read(in);
  SInt32 levels = 0;
  in >> levels;
  // The stream holds a full 32-bit count, so 0 or a negative number becomes 2 and 1000 becomes 255
  // before the table is built.
  mLevels = std::clamp(levels, 2, 255);
  BuildLookUpTables();
}

void CPosterizeAdjustmentLayer::write(LStream& out) const {
  CAdjustmentLayer::write(out);
  out << mLevels;
}

void CPosterizeAdjustmentLayer::ExportInPhotoShopFormat(LStream& out) const {
  WriteBlockHead(out, Key("post"), 4);
  // The count is at most 255, so narrowing it to 16 bits loses nothing; with the zero after it the
  // body is 4 bytes.
  out << SInt16(mLevels) << SInt16(0);
}
