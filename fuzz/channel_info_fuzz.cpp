// SChannelInfo::read: a channel record ('CI02', or 'CI03' and later
// versions with their length) in either byte order.  A record that was read
// is copied and written; copy and original write the same bytes, and the
// written record reads back into one that writes them again.
#include <cstddef>
#include <cstdint>

#include "FuzzStreams.h"
#include "foundation/CException.h"
#include "pixels/SChannelInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  kfuzz::StreamInput input(data, size);
  SChannelInfo channel;
  try {
    channel.read(input.Stream());
  } catch (const CException&) {
    return 0;
  }
  const std::vector<uint8_t> written = kfuzz::Written(channel, input.Endian());
  const SChannelInfo copy(channel);
  kfuzz::Require(kfuzz::Written(copy, input.Endian()) == written, "a copied channel record writes other bytes");
  SChannelInfo again;
  kfuzz::ReadBack(again, written, input.Endian());
  kfuzz::Require(kfuzz::Written(again, input.Endian()) == written, "a written channel record reads back differently");
  return 0;
}
