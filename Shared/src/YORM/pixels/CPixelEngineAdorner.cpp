/*
 * Holds overlay objects by reference and runs them in two passes, one onto a port and one into a
 * newly made grey matte. AddAdorner takes a reference for the map, RemoveAdorner and clear give it
 * back, and GetAdorner lends the pointer without adding one. Ids rise from a seeded counter and
 * the map sorts by id, so adorners added later also draw later.
 */
#include "pixels/CPixelEngineAdorner.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "foundation/CRect.h"
#include "pixels/IPlatformBitMap.h"

double CAdornerListManager::SeedUID() {
  double s = double(std::clock()) * 23330816.0;
  s = (double(std::rand()) + s) * 65536.0;
  s = s + double(UInt32(std::clock()) ^ UInt32(std::rand()));
  // Ids are the seed plus whole steps of 1.0; above 2^53 a double no longer
  // holds every whole number and successive ids would be equal.  The seed
  // is kept below 2^52, leaving room for as many ids as anyone adds.
  return std::fmod(s, 4503599627370496.0);
}

CAdornerListManager::CAdornerListManager() : mLastUID(SeedUID()) {}

CAdornerListManager::CAdornerListManager(const CAdornerListManager&) : mLastUID(SeedUID()) {}

CAdornerListManager::~CAdornerListManager() { clear(); }

double CAdornerListManager::NewUID() {
  mLastUID += 1.0;
  return mLastUID;
}

double CAdornerListManager::AddAdorner(IAdornerObj* adorner) {
  if (!adorner) return 0.0;
  double id = NewUID();
  while (mAdorners.count(id)) id = NewUID();
  adorner->AddRef();
  mAdorners[id] = adorner;
  return id;
}

void CAdornerListManager::RemoveAdorner(double id) {
  const auto it = mAdorners.find(id);
  if (it == mAdorners.end()) return;
  IAdornerObj* adorner = it->second;
  // The entry leaves the map before Release, so an adorner that calls back into the list while it
  // is being destroyed no longer finds itself there.
  mAdorners.erase(it);
  adorner->Release();
}

IAdornerObj* CAdornerListManager::GetAdorner(double id) const {
  const auto it = mAdorners.find(id);
  return it == mAdorners.end() ? nullptr : it->second;
}

void CAdornerListManager::clear() {
  std::map<double, IAdornerObj*> held;
  // Swapping the map out first leaves the list empty while the references are given back, so a
  // call made from a Release cannot disturb the loop.
  held.swap(mAdorners);
  for (auto& entry : held) entry.second->Release();
}

void CAdornerListManager::TellAdornersToDraw(OpaqueGrafPtr* port, const CMatrix& matrix,
                                             const CRegion* clip, UInt32 mask) const {
  for (const auto& entry : mAdorners) {
    if (entry.second->GetDrawFlags() & mask) entry.second->Draw(port, matrix, clip);
  }
}

IPlatformBitMap* CAdornerListManager::GetMatteFromAdorners(const IPlatformBitMap* source,
                                                           const CRect& bounds) const {
  if (mAdorners.empty()) return nullptr;
  IPlatformBitMap* matte = CreateGrayscalePlatformBitMap(bounds);
  try {
    for (const auto& entry : mAdorners) {
      if (entry.second->GetDrawFlags() & 1u) entry.second->DrawIntoMatte(source, matte);
    }
  } catch (...) {
    if (matte) matte->Release();
    throw;
  }
  return matte;
}
