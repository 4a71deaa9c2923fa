// A variant of the tile loop in which tiles already held by the engine's
// tile cache are handed to a background task that has each of them drawn on
// the main thread; tiles not in the cache are converted and drawn as in the
// cooperative loop.
#pragma once

#include <atomic>

#include "foundation/CPreemptiveThread.h"
#include "foundation/CRect.h"

class CPixelEngine;
class CRegion;
class IPlatformBitMap;
struct OpaqueGrafPtr;

namespace display {

// One queued drawing.
struct cachedTile {
  IPlatformBitMap* bitmap = nullptr;  // the cache's, not the record's
  CRect tileBounds;
  CRect destination;
  OpaqueGrafPtr* port = nullptr;
  CRegion* region = nullptr;
  const CPixelEngine* engine = nullptr;
};

// The task: 'bmap' (p1 a cachedTile*) draws the tile on the main thread,
// 'exit' ends the task.
class PixelDrawingThread : public CPreemptiveThread {
public:
  PixelDrawingThread();
  static OSStatus DefaultThread(void* thread);
  static void* RemoteProcedure(void* tile);
  bool Finished() const { return mFinished.load(); }

private:
  std::atomic<bool> mFinished{false};
};

constexpr UInt32 kDrawBitMapMessage = 0x626D6170;  // 'bmap'
constexpr UInt32 kExitMessage = 0x65786974;        // 'exit'

void DrawTilesAsynchronously(const CPixelEngine& engine, OpaqueGrafPtr* port, const CRect& dest,
                             const CRegion* clip);

}  // namespace display
