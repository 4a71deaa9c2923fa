// CPrivateImageEngine::read: the engine's own record (clipping and working
// paths, the layers of every kind by their kind tags, alpha keys, patterns
// and the optional global light) after the pixel-engine and store records
// of a small RGB engine, which the target writes itself (those two records
// have fuzz targets of their own).  A record that was read holds at most 32
// alpha keys and no more layers than its bytes can describe; written again
// and read into a new engine it writes the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzEngines.h"
#include "FuzzStreams.h"
#include "channels/ie_debuggingException.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "foundation/LDataStream.h"

namespace {

// The pixel-engine and store records of a fresh small engine.
std::vector<uint8_t> Prefix(CImageEngine& e, LStream::Endian endian) {
  LHandleStream out(endian);
  e.CPixelEngine::write(out);
  e.ScratchObj::write(out);
  return kfuzz::StreamBytes(out);
}

struct Whole {
  const CPrivateImageEngine& engine;
  void write(LStream& out) const { engine.write(out); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  kfuzz::StreamInput input(data, size);
  const LStream::Endian endian = input.Endian();
  CImageEngine engine;
  engine.Initialise(kfuzz::SmallRGB(), 0);
  std::vector<uint8_t> record = Prefix(engine, endian);
  const size_t prefixSize = record.size();
  record.insert(record.end(), input.Bytes().begin(), input.Bytes().end());
  LDataStream in(record.data(), SInt32(record.size()), endian);
  try {
    engine.read(in);
  } catch (const CException&) {
    return 0;
  } catch (const ie_debuggingException&) {
    return 0;
  }
  kfuzz::Require(engine.GetAlphaCount() >= 0 && engine.GetAlphaCount() <= 32, "alpha count outside 0 to 32");
  kfuzz::Require(size_t(engine.GetLayerCount()) * 8 <= record.size() - prefixSize, "more layers than the input holds");
  const std::vector<uint8_t> written = kfuzz::Written(Whole{engine}, endian);
  CImageEngine again;
  again.Initialise(kfuzz::SmallRGB(), 0);
  std::vector<uint8_t> copy(written);
  LDataStream back(copy.data(), SInt32(copy.size()), endian);
  again.read(back);
  kfuzz::Require(kfuzz::Written(Whole{again}, endian) == written, "a written record reads back differently");
  return 0;
}
