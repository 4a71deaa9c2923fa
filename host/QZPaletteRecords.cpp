#include "host/QZPaletteRecords.h"

#include "foundation/LHandleStream.h"

namespace {

// The 32-bit little-endian values of a record, read with every count
// checked against the bytes that are left.
class RecordReader {
public:
  explicit RecordReader(LHandleStream& stream) : mStream(stream) {}
  bool Read(SInt32& value) {
    if (mStream.GetLength() - mStream.GetMarker() < 4) return false;
    UInt8 b[4];
    mStream.ReadData(b, 4);
    value = SInt32(UInt32(b[0]) | (UInt32(b[1]) << 8) | (UInt32(b[2]) << 16) | (UInt32(b[3]) << 24));
    return true;
  }
  SInt32 Left() const { return SInt32(mStream.GetLength() - mStream.GetMarker()); }

private:
  LHandleStream& mStream;
};

}  // namespace

namespace qzutil {

bool ReadTabbedWindowList(LHandleStream& record, std::map<TCommandID, std::vector<SInt32>>& lists) {
  record.SetMarker(0, LStream::kFromStart);
  RecordReader in(record);
  SInt32 count = 0;
  // Each list takes at least its command id and its tab count.
  if (!in.Read(count) || count < 0 || count > in.Left() / 8) return false;
  for (SInt32 i = 0; i < count; ++i) {
    SInt32 command = 0, tabCount = 0;
    if (!in.Read(command) || !in.Read(tabCount)) return false;
    if (tabCount < 0 || tabCount > in.Left() / 4) return false;
    std::vector<SInt32> tabs(static_cast<size_t>(tabCount));
    for (SInt32& tab : tabs) in.Read(tab);
    lists[TCommandID(command)] = std::move(tabs);
  }
  return true;
}

bool ReadReopenList(LHandleStream& record, std::vector<TCommandID>& ids) {
  record.SetMarker(0, LStream::kFromStart);
  RecordReader in(record);
  SInt32 count = 0;
  if (!in.Read(count) || count < 0 || count > in.Left() / 4) return false;
  ids.clear();
  for (SInt32 i = 0; i < count; ++i) {
    SInt32 command = 0;
    in.Read(command);
    ids.push_back(TCommandID(command));
  }
  return true;
}

}  // namespace qzutil
