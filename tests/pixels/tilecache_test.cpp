// The tile cache of pixel engines: drawn bitmaps kept by tile rectangle,
// switched on and off, purged, locked and made dirty by overlap.
#include <gtest/gtest.h>

#include <memory>

#include "PixelEngineTestSupport.h"
#include "pixels/CTileCache.h"
#include "toolbox/testing.h"

using enginetest::CountedBitMap;
using enginetest::Planar;
using enginetest::TestEngine;

namespace {

// A cache record released at the end of the test.
struct CacheHolder {
  TileCacheObject* cache = CreateTileCacheObject();
  ~CacheHolder() { cache->header.release(&cache->header); }
};

class TileCacheTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
};

TEST_F(TileCacheTest, NewCacheIsOffWithoutMap) {
  CacheHolder h;
  EXPECT_EQ(h.cache->header.refCount, 1);
  EXPECT_EQ(h.cache->cache, nullptr);
  EXPECT_FALSE(h.cache->enabled);
  EXPECT_FALSE(h.cache->locked);
  void* out = &h;
  EXPECT_EQ(h.cache->header.queryInterface(&h.cache->header, kTileCacheServiceID, &out), -1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(h.cache->getApproxCacheMemorySize(h.cache), 0);
  // Locking means nothing while caching is off.
  h.cache->lockTileCache(h.cache);
  EXPECT_FALSE(h.cache->locked);
}

TEST_F(TileCacheTest, StoredBitmapsAreFoundByRectangleWhileCachingIsOn) {
  CacheHolder h;
  h.cache->setTileCaching(h.cache, true);
  ASSERT_NE(h.cache->cache, nullptr);
  bool released = false;
  CountedBitMap* bitmap = new CountedBitMap(400, &released);
  const LongRect r(0, 0, 10, 20);
  h.cache->addTile(h.cache, &r, bitmap);
  EXPECT_EQ(bitmap->refs, 2);
  // Found through a rectangle whose key is made from its edges.
  LongRect lookup;
  lookup.top = 0;
  lookup.left = 0;
  lookup.bottom = 10;
  lookup.right = 20;
  EXPECT_EQ(h.cache->getTile(h.cache, &lookup), bitmap);
  EXPECT_EQ(h.cache->getTile(h.cache, &(const LongRect&)LongRect(0, 0, 10, 21)), nullptr);
  EXPECT_EQ(h.cache->getApproxCacheMemorySize(h.cache), 400);

  // Switching off empties the cache and deletes its map; a later lookup
  // finds nothing even after switching on again.
  h.cache->setTileCaching(h.cache, false);
  EXPECT_EQ(h.cache->cache, nullptr);
  EXPECT_EQ(bitmap->refs, 1);
  EXPECT_EQ(h.cache->getTile(h.cache, &r), nullptr);
  h.cache->setTileCaching(h.cache, true);
  EXPECT_EQ(h.cache->getTile(h.cache, &r), nullptr);
  bitmap->Release();
  EXPECT_TRUE(released);
}

TEST_F(TileCacheTest, CachingOffHidesWhatIsStored) {
  CacheHolder h;
  bool released = false;
  CountedBitMap* bitmap = new CountedBitMap(10, &released);
  const LongRect r(0, 0, 8, 8);
  // AddTile does not look at the flag; GetTile does.
  h.cache->addTile(h.cache, &r, bitmap);
  EXPECT_EQ(h.cache->getTile(h.cache, &r), nullptr);
  EXPECT_EQ(h.cache->getApproxCacheMemorySize(h.cache), 10);
  bitmap->Release();
  EXPECT_FALSE(released);
  h.cache->purgeTileCache(h.cache);
  EXPECT_TRUE(released);
  EXPECT_EQ(h.cache->cache, nullptr);
}

TEST_F(TileCacheTest, AddingUnderATakenRectangleReplaces) {
  CacheHolder h;
  h.cache->setTileCaching(h.cache, true);
  bool firstGone = false, secondGone = false;
  CountedBitMap* first = new CountedBitMap(1, &firstGone);
  CountedBitMap* second = new CountedBitMap(2, &secondGone);
  const LongRect r(8, 8, 16, 16);
  h.cache->addTile(h.cache, &r, first);
  first->Release();
  h.cache->addTile(h.cache, &r, second);
  second->Release();
  EXPECT_TRUE(firstGone);
  EXPECT_FALSE(secondGone);
  EXPECT_EQ(h.cache->getTile(h.cache, &r), second);
  // Adding the same bitmap again keeps it alive.
  h.cache->addTile(h.cache, &r, second);
  EXPECT_FALSE(secondGone);
  EXPECT_EQ(second->refs, 1);
  EXPECT_TRUE(h.cache->removeTile(h.cache, &r));
  EXPECT_TRUE(secondGone);
  EXPECT_FALSE(h.cache->removeTile(h.cache, &r));
  h.cache->addTile(h.cache, &r, nullptr);
  EXPECT_EQ(h.cache->getApproxCacheMemorySize(h.cache), 0);
}

TEST_F(TileCacheTest, DirtyRectangleRemovesOverlappingTilesOnly) {
  // Flags first: the holder releases the tiles it still has when it goes.
  bool gone[3] = {false, false, false};
  CacheHolder h;
  h.cache->setTileCaching(h.cache, true);
  const LongRect tiles[3] = {LongRect(0, 0, 10, 10), LongRect(0, 10, 10, 20), LongRect(10, 0, 20, 10)};
  for (int i = 0; i < 3; ++i) {
    CountedBitMap* bitmap = new CountedBitMap(1, &gone[i]);
    h.cache->addTile(h.cache, &tiles[i], bitmap);
    bitmap->Release();
  }
  // Sharing only an edge with tile 0 (and a corner with the others).
  const LongRect touching(10, 10, 30, 30);
  h.cache->setDirty(h.cache, &touching);
  EXPECT_FALSE(gone[0] || gone[1] || gone[2]);
  // Overlapping tiles 0 and 1.
  const LongRect across(5, 5, 8, 15);
  h.cache->setDirty(h.cache, &across);
  EXPECT_TRUE(gone[0]);
  EXPECT_TRUE(gone[1]);
  EXPECT_FALSE(gone[2]);
  EXPECT_EQ(h.cache->getApproxCacheMemorySize(h.cache), 1);
}

TEST_F(TileCacheTest, LockingOnlyWhileCaching) {
  CacheHolder h;
  h.cache->setTileCaching(h.cache, true);
  h.cache->lockTileCache(h.cache);
  EXPECT_TRUE(h.cache->locked);
  h.cache->purgeTileCache(h.cache);
  EXPECT_FALSE(h.cache->locked);
  EXPECT_NE(h.cache->cache, nullptr) << "a purge while caching keeps the map";
  h.cache->lockTileCache(h.cache);
  h.cache->unlockTileCache(h.cache);
  EXPECT_FALSE(h.cache->locked);
}

TEST_F(TileCacheTest, EngineForwardsToItsCache) {
  TestEngine engine(Planar(kImageModeGrayScale, 1, 40, 40));
  EXPECT_EQ(engine.GetApproxCacheMemorySize(), 0);
  engine.SetTileCaching(true);
  EXPECT_TRUE(engine.GetTileCaching());
  bool gone[2] = {false, false};
  CountedBitMap* a = new CountedBitMap(100, &gone[0]);
  CountedBitMap* b = new CountedBitMap(50, &gone[1]);
  engine.ReplenishCache(LongRect(0, 0, 20, 20), a);
  engine.ReplenishCache(LongRect(20, 20, 40, 40), b);
  a->Release();
  b->Release();
  EXPECT_EQ(engine.GetApproxCacheMemorySize(), 150);

  engine.LockTileCache();
  EXPECT_TRUE(engine.IsTileCacheLocked());
  engine.UnlockTileCache();
  EXPECT_FALSE(engine.IsTileCacheLocked());

  // Edges round half away from zero: 19.5 becomes 20, which only touches
  // the second tile.
  engine.SetDirtyCache(CRect(0.4, 0.4, 19.5, 19.5));
  EXPECT_TRUE(gone[0]);
  EXPECT_FALSE(gone[1]);

  engine.ClearTileCache();
  EXPECT_TRUE(gone[1]);
  engine.SetTileCaching(false);
  EXPECT_FALSE(engine.GetTileCaching());
  CountedBitMap* c = new CountedBitMap(10);
  engine.ReplenishCache(LongRect(0, 0, 1, 1), c);
  EXPECT_EQ(c->refs, 1);
  c->Release();
}

TEST_F(TileCacheTest, EngineDestructionReleasesCachedBitmaps) {
  bool gone = false;
  {
    TestEngine engine(Planar(kImageModeGrayScale, 1, 40, 40));
    engine.SetTileCaching(true);
    CountedBitMap* a = new CountedBitMap(100, &gone);
    engine.ReplenishCache(LongRect(0, 0, 20, 20), a);
    a->Release();
    EXPECT_FALSE(gone);
  }
  EXPECT_TRUE(gone);
}

}  // namespace
