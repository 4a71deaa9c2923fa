// The engine's store of named paths: the clipping paths, the working path,
// the current and the shown path, and their Photoshop image resources.
#include <algorithm>
#include <string>

#include "engine/CIEPath.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "foundation/CMatrix.h"
#include "foundation/DrawingGuards.h"
#include "foundation/CUniString.h"
#include "foundation/Utilities.h"
#include "paths/CPath.h"
#include "toolbox/Quickdraw.h"

using CIEPath = CPrivateImageEngine::CIEPath;

namespace {

// Deletes a record; a failure is dropped so that clean-up completes.
void DeleteRecord(CIEPath* record) {
  try {
    delete record;
  } catch (const CException& e) {
    LOGPROC("failed. %s", e.what());
  } catch (...) {
    LOGPROC("failed.");
  }
}

// Names are 8-bit Mac Roman text.
CUniString FromMacRoman(const std::string& text) { return CUniString(text, CUniString::kEncodingDefault); }

}  // namespace

// Records go in reverse order of adding, the working path last. The engine's mVisibleClippingPath
// lies outside the store and is not reset here; ClearPaths does that for an engine that lives on.
CPrivateImageEngine::PathStore::~PathStore() {
  for (auto it = clipping.rbegin(); it != clipping.rend(); ++it) DeleteRecord(*it);
  clipping.clear();
  DeleteRecord(working);
  working = nullptr;
}

bool CPrivateImageEngine::PathIDInUse(const PathID& id) const {
  if (mPaths.working && mPaths.working->GetPathID() == id) return true;
  return std::any_of(mPaths.clipping.begin(), mPaths.clipping.end(),
                     [&](const CIEPath* r) { return r->GetPathID() == id; });
}

// The record goes at the end, so indices already in use, mPaths.current among them, keep naming
// the same paths.
PathID CPrivateImageEngine::AddClippingPath(CPath* path, const std::string& name) {
  // Room first: once the record holds the path nothing can fail.
  mPaths.clipping.reserve(mPaths.clipping.size() + 1);
  const PathID id = NewPathID();
  mPaths.clipping.push_back(new CIEPath(name, path, id, false));
  return id;
}

// Takes over the record; null just drops the working path there is.
void CPrivateImageEngine::AdoptWorkingPath(CIEPath* record) {
  // Without this test the record would be stored and then deleted as the old one.
  if (record == mPaths.working) return;
  // A default PathID means none given yet, which is how read asks for a fresh one. The old working
  // path is still in place here, so a record that carries its id gets a new id too.
  if (record && (record->GetPathID() == PathID() || PathIDInUse(record->GetPathID())))
    record->SetPathID(NewPathID());
  CIEPath* old = mPaths.working;
  mPaths.working = record;
  if (old) {
    // The compare needs the old record alive, so it comes before the delete; otherwise the shown
    // path could point at a released one.
    if (old->GetPath() && old->GetPath() == mVisibleClippingPath) mVisibleClippingPath = nullptr;
    DeleteRecord(old);
  }
}

void CPrivateImageEngine::ClearPaths() {
  // The shown path is one of the paths about to be released.
  mVisibleClippingPath = nullptr;
  for (auto it = mPaths.clipping.rbegin(); it != mPaths.clipping.rend(); ++it) DeleteRecord(*it);
  mPaths.clipping.clear();
  DeleteRecord(mPaths.working);
  mPaths.working = nullptr;
  mPaths.current = -1;
}

SInt32 CPrivateImageEngine::GetClippingPathCount() const { return SInt32(mPaths.clipping.size()); }

// Null for an index outside 0 to count - 1. Since -1 counts as outside, callers can pass
// mPaths.current without testing for a selection.
const CIEPath* CPrivateImageEngine::GetClippingPathRecord(SInt32 index) const {
  if (index < 0 || index >= GetClippingPathCount()) return nullptr;
  return mPaths.clipping[size_t(index)];
}

// Null has two causes: a bad index, which is logged, or a record with no path, which is not.
CPath* CPrivateImageEngine::GetClippingPath(SInt32 index) const {
  const CIEPath* record = GetClippingPathRecord(index);
  if (!record) {
    LOGPROC("idx(%d) rangecheck err", index);
    return nullptr;
  }
  return record->GetPath();
}

CPath* CPrivateImageEngine::GetClippingPathByID(const PathID& id) const {
  if (mPaths.working && mPaths.working->GetPathID() == id) return mPaths.working->GetPath();
  for (const CIEPath* r : mPaths.clipping)
    if (r->GetPathID() == id) return r->GetPath();
  return nullptr;
}

// Goes by the records' own flags, not by mVisibleClippingPath. The result points into a record, so
// it must not be kept past the removal of that record.
const PathID* CPrivateImageEngine::GetVisibleClippingPath() const {
  if (mPaths.working && mPaths.working->IsVisible()) return &mPaths.working->GetPathID();
  for (const CIEPath* r : mPaths.clipping)
    if (r->IsVisible()) return &r->GetPathID();
  return nullptr;
}

// Showing is exclusive: each flag is cleared before the id is looked up, so showing an unknown id
// leaves no path shown. Hiding changes the named record only.
void CPrivateImageEngine::PrivateSetClippingVisible(const PathID& id, bool visible) {
  if (visible) {
    for (CIEPath* r : mPaths.clipping) r->SetVisible(false);
    if (mPaths.working) mPaths.working->SetVisible(false);
    mVisibleClippingPath = nullptr;
  }
  CIEPath* record = nullptr;
  if (mPaths.working && mPaths.working->GetPathID() == id) {
    record = mPaths.working;
  } else {
    for (CIEPath* r : mPaths.clipping)
      if (r->GetPathID() == id) {
        record = r;
        break;
      }
  }
  if (!record) return;
  record->SetVisible(visible);
  // Hiding a path that is not the shown one must leave the pointer alone: with A shown, hiding B
  // keeps A.
  if (visible) mVisibleClippingPath = record->GetPath();
  else if (mVisibleClippingPath && mVisibleClippingPath == record->GetPath()) mVisibleClippingPath = nullptr;
}

// With 3 paths, 2 is accepted, 3 throws and keeps the old selection, and -5 is stored as -1, the
// mark for no selection.
void CPrivateImageEngine::PrivateSetCurrentClippingPathByIndex(SInt32 index) {
  if (index < 0) {
    mPaths.current = -1;
    return;
  }
  if (index >= GetClippingPathCount())
    throw CLoggingException("PrivateSetCurrentClippingPathByIndex", " bad index [%d]. Num paths = %d", index,
                            GetClippingPathCount());
  mPaths.current = index;
}

// The first of several equal names wins. An unknown name throws and leaves the selection as it
// was.
void CPrivateImageEngine::SetCurrentClippingPathByName(const std::string& name) {
  if (name.empty()) {
    mPaths.current = -1;
    return;
  }
  for (size_t i = 0; i < mPaths.clipping.size(); ++i)
    if (mPaths.clipping[i]->GetName() == name) {
      mPaths.current = SInt32(i);
      return;
    }
  throw CLoggingException("SetCurrentClippingPathByName", "no path = %s", name.c_str());
}

// With nothing selected the name comes back empty, which TransferPathResources takes as nothing to
// write.
void CPrivateImageEngine::GetNameOfCurrentClippingPath(std::string& name) const {
  const CIEPath* record = GetClippingPathRecord(mPaths.current);
  if (record) name = record->GetName();
  else name.clear();
}

void CPrivateImageEngine::GetNameOfCurrentClippingPath(CUniString& name) const {
  std::string text;
  GetNameOfCurrentClippingPath(text);
  name = FromMacRoman(text);
}

SInt32 CPrivateImageEngine::GetClippingPathName(SInt32 index, std::string& name) const {
  const CIEPath* record = GetClippingPathRecord(index);
  if (!record) {
    LOGPROC("index [%d] rangecheck err. There are %d clipping paths", index, GetClippingPathCount());
    name.clear();
    return kIEBadParameter;
  }
  name = record->GetName();
  return kIENoError;
}

TImageEngineError CPrivateImageEngine::GetClippingPathUnicodeName(SInt32 index, CUniString& name) const {
  std::string text;
  const auto result = static_cast<TImageEngineError>(GetClippingPathName(index, text));
  name = result == kIENoError ? FromMacRoman(text) : CUniString();
  return result;
}

// Unlike the index form, this one finds the working path as well. The name is cleared first, so a
// failed lookup leaves no old text.
TImageEngineError CPrivateImageEngine::GetClippingPathName(const PathID& id, std::string& name) const {
  name.clear();
  if (mPaths.working && mPaths.working->GetPathID() == id) {
    name = mPaths.working->GetName();
    return kIENoError;
  }
  for (const CIEPath* r : mPaths.clipping)
    if (r->GetPathID() == id) {
      name = r->GetName();
      return kIENoError;
    }
  LOGPROC("unrecognised PathID");
  return kIEBadParameter;
}

TImageEngineError CPrivateImageEngine::GetClippingPathUnicodeName(const PathID& id, CUniString& name) const {
  name = CUniString();
  std::string text;
  const TImageEngineError result = GetClippingPathName(id, text);
  if (result == kIENoError) name = FromMacRoman(text);
  return result;
}

void CPrivateImageEngine::SetClippingPathName(SInt32 index, std::string& name) {
  if (index < 0 || index >= GetClippingPathCount())
    throw CLoggingException("SetClippingPathName", "index [%d] out of range", index);
  mPaths.clipping[size_t(index)]->SetName(name);
}

void CPrivateImageEngine::SetClippingPathName(const PathID& id, std::string& name) {
  // A destroyed engine has left the registry of live engines.
  if (!IsRegistered(this)) throw CLoggingException("SetClippingPathName", "called on dead image engine");
  // The working path has no index, so this form can rename it where the index form cannot.
  if (mPaths.working && mPaths.working->GetPathID() == id) {
    mPaths.working->SetName(name);
    return;
  }
  for (CIEPath* r : mPaths.clipping)
    if (r->GetPathID() == id) {
      r->SetName(name);
      return;
    }
  throw CLoggingException("SetClippingPathName", "unrecognised PathID");
}

void CPrivateImageEngine::DrawClippingPathPreview(const PathID& id, OpaqueGrafPtr* port, const CRect& where,
                                                  const CRegion* /*clip*/) {
  CPath* path = GetClippingPathByID(id);
  if (!path) return;
  const double width = bounds().Width();
  const double height = bounds().Height();
  if (width <= 0.0 || height <= 0.0) return;
  CMatrix m;
  // Image size is mapped to the target size, each axis by itself: an image 400 by 200 drawn into
  // 100 by 100 is scaled by 0.25 across and 0.5 down.
  m.Scale(where.Width() / width, where.Height() / height);
  m.Translate(where.left, where.top);
  path->SetCurveTolerance(16);
  CSavePort saved;
  if (port) SetPort(port);
  path->Draw(m, nullptr, systemLineDrawProc, nullptr, nullptr, port);
}

// ---- Photoshop image resources of the paths ----

void CPrivateImageEngine::TransferPathResources(IPSResourceTransport& sink, UInt32 flags, SInt32 version) const {
  const SInt32 width = mInfo.width();
  const SInt32 height = mInfo.height();
  // Only version 1 carries path names; other versions get empty ones.
  const bool named = version == 1;
  if (flags & 0x100u) {
    // A path that gives no records takes no id: the ids have no gaps.
    SInt16 id = 2000;
    for (const CIEPath* r : mPaths.clipping) {
      // Ids stop at 2998 because 2999 holds the current path's name, which leaves room for 999
      // paths; later ones are left out. If the second of three paths gives no records, the first
      // and third take 2000 and 2001.
      if (!r->GetPath() || id > 2998) continue;
      std::string bytes;
      SInt32 length = 0;
      r->GetPath()->WritePShopPath(length, width, height, bytes);
      if (length <= 0) continue;
      sink.AddPSResource(id, named ? r->GetName() : std::string(), length, bytes.data());
      ++id;
    }
  }
  if ((flags & 0x200u) && mPaths.working && mPaths.working->GetPath()) {
    std::string bytes;
    SInt32 length = 0;
    mPaths.working->GetPath()->WritePShopPath(length, width, height, bytes);
    if (length > 0) sink.AddPSResource(1025, named ? mPaths.working->GetName() : std::string(), length, bytes.data());
  }
  if (flags & 0x400u) {
    std::string name;
    GetNameOfCurrentClippingPath(name);
    if (!name.empty()) {
      // A length-prefixed name (at most 255 characters), then the fixed
      // flatness field 00 00 00 00 00 01.
      const size_t n = std::min<size_t>(name.size(), 255);
      // For the name "Path 1" the data is the byte 6, the six characters and the six flatness
      // bytes, 13 in all. A name of 300 characters is cut to 255 and gives 262 bytes.
      std::string data(1, char(n));
      data.append(name, 0, n);
      // The explicit length is needed: as a plain C string the literal would end at its first zero
      // byte and add nothing.
      data.append("\0\0\0\0\0\1", 6);
      sink.AddPSResource(2999, std::string(), SInt32(data.size()), data.data());
    }
  }
}

// ---- Guarded public forms ----

void CImageEngine::SetClippingVisible(const PathID& id, bool visible) {
  // The guard lasts until the return. The private form takes none itself, so a caller that uses it
  // directly has to see to that.
  CEngineGuard guard(this);
  PrivateSetClippingVisible(id, visible);
}

void CImageEngine::SetCurrentClippingPathByIndex(SInt32 index) {
  CEngineGuard guard(this);
  PrivateSetCurrentClippingPathByIndex(index);
}

void CImageEngine::SetClippingPathName(SInt32 index, std::string& name) {
  CEngineGuard guard(this);
  // The qualified name picks the base version; unqualified, the call would reach this method again
  // without end.
  CPrivateImageEngine::SetClippingPathName(index, name);
}

void CImageEngine::SetClippingPathName(const PathID& id, std::string& name) {
  CEngineGuard guard(this);
  CPrivateImageEngine::SetClippingPathName(id, name);
}
