// The file preview reader: the input is a whole Photoshop document, written
// to a temporary file; its header, offset table and every preview row are
// read on this thread, as the background task would read them.  Refusals
// must be the reader's own error texts; the rows must all come.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "engine/FilePreview.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  if (size > 0x1000000) return 0;
  const FSSpec spec = kfuzz::WriteTempFile("input.psd", data, size);
  {
    std::vector<UInt8> buffer(5 * 128 * 128);
    MFilePreviewReadTask request(spec, buffer.data(), 128, 128, 128, 5);
    MFilePreviewThread reader;
    if (reader.ReadFileHeader(&request)) {
      kfuzz::Require(reader.HeaderReady(), "a read header is not marked as read");
      kfuzz::Require(reader.FirstRow() >= 0 && reader.FirstRow() < 128, "first preview row outside the preview");
      // Each call reads one row; the preview has at most 128.
      bool failed = false;
      for (int n = 0; n < 129 && !reader.RowsDone(); ++n) {
        if (!reader.ReadLines()) {
          failed = true;
          kfuzz::Require(!reader.ErrorText().empty(), "a failed row left no error text");
          break;
        }
      }
      kfuzz::Require(failed || reader.RowsDone(), "rows still missing after 129 reads");
      kfuzz::Require(failed || reader.PercentageComplete() == 100, "all rows read but not 100%");
    } else {
      kfuzz::Require(!reader.ErrorText().empty(), "a refused file left no error text");
    }
  }
  kfuzz::RemoveTempFile("input.psd");
  return 0;
}
