// The action-descriptor reader: the selector's bits 1 and 2 choose the
// entry: an object (class name, class identifier, items) read as a
// ReferenceObj, one item (key, then the factory), or the warp reader.  A
// tree that was read is queried through every node's getters, copied,
// dumped and written (a blend-mode item without a mode may refuse to be
// written, by its documented exception).  An item no class claims is kept
// whole: written and read again, it gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FuzzStreams.h"
#include "effects/DescriptorObj.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "paths/TypeWarp.h"

namespace {

void Visit(const DescriptorObj& node, SInt32 depth) {
  kfuzz::Require(depth < 1000, "a tree deeper than the reader allows");
  (void)node.GetDoubleValue();
  (void)node.GetLongValue();
  (void)node.GetBoolValue();
  std::wstring w;
  std::string s;
  node.GetTextValue(w);
  node.GetTextValue(s);
  kfuzz::Require(std::char_traits<char>::length(node.GetName()) < DescriptorObj::kNameCapacity,
                 "a name past its buffer");
  if (auto* mode = dynamic_cast<const Mode_DescriptorObj*>(&node)) (void)mode->GetMode();
  if (auto* colour = dynamic_cast<const ColourDescriptorObj*>(&node)) {
    Ink ink;
    colour->GetInk(ink, s);
  }
  if (auto* pattern = dynamic_cast<const PatternRefDescriptorObj*>(&node)) pattern->GetPatternNameAndID(w, s);
  if (auto* kept = dynamic_cast<const KeptItemDescriptorObj*>(&node)) {
    LHandleStream once(LStream::kBigEndian);
    kept->write(once);
    const std::vector<uint8_t> bytes = kfuzz::StreamBytes(once);
    once.SetMarker(0, LStream::kFromStart);
    DescriptorObj key(once);
    std::unique_ptr<DescriptorObj> again(DescriptorObj::MakeObject(key, once));
    kfuzz::Require(dynamic_cast<const KeptItemDescriptorObj*>(again.get()) != nullptr, "a kept item read as another");
    kfuzz::Require(once.GetMarker() == once.GetLength(), "a kept item read back short of its end");
    LHandleStream twice(LStream::kBigEndian);
    again->write(twice);
    kfuzz::Require(kfuzz::StreamBytes(twice) == bytes, "a kept item written back differently");
  }
  for (SInt32 i = 0; i < node.size(); ++i)
    if (const DescriptorObj* child = node.getChild(i)) Visit(*child, depth + 1);
}

void Exercise(const DescriptorObj& root) {
  Visit(root, 0);
  std::unique_ptr<DescriptorObj> copy(root.SpawnSelf());
  FILE* sink = std::fopen("/dev/null", "w");
  if (sink) {
    root.Dump(sink, 0);
    std::fclose(sink);
  }
  LHandleStream out(LStream::kBigEndian);
  try {
    root.write(out);
  } catch (const CLoggingException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  kfuzz::StreamInput input(data, size);
  LStream& in = input.Stream();
  try {
    switch ((input.Selector() >> 1) & 3) {
      case 0:
      case 3: {
        ReferenceObj root(in);
        Exercise(root);
        break;
      }
      case 1: {
        DescriptorObj key(in);
        std::unique_ptr<DescriptorObj> item(DescriptorObj::MakeObject(key, in));
        if (item) Exercise(*item);
        break;
      }
      case 2: {
        const WarpDescriptorValues v = ReadWarpDescriptor(in);
        kfuzz::Require(v.hasWarp || !v.style, "warp settings without a warp");
        break;
      }
    }
  } catch (const CException&) {
  }
  return 0;
}
