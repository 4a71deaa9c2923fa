// Adorners: overlay objects that draw over an engine's image on screen and
// into mattes, kept by every pixel engine in a list under a double id.
#pragma once

#include <map>

#include "foundation/IUnknown.h"
#include "toolbox/MacTypes.h"

class CMatrix;
class CRect;
class CRegion;
class IPlatformBitMap;
struct OpaqueGrafPtr;

class IAdornerObj : public IUnknown {
public:
  // Bit 0 set: the adorner contributes to mattes.
  virtual UInt32 GetDrawFlags() = 0;
  // Draws into a port through a matrix, limited to a clip region.
  virtual void Draw(OpaqueGrafPtr* port, const CMatrix& matrix, const CRegion* clip) = 0;
  // Draws the adorner's coverage into a grey matte bitmap.
  virtual void DrawIntoMatte(const IPlatformBitMap* source, IPlatformBitMap* matte) = 0;

protected:
  virtual ~IAdornerObj() = default;
};

class CAdornerListManager {
public:
  // An empty list; the last id is seeded from the clock and the C library's
  // random numbers so that ids of different lists rarely meet.  The seed
  // stays below 2^52, where every step of 1.0 gives a new id.
  CAdornerListManager();
  // The list's references are its own: a copy starts empty with a new seed.
  CAdornerListManager(const CAdornerListManager&);
  // Lists are not copied by assignment.
  CAdornerListManager& operator=(const CAdornerListManager&) = delete;
  virtual ~CAdornerListManager();

  // Stores the adorner under a new id (one more than the last, and never one
  // in use), adds a reference and answers the id.  A null adorner is not
  // stored (answers 0).
  double AddAdorner(IAdornerObj* adorner);
  // Releases and forgets the adorner of `id`; an unknown id does nothing.
  void RemoveAdorner(double id);
  IAdornerObj* GetAdorner(double id) const;
  SInt32 GetAdornerCount() const { return SInt32(mAdorners.size()); }
  // Releases every adorner.
  void clear();

  // In ascending id order, every adorner whose draw flags share a bit with
  // `mask` draws itself.
  void TellAdornersToDraw(OpaqueGrafPtr* port, const CMatrix& matrix, const CRegion* clip,
                          UInt32 mask) const;
  // Null without adorners; otherwise a grey bitmap of `bounds` into which
  // every adorner with flag bit 0 has drawn (the caller owns the reference).
  IPlatformBitMap* GetMatteFromAdorners(const IPlatformBitMap* source, const CRect& bounds) const;

  // The last id given out plus 1.0, which becomes the last id.
  double NewUID();

private:
  static double SeedUID();

  std::map<double, IAdornerObj*> mAdorners;
  double mLastUID;
};
