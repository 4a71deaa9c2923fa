// The engine's own stream (the whole engine as one record), saving it into
// the disk cache's header block, making layers of every kind from their
// stream records, and the factories of adjustment, fill and alias layers.
#include <memory>
#include <vector>

#include "channels/CHeaderStream.h"
#include "colour/ColorTransforms.h"
#include "engine/CAliasLayer.h"
#include "engine/CFillLayer.h"
#include "engine/CIEPath.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "foundation/LStream.h"

namespace {

// Each section of the record opens with one of these marks. write and read must keep them in the
// same order, since read expects a mark at its place and does not search for it.
constexpr UInt32 kCPTH = FourCharCode32("CPTH");
constexpr UInt32 kWRK1 = FourCharCode32("WRK1");
constexpr UInt32 kMLEI = FourCharCode32("MLEI");
constexpr UInt32 kACHM = FourCharCode32("ACHM");
constexpr UInt32 kPATZ = FourCharCode32("PATZ");
constexpr UInt32 kGANG = FourCharCode32("GANG");
constexpr SInt32 kMaxAlphaChannels = 32;

// The failures of the record's own markers: code -1 with the marker's text.
[[noreturn]] void BadMarker(const char* text) { throw CException(text, -1); }

// Releases a layer.  The counted release ends in a delete through the
// layer's virtual destructor; g++'s optimiser takes it for a delete of a
// base subobject (a false -Wfree-nonheap-object), so the warning is quieted
// for this one call.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#endif
void ReleaseLayer(CLayer* layer) { layer->Release(); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Holds a new layer until it is handed on; released when an exception
// passes.
struct LayerHolder {
  CLayer* layer;
  explicit LayerHolder(CLayer* l) : layer(l) {}
  ~LayerHolder() {
    if (layer) ReleaseLayer(layer);
  }
  LayerHolder(const LayerHolder&) = delete;
  LayerHolder& operator=(const LayerHolder&) = delete;
  CLayer* release() {
    CLayer* l = layer;
    layer = nullptr;
    return l;
  }
};

}  // namespace

// ---- Writing ------------------------------------------------------------------------

void CPrivateImageEngine::write(LStream& out) const {
  // The base records come first, and the order from here on is the order in which read takes
  // things back.
  CPixelEngine::write(out);
  ScratchObj::write(out);
  out << kCPTH << SInt32(mPaths.clipping.size());
  for (const CIEPath* path : mPaths.clipping) path->write(out);
  out << kWRK1;
  // Written as a count of 0 or 1 so that this section has the same mark and count shape as the
  // paths and layers.
  if (mPaths.working) {
    out << SInt32(1);
    mPaths.working->write(out);
  } else {
    out << SInt32(0);
  }
  out << kMLEI << SInt32(mLayers.size());
  // The order of the stack matters: on reading, an alias finds its source by the source's position
  // in it.
  for (const CLayer* layer : mLayers) layer->write(out);
  out << kACHM << mAlphaCount;
  for (SInt32 i = 0; i < mAlphaCount; ++i) out << mAlphaKeys[i];
  out << kPATZ;
  WritePatterns(out);
  out << kGANG << mGlobalAngle << mGlobalAltitude;
}

// ---- Reading ------------------------------------------------------------------------

void CPrivateImageEngine::read(LStream& in) {
  // The layers and alpha keys name channels of the store that the record
  // replaces: they go first, while their channels are still there.
  ClearLayers();
  mCurrentLayer = CLayerID();
  mAlphaCount = 0;
  CPixelEngine::read(in);
  ScratchObj::read(in);

  ClearPreviewCache();
  if (width() >= 1 && height() >= 1) SetPreviewCanvasSize(width(), height());
  ClearPaths();

  UInt32 tag = 0;
  SInt32 count = 0;
  in >> tag >> count;
  if (tag != kCPTH) BadMarker("Expecting a clipping path flag here");
  for (SInt32 i = 0; i < count; ++i) {
    // The pointer owns the record while read and push_back can throw, and lets go only once the
    // store holds it.
    auto record = std::make_unique<CIEPath>();
    record->read(in);
    // The path gets a new id here whatever the stream held, so callers must not expect an id to
    // survive a save and reload.
    record->SetPathID(NewPathID());
    mPaths.clipping.push_back(record.get());
    record.release();
  }

  in >> tag >> count;
  if (tag != kWRK1) BadMarker("Working path marker not found in header stream");
  if (count > 0) {
    auto record = std::make_unique<CIEPath>();
    record->read(in);
    // The default id makes AdoptWorkingPath hand out a new one.
    record->SetPathID(PathID());
    AdoptWorkingPath(record.release());
  }

  in >> tag >> count;
  if (tag != kMLEI) BadMarker("Layer marker not found in header stream");
  std::vector<CAliasImageLayer*> aliases;
  for (SInt32 i = 0; i < count; ++i) {
    CLayer* layer = CreateLayerFromStream(in);
    AppendLayer(layer);
    if (auto* alias = dynamic_cast<CAliasImageLayer*>(layer)) aliases.push_back(alias);
  }
  // Aliases find their sources once every layer is in the stack; a source
  // that is not a non-alias layer of this record is refused.
  for (CAliasImageLayer* alias : aliases) {
    // -1 stands for an alias without a source, which is left unresolved. With 3 layers, positions
    // 0 to 2 are looked up and 3 is refused.
    const SInt32 position = alias->PendingSourcePosition();
    if (position == -1) continue;
    if (position < 0 || position >= SInt32(mLayers.size())) throw CException("alias layer source not in stream", 0);
    const CLayer* source = *std::next(mLayers.begin(), position);
    if (source == alias || source->IsAlias()) throw CException("alias layer source not in stream", 0);
    alias->ResolveSource(source);
  }

  in >> tag >> count;
  if (tag != kACHM) BadMarker("alpha channel marker bad");
  if (count < 0) BadMarker("alpha cound bad");
  // 32 is accepted, 33 refused. The test has to stand before the loop, which fills a buffer of
  // just 32 keys.
  if (count > kMaxAlphaChannels) BadMarker("alpha count above the 32 alpha channels an engine keeps");
  // The keys go through a local buffer and the count is set last, so a read that throws halfway
  // leaves the engine with no alpha keys rather than some of them.
  SInt32 keys[kMaxAlphaChannels];
  for (SInt32 i = 0; i < count; ++i) in >> keys[i];
  for (SInt32 i = 0; i < count; ++i) mAlphaKeys[i] = keys[i];
  mAlphaCount = count;

  in >> tag;
  if (tag != kPATZ) BadMarker("patternSanityCheck failed");
  ReadPatterns(in);

  // The angle section is optional. Its mark and two 4-byte values take 12 bytes, so with 11 or
  // fewer left there is no look ahead, and the angles stay as they were.
  if (in.GetLength() - in.GetMarker() > 11) {
    UInt32 next = 0;
    {
      // Puts the position back at the end of the block. Bytes that turn out to be something else
      // stay unread, and the angle section is read whole below, mark included.
      LStreamMarkSaver keep(&in);
      in >> next;
    }
    if (next == kGANG) {
      SInt32 angle = 0, altitude = 0;
      in >> next >> angle >> altitude;
      mGlobalAngle = angle;
      mGlobalAltitude = altitude;
    }
  }

  // A transform already set is kept; otherwise one is made for the mode the engine now has.
  if (!GetCMM()) {
    try {
      if (ColorTransform* transform = MakeCMM(PixelMode(mode()))) {
        // A false result means the engine did not take the transform, so it is released here.
        if (!PrivateSetCMM(transform)) transform->Release();
      }
    } catch (...) {
      // No transform: the engine keeps none.
    }
  }
}

// The kind mark picks the class, and the new layer then reads the rest of its record itself. The
// layer is not put in the stack here; the caller owns it, and read adds it with AppendLayer.
CLayer* CPrivateImageEngine::CreateLayerFromStream(LStream& in) {
  UInt32 kind = 0;
  in >> kind;
  CLayer* made = nullptr;
  switch (kind) {
    case CImageLayer::kTagIL01: made = new CImageLayer(this, false); break;
    // The source is null for now; read fills it in once the whole stack is there.
    case CAliasImageLayer::kALS1: made = new CAliasImageLayer(this, nullptr, CPoint(), CRect(), kNormalBlend); break;
    case CAdjustmentLayer::kSCF1: made = new CSolidColourLayer(this, CAdjustmentLayer::kSCF1); break;
    case CAdjustmentLayer::kLVL1: made = new CLevelAdjustmentLayer(this); break;
    case CAdjustmentLayer::kCRV1: made = new CCurveAdjustmentLayer(this); break;
    case CAdjustmentLayer::kBAJ1: made = new CBrightnessAdjustmentLayer(this); break;
    case CAdjustmentLayer::kCBJ2: made = new CColourBalanceAdjustmentLayer(this); break;
    case CAdjustmentLayer::kHUS1: made = new CHueAdjustmentLayer(this); break;
    case CAdjustmentLayer::kCMX1: made = new CColourMixingAdjustmentLayer(this); break;
    case CAdjustmentLayer::kSLC1: made = new CSelectiveColourAdjustmentLayer(this); break;
    case CAdjustmentLayer::kTHH1: made = new CThreshholdAdjustmentLayer(this, 255); break;
    case CAdjustmentLayer::kINV1: made = new CInvertAdjustmentLayer(this); break;
    case CAdjustmentLayer::kPTN1: made = new CPatternAdjustmentLayer(this); break;
    case CAdjustmentLayer::kSHP1: made = new CShapeLayer(this); break;
    case CAdjustmentLayer::kPAJ1: made = new CPosterizeAdjustmentLayer(this, 4); break;
    case CAdjustmentLayer::kPHF1: made = new CPhotoFilterAdjustmentLayer(this); break;
    case CAdjustmentLayer::kGDT1: made = new CGradientAdjustmentLayer(this); break;
    // No length is read with the kind, so an unknown record cannot be stepped over and the read
    // has to end.
    default: throw CLoggingException("CreateLayerFromStream", "unhandled layer type in stream");
  }
  // If the layer's read throws, the holder releases the half-read layer.
  LayerHolder holder(made);
  made->read(in);
  return holder.release();
}

CLayer* CImageEngine::CreateLayerFromStream(LStream& in) {
  CEngineGuard guard(this);
  return CPrivateImageEngine::CreateLayerFromStream(in);
}

void CPrivateImageEngine::Save() {
  CHeaderStream header(this);
  write(header);
  header.Save();
}

// ---- Factories ----------------------------------------------------------------------

CLayerID CPrivateImageEngine::PrivateAddAliasLayer(const CLayerID& target, const CPoint& offset, const CRect& area,
                                                   SInt32 mode) {
  // The holder covers AppendLayer: if that throws, the layer is released. Once it returns the
  // stack has the layer, and the holder lets go.
  LayerHolder holder(new CAliasImageLayer(this, ConstFindImageLayer(target), offset, area, mode));
  AppendLayer(holder.layer);
  CLayer* layer = holder.release();
  mCurrentLayer = layer->GetLayerID();
  return mCurrentLayer;
}

CLayerID CImageEngine::AddAliasLayer(const CLayerID& target, const CPoint& offset, const CRect& area, SInt32 mode) {
  CEngineGuard guard(this);
  return PrivateAddAliasLayer(target, offset, area, mode);
}

// Takes the layer over whatever the result: on failure it is released and newId stays as it was,
// so the caller must not use its pointer again. It takes no guard, so the callers here hold one
// first.
TImageEngineError CImageEngine::InsertNewLayer(const CLayerID& after, CLayer* layer, CLayerID& newId) {
  LayerHolder holder(layer);
  const TImageEngineError result = InsertDefaultLayer(after, layer);
  if (result != kIENoError) return result;
  // Let go as soon as the stack has the layer; if a later step threw, the holder would release a
  // layer the stack still uses.
  holder.release();
  newId = layer->GetLayerID();
  layer->Show();
  return kIENoError;
}

TImageEngineError CImageEngine::AddLevelsLayer(const CLayerID& after, CLayerID& newId) {
  CEngineGuard guard(this);
  return InsertNewLayer(after, new CLevelAdjustmentLayer(this), newId);
}

TImageEngineError CImageEngine::AddCurveLayer(const CLayerID& after, CLayerID& newId) {
  CEngineGuard guard(this);
  return InsertNewLayer(after, new CCurveAdjustmentLayer(this), newId);
}

TImageEngineError CImageEngine::AddHueLayer(const CLayerID& after, CLayerID& newId) {
  CEngineGuard guard(this);
  // Tested before the layer is made, so nothing needs to be undone.
  if (mode() == kImageModeCMYKColor) throw CLoggingException("AddHueLayer", "not supported for CMYK, messieurs");
  return InsertNewLayer(after, new CHueAdjustmentLayer(this), newId);
}

TImageEngineError CImageEngine::AddInvertLayer(const CLayerID& after, CLayerID& newId) {
  CEngineGuard guard(this);
  return InsertNewLayer(after, new CInvertAdjustmentLayer(this), newId);
}

TImageEngineError CImageEngine::AddColorMixingLayer(const CLayerID& after, CLayerID& newId) {
  CEngineGuard guard(this);
  return InsertNewLayer(after, new CColourMixingAdjustmentLayer(this), newId);
}

TImageEngineError CImageEngine::AddColorBalanceLayer(const CLayerID& after, CLayerID& newId) {
  CEngineGuard guard(this);
  return InsertNewLayer(after, new CColourBalanceAdjustmentLayer(this), newId);
}

TImageEngineError CImageEngine::AddSelectiveColorLayer(const CLayerID& after, CLayerID& newId) {
  CEngineGuard guard(this);
  return InsertNewLayer(after, new CSelectiveColourAdjustmentLayer(this), newId);
}

TImageEngineError CImageEngine::AddPosterizeLayer(const CLayerID& after, CLayerID& newId, unsigned char levels) {
  CEngineGuard guard(this);
  // An unknown position ends here, before a layer is built.
  if (!InMap(after)) return kIEUnknownLayer;
  return InsertNewLayer(after, new CPosterizeAdjustmentLayer(this, levels), newId);
}

TImageEngineError CImageEngine::AddSolidColorLayer(const CLayerID& after, CLayerID& newId, const Ink& ink) {
  CEngineGuard guard(this);
  auto* layer = new CSolidColourLayer(this, CAdjustmentLayer::kSCF1);
  const TImageEngineError result = InsertNewLayer(after, layer, newId);
  // After a failed insertion the layer has been released, and the pointer must not be touched. On
  // success the stack keeps it alive, so the ink can be set through it.
  if (result == kIENoError) layer->SetInk(ink);
  return result;
}

TImageEngineError CImageEngine::AddBrightnessContrastLayer(const CLayerID& after, CLayerID& newId,
                                                           signed char brightness, signed char contrast) {
  CEngineGuard guard(this);
  if (!InMap(after)) return kIEUnknownLayer;
  return InsertNewLayer(after, new CBrightnessAdjustmentLayer(this, brightness, contrast), newId);
}

// The level goes in through the constructor, whereas a layer made from the stream is built with
// 255 and then reads its own record.
TImageEngineError CImageEngine::AddThreshholdLayer(const CLayerID& after, CLayerID& newId, unsigned char level) {
  CEngineGuard guard(this);
  if (!InMap(after)) return kIEUnknownLayer;
  return InsertNewLayer(after, new CThreshholdAdjustmentLayer(this, level), newId);
}
