// The engine's named vector paths: one record per clipping path (and one
// for the working path), each owning a reference to a CPath, with the
// record's own stream form; and the sinks to which the engine hands its
// Photoshop image resources (the path resources among them).
#pragma once

#include <string>

#include "engine/CPrivateImageEngine.h"
#include "foundation/LStreamable.h"
#include "toolbox/MacTypes.h"

class CImageFile;
class CPath;
class LStream;

// One named path of an engine.  The record owns one reference to its path
// (adopted from the creator, released when the record goes).
//
// Stream form, in the stream's byte order: the tag 'PT01' (unsigned 32
// bits), the name (SInt32 length, then the bytes), the shown flag (one
// byte), then 'VPTH' followed by the path stream, or 0 when there is no
// path.  The id is not stored: a record read keeps the id it had.
class CPrivateImageEngine::CIEPath : public LStreamable {
public:
  static constexpr UInt32 kPathVersion = 'PT01';
  static constexpr UInt32 kValidPathIdentifier = 'VPTH';

  // Id -1, no path, empty name, not shown.
  CIEPath();
  // Adopts `path` (no reference added).
  CIEPath(const std::string& name, CPath* path, const PathID& id, bool visible);
  ~CIEPath() override;
  CIEPath(const CIEPath&) = delete;
  CIEPath& operator=(const CIEPath&) = delete;

  const PathID& GetPathID() const { return mPathID; }
  void SetPathID(const PathID& id) { mPathID = id; }
  CPath* GetPath() const { return mPath; }
  const std::string& GetName() const { return mName; }
  void SetName(const std::string& name) { mName = name; }
  bool IsVisible() const { return mVisible; }
  void SetVisible(bool visible) { mVisible = visible; }

  // Scales the path, when there is one.
  void Scale(double sx, double sy);

  void write(LStream& out) const override;
  // A tag other than 'PT01' throws CLoggingException "read" ("expected a
  // PathVersion here") with the record unchanged.  A marker other than 0
  // or 'VPTH' throws ("expected a kCIEValidPathIdentifier here"); the
  // record then keeps the name and flag read and has no path.  A path
  // stream that fails leaves the record without a path.
  void read(LStream& in) override;

private:
  void ReleasePath();

  PathID mPathID;
  CPath* mPath;
  std::string mName;
  bool mVisible;
};

// Receives the engine's Photoshop image resources one at a time.  The
// caller keeps ownership of `data`.
class IPSResourceTransport {
public:
  virtual ~IPSResourceTransport() = default;
  virtual void AddPSResource(SInt16 id, const std::string& name, SInt32 size, const char* data) = 0;
};

// Stores each resource (of a size above 0) as a copy in an image file's
// resource map, replacing a resource of the same id.  The file is not
// owned.
class CImageFileResourceTransport : public IPSResourceTransport {
public:
  explicit CImageFileResourceTransport(CImageFile* file) : mFile(file) {}
  void AddPSResource(SInt16 id, const std::string& name, SInt32 size, const char* data) override;

private:
  CImageFile* mFile;
};

// Writes each resource to a stream as one Photoshop image-resource block
// ('8BIM', id, even-padded name, size, data padded to an even length).
// The stream is not owned.
class CStreamResourceTransport : public IPSResourceTransport {
public:
  explicit CStreamResourceTransport(LStream* stream) : mStream(stream) {}
  void AddPSResource(SInt16 id, const std::string& name, SInt32 size, const char* data) override;

private:
  LStream* mStream;
};
