// Patterns: small named tiles that pattern fill layers repeat.  CPattern
// holds one; CPatternContainer is the store of one image, keyed by a byte
// string id in byte order.  The image engine and the layered image file
// both are stores: a document's patterns move into the engine's store when
// it is imported, the engine keeps them in its stream, and the layered TIFF
// writer exports them as a Photoshop pattern block.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "foundation/LStreamable.h"
#include "toolbox/MacTypes.h"

class CTile;
class LStream;

class CPattern : public LStreamable {
public:
  CPattern();
  // Adopts the tile (may be null).
  CPattern(const std::wstring& name, const std::string& id, CTile* tile);
  // Copies id and name and makes its own copy of the tile; a pattern
  // without a tile copies as one without a tile.
  CPattern(const CPattern& other);
  CPattern& operator=(const CPattern&) = delete;
  ~CPattern() override;

  void GetID(std::string& id) const { id = mID; }
  void GetName(std::wstring& name) const { name = mName; }
  // The tile, still owned by the pattern, or null.
  CTile* GetTile() const { return mTile.get(); }

  // 'PTO1', id, name, 'PTIL', then 'PTYS' and the tile's stream or 'PTNO'.
  void read(LStream& in) override;
  void write(LStream& out) const override;
  // One Photoshop pattern record (its length, version 1, mode, size, name,
  // id, palette of an indexed RGB tile, and the channels as PackBits rows),
  // padded with zeros to a multiple of 4 bytes.
  void ExportToPhotoShop(LStream& out) const;

private:
  std::string mID;
  std::wstring mName;
  std::unique_ptr<CTile> mTile;
};

class CPatternContainer {
public:
  CPatternContainer();
  ~CPatternContainer();
  CPatternContainer(const CPatternContainer&) = delete;
  CPatternContainer& operator=(const CPatternContainer&) = delete;

  // Stores a pattern adopting the tile under the id, replacing (and
  // deleting) one stored there before.
  void StorePattern(const std::wstring& name, const std::string& id, CTile* tile);
  CPattern* FindPatternByID(const std::string& id) const;
  // The first pattern in id order whose name equals the one given exactly.
  CPattern* FindPatternByName(const std::wstring& name) const;
  SInt32 CountPatterns() const { return SInt32(mPatterns.size()); }
  void ClearPattern(const std::string& id);
  void ClearPatterns();
  // Moves in every pattern of `other` whose id is not stored here yet, then
  // empties `other` (deleting the patterns it still holds).
  void AppendPatterns(CPatternContainer& other);

  // 'PTZ1', the count, then each pattern in id order.  Reading clears the
  // store first (a wrong version leaves it as it was); a duplicate id throws
  // after the patterns read before it are stored.
  void WritePatterns(LStream& out) const;
  void ReadPatterns(LStream& in);
  // '8BIM' 'Patt', the block length, then the records of every pattern.
  void ExportPatternsToPhotoshop(LStream& out) const;

private:
  std::map<std::string, std::unique_ptr<CPattern>> mPatterns;
};
