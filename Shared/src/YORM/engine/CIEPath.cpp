/*
 * Keeps a named path's stream record and hands image resources on. Writing and reading follow the
 * same field order, and reading puts a new path in place only once its stream has been read whole.
 * The path reference is given up in one place, shared by the destructor and the reader. The two
 * sinks at the end treat null data differently: one stores zeros, the other writes an empty block.
 */
#include "engine/CIEPath.h"

#include <cstring>

#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"
#include "imagefiles/CImageFile.h"
#include "paths/CPath.h"

// ---- The record ----

CPrivateImageEngine::CIEPath::CIEPath() : mPathID(), mPath(nullptr), mName(), mVisible(false) {}

CPrivateImageEngine::CIEPath::CIEPath(const std::string& name, CPath* path, const PathID& id, bool visible)
    : mPathID(id), mPath(path), mName(name), mVisible(visible) {}

CPrivateImageEngine::CIEPath::~CIEPath() {
  // Clean-up always completes: a failing release is logged and dropped.
  try {
    ReleasePath();
  } catch (const CException& e) {
    LOGPROC("failed. %s", e.what());
  } catch (...) {
    LOGPROC("failed.");
  }
}

void CPrivateImageEngine::CIEPath::ReleasePath() {
  // The member is cleared before the release, so a release that throws cannot be repeated on the
  // same pointer.
  CPath* path = mPath;
  mPath = nullptr;
  if (path) path->Release();
}

void CPrivateImageEngine::CIEPath::Scale(double sx, double sy) {
  if (mPath) mPath->Scale(sx, sy);
}

void CPrivateImageEngine::CIEPath::write(LStream& out) const {
  out << kPathVersion << mName << mVisible;
  if (mPath) {
    out << kValidPathIdentifier;
    mPath->write(&out);
  } else {
    out << UInt32(0);
  }
}

void CPrivateImageEngine::CIEPath::read(LStream& in) {
  UInt32 tag = 0;
  in >> tag;
  if (tag != kPathVersion) throw CLoggingException("read", "expected a PathVersion here");
  in >> mName >> mVisible;
  UInt32 marker = 0;
  in >> marker;
  // The old path goes once the marker is read, whatever its value.
  ReleasePath();
  if (marker == 0) return;
  if (marker != kValidPathIdentifier) throw CLoggingException("read", "expected a kCIEValidPathIdentifier here");
  // Held in a local until read() succeeds; on failure the reference from new is released here.
  CPath* path = new CPath();
  try {
    path->read(&in);
  } catch (...) {
    path->Release();
    throw;
  }
  mPath = path;
}

// ---- Resource sinks ----

void CImageFileResourceTransport::AddPSResource(SInt16 id, const std::string& name, SInt32 size, const char* data) {
  if (size <= 0 || !mFile) return;
  unsigned char* copy = mem::alloc(size);
  if (data) std::memcpy(copy, data, size_t(size));
  else std::memset(copy, 0, size_t(size));
  mFile->NewResource(id, name, size, reinterpret_cast<char*>(copy), true);
}

void CStreamResourceTransport::AddPSResource(SInt16 id, const std::string& name, SInt32 size, const char* data) {
  if (!mStream) return;
  // The size goes into the block, so without data it must be 0.
  if (size > 0 && !data) size = 0;
  CImageFile::AddPSResource(*mStream, id, name, size, data);
}
