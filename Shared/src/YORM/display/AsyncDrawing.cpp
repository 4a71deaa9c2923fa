/*
 * Draws an engine's tiles into a port, dividing them between two routes. Bitmaps already cached
 * travel as messages to a PixelDrawingThread, which calls back to the main thread for the drawing,
 * while the calling loop fetches and draws the rest itself. The queued records point at the
 * caller's region and port, so the function waits for the task to end before it lets go of them.
 * Adorners are drawn last, over the finished tiles.
 */
#include "display/AsyncDrawing.h"

#include <memory>
#include <vector>

#include "display/ScreenDrawing.h"
#include "foundation/CMatrix.h"
#include "foundation/CRegion.h"
#include "foundation/Utilities.h"
#include "pixels/CPixelEngine.h"
#include "pixels/CTile.h"
#include "pixels/CTileCache.h"
#include "toolbox/CarbonEvents.h"
#include "toolbox/OSUtils.h"

namespace display {

PixelDrawingThread::PixelDrawingThread() { mEntry = &PixelDrawingThread::DefaultThread; }

// Both ways out of the loop, the exit message and a failed wait, set mFinished, because the caller
// polls that flag and would otherwise spin for good.
OSStatus PixelDrawingThread::DefaultThread(void* parameter) {
  auto* thread = static_cast<PixelDrawingThread*>(parameter);
  OSStatus result = noErr;
  for (;;) {
    UInt32 message = 0;
    void* p1 = nullptr;
    void* p2 = nullptr;
    const OSStatus err = thread->WaitForMessage(kWaitForever, message, p1, p2);
    if (err != noErr) {
      result = err;
      break;
    }
    if (message == kDrawBitMapMessage) {
      // Blocks the task until the main thread has run the procedure, so the tiles are drawn one at
      // a time.
      MPRemoteCall(&PixelDrawingThread::RemoteProcedure, p1, kMPOwningProcessRemoteContext);
    } else if (message == kExitMessage) {
      break;
    }
  }
  thread->mFinished = true;
  return result;
}

void* PixelDrawingThread::RemoteProcedure(void* parameter) {
  auto* tile = static_cast<cachedTile*>(parameter);
  DrawPlatformBitMap(tile->port, tile->bitmap, tile->destination, tile->region, 0);
  return nullptr;
}

void DrawTilesAsynchronously(const CPixelEngine& engine, OpaqueGrafPtr* port, const CRect& dest,
                             const CRegion* clip) {
  InitThreadTileCount(engine);
  CRegion region;
  if (clip) region = *clip;
  auto task = std::make_unique<PixelDrawingThread>();
  const bool running = task->Create() == noErr;
  const CRect bounds = engine.bounds();
  const bool singleAsGrey = LoopSingleAsGrey(engine);
  const UInt32 displayFlags = LoopDisplayFlags(engine);
  auto* cache = reinterpret_cast<TileCacheObject*>(engine.QueryInterface(kTileCacheServiceID));
  std::vector<std::unique_ptr<cachedTile>> queued;
  std::unique_ptr<CTile> held;
  SInt32 count = 0;
  // The count is read anew on each pass because it can change while other threads run during the
  // yield below.
  for (SInt32 i = 0; i < (count = GetThreadedTileCount(engine)); ++i) {
    const CRect tileBounds = engine.GetTileBounds(i);
    const CRect r = TileDestination(tileBounds, bounds, dest);
    if (clip && !region.Intersects(r)) continue;
    if (!cache) continue;  // without a cache service the tile is passed over
    const LongRect key(tolong(tileBounds.top), tolong(tileBounds.left), tolong(tileBounds.bottom),
                       tolong(tileBounds.right));
    IPlatformBitMap* bitmap = cache->getTile ? cache->getTile(cache, &key) : nullptr;
    if (bitmap && running) {
      auto record = std::make_unique<cachedTile>();
      record->bitmap = bitmap;
      record->tileBounds = tileBounds;
      record->destination = r;
      record->port = port;
      // Without a clip the region copy is empty: the port's own clip is
      // used instead, or nothing would show.
      record->region = clip ? &region : nullptr;
      record->engine = &engine;
      task->QueueMessage(kDrawBitMapMessage, record.get(), nullptr);
      // The message carries only a raw pointer, so the record is kept here until the task has
      // ended. Moving the unique_ptr leaves the record's address unchanged.
      queued.push_back(std::move(record));
      continue;
    }
    if (bitmap) {
      DrawPlatformBitMap(port, bitmap, r, clip ? &region : nullptr, 0);
      continue;
    }
    std::unique_ptr<CTile> fetched = engine.GetTile(i);
    // A count that has fallen to i or lower means the job was cut short, for instance 3 or less at
    // i = 3. Zeroing count also keeps the held tile from being drawn after the loop.
    if (GetThreadedTileCount(engine) <= i) {
      count = 0;
      break;
    }
    // Drawing lags one fetch behind: with uncached tiles 0, 1 and 2, tile 0 is drawn once 1 has
    // arrived, and tile 2 after the loop.
    if (held) {
      DrawTile(engine, port, held.get(), TileDestination(held->bounds(), bounds, dest), singleAsGrey, displayFlags);
    }
    held = std::move(fetched);
    YieldToAnyThread();
  }
  if (count > 0 && held) {
    DrawTile(engine, port, held.get(), TileDestination(held->bounds(), bounds, dest), singleAsGrey, displayFlags);
  }
  held.reset();
  if (running) {
    task->QueueMessage(kExitMessage, nullptr, nullptr);
    // The task's drawings run on this thread when its event loop runs, so
    // the loop runs until the task has ended.
    while (!task->Finished()) RunCurrentEventLoop(0.001);
    task->WaitTillFinished();
  }
  queued.clear();  // the bitmaps stay in the cache
  if (engine.GetAdornerCount() > 0) {
    CMatrix matrix;
    // Scaling comes before the move, so the offset stays in port units: an engine 400 wide shown
    // in a dest 200 wide scales by 0.5, then shifts by dest.left.
    matrix.Scale(dest.Width() / double(engine.width()), dest.Height() / double(engine.height()));
    matrix.Translate(dest.left, dest.top);
    engine.TellAdornersToDraw(port, matrix, clip, 4);
  }
  KillThreadTileCount(engine);
}

}  // namespace display
