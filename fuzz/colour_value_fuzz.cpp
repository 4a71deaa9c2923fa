// Colour values and inks as other streams carry them: the input is a
// 'CL0x' colour-value record followed by ink records.  What reads must
// write back and read again to the same value; the getters and the short
// name run over whatever was read.  Refusals end in the system's exceptions.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "colour/ColourValueServices.h"
#include "foundation/CException.h"
#include "foundation/LDataStream.h"
#include "pixels/CColorInfo.h"
#include "pixels/Ink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    kfuzz::Setup();
    InstallColourValueServices();
    return true;
  }();
  (void)ready;
  kfuzz::BeginInput();
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  LDataStream in(bytes.data(), SInt32(bytes.size()), LStream::kBigEndian);
  CColorInfo colour;
  try {
    colour.read(in);
  } catch (const CException&) {
    return 0;
  }
  UInt16 r = 0, g = 0, b = 0, c = 0, m = 0, y = 0, k = 0;
  colour.GetRGB(r, g, b);
  colour.GetCMYK(c, m, y, k, true);
  unsigned char c8, m8, y8, k8;
  colour.GetCMYK(c8, m8, y8, k8, false);
  (void)colour.GetGreyScaleValue();
  std::string name;
  try {
    colour.GetShortName(name);
  } catch (const CException&) {
  }
  try {
    const Ink ink(colour);
    (void)ink;
  } catch (const CException&) {
  }
  // Written and read back, the value is the same.
  LDataStream out(SInt32(size) + 4096, LStream::kBigEndian);
  colour.write(out);
  LDataStream again(out.GetBuffer(), out.GetMarker(), LStream::kBigEndian);
  CColorInfo back;
  back.read(again);
  kfuzz::Require(back == colour, "colour value round trip");
  // The rest of the input as ink records.
  while (in.GetLength() - in.GetMarker() >= 10) {
    Ink ink;
    ink.read(in);
    try {
      (void)ink[SInt32(ink.mValues[0] & 7)];
      CColorInfo holder;
      holder.SetInk(ink);
      holder.GetRGB(r, g, b);
      std::string n;
      ink.ExpandKey(n, TColorClass(ink.mValues[1] & 31));
    } catch (const CException&) {
    }
  }
  return 0;
}
