// Demonstration of the ground floor: the Toolbox stand-in and the Foundation
// at work.  It streams geometry into a file through the File Manager, reads
// it back, and shows a relocatable handle growing.  The host stand-in's main
// job takes its place once the module can be loaded.
#include <cstdio>
#include <string>

#include "foundation/CException.h"
#include "foundation/CMatrix.h"
#include "foundation/CRect.h"
#include "foundation/LFileStream.h"
#include "foundation/LHandleStream.h"
#include "toolbox/Files.h"
#include "toolbox/Memory.h"
#include "toolbox/OSUtils.h"

namespace {

void HexDump(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  unsigned char row[16];
  size_t n;
  SInt32 offset = 0;
  while ((n = std::fread(row, 1, sizeof row, f)) > 0) {
    std::printf("  %04x ", unsigned(offset));
    for (size_t i = 0; i < n; ++i) std::printf(" %02x", row[i]);
    std::printf("\n");
    offset += SInt32(n);
  }
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string outDir = argc > 1 ? argv[1] : ".";
  try {
    SInt32 version = 0;
    Gestalt(gestaltSystemVersion, &version);
    std::printf("Kelvane ground floor: system version 0x%X, %u ticks since start-up\n",
                unsigned(version), unsigned(TickCount()));

    // A relocatable block grows and keeps its bytes.
    Handle h = NewHandleClear(4);
    std::snprintf(*h, 4, "abc");
    SetHandleSize(h, 1 << 20);
    std::printf("handle grown to %d bytes (MemError %d), still holds \"%s\"\n",
                int(GetHandleSize(h)), int(MemError()), *h);
    DisposeHandle(h);

    // Geometry through a big-endian file stream.
    CRect frame(10.5, 20.25, 110.5, 220.25);
    CMatrix m;
    m.Rotate(30);
    m.Translate(100, 50);
    const std::string path = outDir + "/foundation-demo.dat";
    FSSpec spec;
    OSErr err = tbfiles::PathToSpec(path, &spec);
    if (err != noErr && err != fnfErr) throw CException("cannot name the demo file", err);
    {
      LFileStream out(spec, LStream::kBigEndian);
      out.Create();
      out.Open(fsRdWrPerm);
      out << frame << m << std::string("Kelvane");
      out.Close();
    }
    CRect frameIn;
    CMatrix mIn;
    std::string nameIn;
    {
      LFileStream in(spec, LStream::kBigEndian);
      in.Open(fsRdPerm);
      in >> frameIn >> mIn >> nameIn;
    }
    double x = frame.left, y = frame.top;
    mIn.Transform(x, y);
    std::printf("read back rect (%g, %g, %g, %g), name \"%s\"; top-left maps to (%.4f, %.4f)\n",
                frameIn.top, frameIn.left, frameIn.bottom, frameIn.right, nameIn.c_str(), x, y);
    std::printf("%s:\n", path.c_str());
    HexDump(path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "demo failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
