// The tile cache of a pixel engine: drawn tile bitmaps kept by their pixel
// rectangle, so that the screen drawing need not render a tile twice.  It is
// one of the engine's services (EngineServices.h) and, like the others, a
// plain record that carries its own table of entry functions.
#pragma once

#include <map>

#include "pixels/EngineServices.h"
#include "pixels/LongRect.h"
#include "toolbox/MacTypes.h"

class IPlatformBitMap;

// Ordered by the rectangles' 64-bit keys; each bitmap holds one reference
// taken by the cache.
typedef std::map<LongRect, IPlatformBitMap*> TileCacheMap;

struct TileCacheObject {
  CUnknown header;
  TileCacheMap* cache;  // null until caching is first switched on
  bool enabled;
  bool locked;
  void (*clearTileCache)(TileCacheObject*);
  void (*purgeTileCache)(TileCacheObject*);
  void (*lockTileCache)(TileCacheObject*);
  void (*unlockTileCache)(TileCacheObject*);
  void (*setTileCaching)(TileCacheObject*, bool);
  SInt32 (*getApproxCacheMemorySize)(TileCacheObject*);
  void (*setDirty)(TileCacheObject*, const LongRect*);
  IPlatformBitMap* (*getTile)(TileCacheObject*, const LongRect*);
  void (*addTile)(TileCacheObject*, const LongRect*, IPlatformBitMap*);
  bool (*removeTile)(TileCacheObject*, const LongRect*);
};

// A new cache: reference count 1, no map, caching and locked off.
TileCacheObject* CreateTileCacheObject();

// The entries (the record's functions point at these).
// Nothing when the flag already has the value; on makes an empty map when
// there is none; off purges.
void SetTileCaching(TileCacheObject* cache, bool on);
// Clears locked, empties the map and deletes it when caching is off.
void PurgeTileCache(TileCacheObject* cache);
// Releases every bitmap and empties the map.
void ClearTileCache(TileCacheObject* cache);
// Set and clear the locked flag, only while caching is on.
void LockTileCache(TileCacheObject* cache);
void UnlockTileCache(TileCacheObject* cache);
// The bitmap stored under the rectangle (key computed from its four edges),
// or null; null while caching is off.  No reference is added.
IPlatformBitMap* GetCachedTile(TileCacheObject* cache, const LongRect* r);
// Adds a reference to the bitmap and stores it under the rectangle's key,
// releasing any bitmap stored there before.  Null bitmaps are ignored.
void AddTile(TileCacheObject* cache, const LongRect* r, IPlatformBitMap* bitmap);
// Releases and forgets the bitmap stored under the rectangle's key; answers
// whether there was one.
bool RemoveTile(TileCacheObject* cache, const LongRect* r);
// Releases and forgets every bitmap whose rectangle overlaps r (touching
// edges do not overlap).
void SetDirty(TileCacheObject* cache, const LongRect* r);
// Sum of the stored bitmaps' sizes; 0 without a map.
SInt32 GetApproxCacheMemorySize(TileCacheObject* cache);
