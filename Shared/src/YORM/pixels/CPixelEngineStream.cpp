// CPixelEngine: the engine stream ('PE02', also read as 'PE01').  It stores
// everything that describes an engine apart from its pixels; engines that
// keep their own data write this first and their own data after it.
#include <cinttypes>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "foundation/MemoryServices.h"
#include "pixels/CPixelEngine.h"
#include "pixels/ColorTransform.h"
#include "pixels/DuotoneInfo.h"
#include "pixels/SChannelInfo.h"

namespace {

// The four characters of a tag, most significant byte first; bytes that are
// not printable show as '?' so that the message stays one line of text.
std::string TagText(UInt32 tag) {
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) {
    const unsigned char c = static_cast<unsigned char>(tag >> (24 - 8 * i));
    text[size_t(i)] = (c >= 32 && c < 127) ? char(c) : '?';
  }
  return text;
}

}  // namespace

void CPixelEngine::write(LStream& out) const {
  out << kStreamTagPE02;
  CPixelInfo::write(out);
  CPaletteInfo::write(out);
  mExportInfo.write(out);
  out << mOutMinTileWidth << mOutMaxTileWidth << mOutMinTileHeight << mOutMaxTileHeight;
  out << mExportTileCount << mExportTileWidth << mExportTileHeight;
  out << mMemoryAllowance << mChannelIDCounter;
  out << UInt32(mTransferCurve ? 256 : 0);
  if (mTransferCurve) out.WriteData(mTransferCurve, 256);
  mMatrix.write(out);
  mScaledBounds.write(out);

  out << UInt32(mChannelInfo.size()) << kChannelListTag;
  for (size_t i = 0; i < mChannelInfo.size(); ++i) {
    const SChannelInfo* record = (i < mChannelOrder.size()) ? FindChannel(ChannelID(mChannelOrder[i])) : nullptr;
    if (!record) throw CLoggingException("write", "channel information does not matchup");
    record->write(out);
  }

  out << kProfileTag;
  if (mCMM && mCMM->HasProfile()) {
    out << mCMM->GetProfileSize();
    out.WriteData(mCMM->GetProfile(), mCMM->GetProfileSize());
  } else {
    out << SInt32(0);
  }

  if (mDuotoneInfo) {
    out << kDuotoneTag;
    mDuotoneInfo->write(out);
  } else {
    out << SInt32(0);
  }

  out << mDrawing << mChannelsColourised << mSupportsMultipleLayers;
}

void CPixelEngine::read(LStream& in) {
  UInt32 tag = 0;
  in >> tag;
  if (tag != kStreamTagPE01 && tag != kStreamTagPE02) {
    throw CLoggingException("read", "version control bad: expected '%s', got '%s'", "PE02", TagText(tag).c_str());
  }

  CPixelInfo::read(in);
  CPaletteInfo::read(in);
  mExportInfo.read(in);

  in >> mOutMinTileWidth >> mOutMaxTileWidth >> mOutMinTileHeight >> mOutMaxTileHeight;
  in >> mExportTileCount >> mExportTileWidth >> mExportTileHeight;
  in >> mMemoryAllowance >> mChannelIDCounter;

  // An engine's transfer curve is 256 bytes; a stream that claims another
  // length is not one this engine wrote.
  UInt32 curveLength = 0;
  in >> curveLength;
  if (curveLength != 0) {
    if (curveLength != 256) throw CLoggingException("read", "transfer curve length [%u] not supported", curveLength);
    unsigned char curve[256];
    in.ReadData(curve, 256);
    mem::free(mTransferCurve);
    mTransferCurve = nullptr;
    mTransferCurve = mem::alloc(256);
    std::memcpy(mTransferCurve, curve, 256);
  }

  mMatrix.read(in);
  mScaledBounds.read(in);

  UInt32 recordCount = 0;
  UInt32 listTag = 0;
  in >> recordCount >> listTag;
  ClearChannelInfo();
  if (listTag != kChannelListTag) throw CLoggingException("read", "channel version check failed");
  // Records are read one at a time, so a count larger than the stream holds
  // ends at the end of the data instead of reserving room for it.
  // A record's opacity is a fraction: spot records turn it into fixed-point
  // solidity tables as soon as they are added, so a value outside 0 to 1
  // (or not a number at all) is refused before the record joins the engine.
  const SInt32 count = SInt32(recordCount);
  for (SInt32 i = 0; i < count; ++i) {
    std::unique_ptr<SChannelInfo> record(new SChannelInfo());
    record->read(in);
    const double opacity = record->Opacity();
    if (!(opacity >= 0.0 && opacity <= 1.0)) {
      throw CLoggingException("read", "channel record [%" PRId32 "] opacity [%g] out of range", i, opacity);
    }
    AddChannelRecord(record.release(), -1);
  }

  UInt32 profileTag = 0;
  SInt32 profileLength = 0;
  in >> profileTag;
  if (profileTag != kProfileTag) throw CLoggingException("read", "bad profile marker");
  in >> profileLength;
  if (profileLength > 0) {
    in.CheckReadable(profileLength, "CPixelEngine::read profile");
    std::vector<unsigned char> profile(static_cast<size_t>(profileLength));
    in.ReadData(profile.data(), profileLength);
    ColorTransform* transform = MakeCMM(profile.data(), profileLength, mode());
    if (mCMM) mCMM->Release();
    mCMM = transform;
  }

  UInt32 duotoneFlag = 0;
  in >> duotoneFlag;
  if (duotoneFlag == kDuotoneTag) {
    mDuotoneInfo.reset();
    std::unique_ptr<DuotoneInfo> duotone(new DuotoneInfo());
    duotone->read(in);
    mDuotoneInfo = std::move(duotone);
  } else if (duotoneFlag != 0) {
    throw CLoggingException("read", "Duotone flag in incoming stream looks wrong");
  }

  in >> mDrawing >> mChannelsColourised;
  if (tag == kStreamTagPE02) in >> mSupportsMultipleLayers;

  // An optional chequerboard block may follow; whatever happens while
  // looking for it, the engine has been read.
  try {
    unsigned char next[4] = {0, 0, 0, 0};
    in.PeekData(next, 4);
    if (next[0] == 'C' && next[1] == 'H' && next[2] == 'Q' && next[3] == 'R') {
      UInt32 chequerTag = 0;
      UInt32 size = 0;
      unsigned char colour[3] = {0, 0, 0};
      unsigned char alternate[3] = {0, 0, 0};
      in >> chequerTag >> size;
      in.ReadData(colour, 3);
      in.ReadData(alternate, 3);
      SetCheckerboardSize(SInt32(size));
      SetCheckerboardColor(colour[0], colour[1], colour[2]);
      SetAltCheckerboardColor(alternate[0], alternate[1], alternate[2]);
    }
  } catch (...) {
  }
}
