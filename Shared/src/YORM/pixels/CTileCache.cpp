/*
 * Keeps drawn bitmaps in a map from pixel rectangle to bitmap and holds one reference on each
 * while it is stored. CreateTileCacheObject builds a record whose function pointers lead to the
 * functions here, and the release that brings its count to zero empties and frees it. Caching must
 * be switched on with SetTileCaching before GetCachedTile finds a bitmap; switching it off goes
 * through PurgeTileCache, which releases the bitmaps and drops the map. An entry leaves the map
 * before its bitmap is released.
 */
#include "pixels/CTileCache.h"

#include <cstring>
#include <new>

#include "foundation/MemoryServices.h"
#include "pixels/IPlatformBitMap.h"

namespace {

SInt32 CacheQueryInterface(CUnknown*, double, void** out) {
  if (out) *out = nullptr;
  return -1;
}

SInt32 CacheAddRef(CUnknown* object) { return ++object->refCount; }

SInt32 CacheRelease(CUnknown* object) {
  const SInt32 count = --object->refCount;
  if (count == 0) {
    // The cast relies on header being the first member of TileCacheObject. The record was built by
    // placement new in memory from mem::alloc, hence the explicit destructor call and mem::free
    // instead of delete.
    TileCacheObject* cache = reinterpret_cast<TileCacheObject*>(object);
    ClearTileCache(cache);
    delete cache->cache;
    cache->~TileCacheObject();
    mem::free(cache);
  }
  return count;
}

// The rectangle with its key made from its four edges.
LongRect Keyed(const LongRect& r) { return LongRect(r.top, r.left, r.bottom, r.right); }

// The strict comparison rejects shared edges: columns 0 to 256 and 256 to 512 give left 256 and
// right 256, so no overlap.
bool Overlap(const LongRect& a, const LongRect& b) {
  const SInt32 left = a.left > b.left ? a.left : b.left;
  const SInt32 right = a.right < b.right ? a.right : b.right;
  const SInt32 top = a.top > b.top ? a.top : b.top;
  const SInt32 bottom = a.bottom < b.bottom ? a.bottom : b.bottom;
  return left < right && top < bottom;
}

}  // namespace

TileCacheObject* CreateTileCacheObject() {
  unsigned char* memory = mem::alloc(SInt32(sizeof(TileCacheObject)));
  std::memset(memory, 0, sizeof(TileCacheObject));
  TileCacheObject* cache = new (memory) TileCacheObject();
  cache->header.queryInterface = CacheQueryInterface;
  cache->header.addRef = CacheAddRef;
  cache->header.release = CacheRelease;
  cache->header.refCount = 1;
  cache->cache = nullptr;
  cache->enabled = false;
  cache->locked = false;
  cache->clearTileCache = ClearTileCache;
  cache->purgeTileCache = PurgeTileCache;
  cache->lockTileCache = LockTileCache;
  cache->unlockTileCache = UnlockTileCache;
  cache->setTileCaching = SetTileCaching;
  cache->getApproxCacheMemorySize = GetApproxCacheMemorySize;
  cache->setDirty = SetDirty;
  cache->getTile = GetCachedTile;
  cache->addTile = AddTile;
  cache->removeTile = RemoveTile;
  return cache;
}

void SetTileCaching(TileCacheObject* cache, bool on) {
  if (!cache || cache->enabled == on) return;
  // The flag changes before the purge because PurgeTileCache deletes the map only when it sees
  // caching off.
  cache->enabled = on;
  if (on) {
    if (!cache->cache) cache->cache = new TileCacheMap;
  } else {
    cache->purgeTileCache(cache);
  }
}

void PurgeTileCache(TileCacheObject* cache) {
  if (!cache) return;
  cache->locked = false;
  cache->clearTileCache(cache);
  if (!cache->enabled) {
    delete cache->cache;
    cache->cache = nullptr;
  }
}

void ClearTileCache(TileCacheObject* cache) {
  if (!cache || !cache->cache) return;
  // Empty the map before releasing, so that a bitmap whose release reaches
  // back into the cache finds it consistent.
  TileCacheMap held;
  held.swap(*cache->cache);
  for (auto& entry : held) {
    if (entry.second) entry.second->Release();
  }
}

void LockTileCache(TileCacheObject* cache) {
  if (cache && cache->enabled) cache->locked = true;
}

void UnlockTileCache(TileCacheObject* cache) {
  if (cache && cache->enabled) cache->locked = false;
}

IPlatformBitMap* GetCachedTile(TileCacheObject* cache, const LongRect* r) {
  if (!cache || !r || !cache->enabled || !cache->cache) return nullptr;
  const auto it = cache->cache->find(Keyed(*r));
  return it == cache->cache->end() ? nullptr : it->second;
}

void AddTile(TileCacheObject* cache, const LongRect* r, IPlatformBitMap* bitmap) {
  if (!cache || !r || !bitmap) return;
  if (!cache->cache) cache->cache = new TileCacheMap;
  // The new reference comes before RemoveTile: when the same bitmap is stored again, releasing the
  // old entry first could drop its last reference.
  bitmap->AddRef();
  RemoveTile(cache, r);
  (*cache->cache)[*r] = bitmap;
}

bool RemoveTile(TileCacheObject* cache, const LongRect* r) {
  if (!cache || !r || !cache->cache) return false;
  const auto it = cache->cache->find(*r);
  if (it == cache->cache->end()) return false;
  IPlatformBitMap* bitmap = it->second;
  cache->cache->erase(it);
  if (bitmap) bitmap->Release();
  return true;
}

void SetDirty(TileCacheObject* cache, const LongRect* r) {
  if (!cache || !r || !cache->cache) return;
  bool removed = true;
  while (removed && !cache->cache->empty()) {
    removed = false;
    for (auto it = cache->cache->begin(); it != cache->cache->end(); ++it) {
      if (Overlap(it->first, *r)) {
        IPlatformBitMap* bitmap = it->second;
        // Erasing invalidates the iterator and Release may change the map, so the scan breaks off
        // and starts again until a full pass finds no overlap.
        cache->cache->erase(it);
        if (bitmap) bitmap->Release();
        removed = true;
        break;
      }
    }
  }
}

SInt32 GetApproxCacheMemorySize(TileCacheObject* cache) {
  if (!cache || !cache->cache) return 0;
  // The sum is kept in 64 bits and capped at 0x7FFFFFFF, so a large total does not turn negative.
  SInt64 total = 0;
  for (const auto& entry : *cache->cache) {
    if (entry.second) total += entry.second->Size();
  }
  return total > 0x7FFFFFFF ? 0x7FFFFFFF : SInt32(total);
}
