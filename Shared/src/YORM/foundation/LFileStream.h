// A byte stream over the data fork of one file, named by a file
// FSSpec (an owned copy).  It keeps no length or
// marker of its own: both are those of the open file, kept by the File
// Manager.  File Manager failures are thrown as LFileStream::Exception,
// whose text is the error in words where the code is a known one.
//
// Large reads copy from a read-only mapping of the file instead of asking
// the kernel to copy into the buffer, which is slower for whole bands of an
// image.  A file that another process cuts while it is mapped would raise
// SIGBUS on the copy; the copy runs under a guard that turns such a fault
// back into an ordinary read, which then reports the end of the file as any
// read does.  SIGBUS that does not come from a guarded copy goes on to the
// handler that was there before.
#pragma once

#include <string>

#include "foundation/CFileSpec.h"
#include "foundation/LStream.h"
#include "toolbox/Files.h"

class LFileStream : public LStream {
public:
  // A File Manager failure.  For the codes of the File Manager that have a
  // sentence of their own (file not found, disk full...) the text is that
  // sentence and the given text is dropped; any other code keeps the text.
  class Exception : public CException {
  public:
    Exception(const std::string& text, SInt32 code);
    ~Exception() override;
  };

  // 0 opens read-only, any other value read-write.
  typedef SInt32 permission;

  explicit LFileStream(LStream::Endian format);
  // Names the file; the file itself is not touched until Open or Create.
  LFileStream(const CFileSpec& spec, LStream::Endian format);
  LFileStream(const LFileStream&) = delete;
  LFileStream& operator=(const LFileStream&) = delete;
  // Closes the file if open; a failure to close is not let out.
  ~LFileStream() override;

  // Position and length are those of the open file.
  SInt32 GetMarker() const override;
  // From the end (origin 1) both signs of the offset count back from the end.
  void SetMarker(SInt32 offset, LStream::Offset from) override;
  SInt32 GetLength() const override;
  void SetLength(SInt32 length) override;
  // Counts below 1 move nothing, even on a closed stream.
  void ReadData(void* buffer, SInt32 count) override;
  void WriteData(const void* buffer, SInt32 count) override;
  // Reads at a position without the file's mark (and never through the
  // mapping): several threads may read the open file at once.
  void ReadDataAt(SInt32 position, void* buffer, SInt32 count) override;
  bool ReadsAtConcurrently() const override { return true; }
  // Writes at a position without the file's mark, outside the File
  // Manager's lock (readers of the file do not wait for it).
  void WriteDataAt(SInt32 position, const void* buffer, SInt32 count) override;
  // Punches a hole where the file system can, else writes zeros.
  void ZeroDataAt(SInt32 position, SInt32 count) override;

  // Takes another file (closing the present one) unless it names the same
  // (CFileSpec equality).
  virtual void SetSpecifier(const CFileSpec& spec);
  // Takes a file together with the caller's already open reference number,
  // which the stream then reads, writes and closes as its own.
  virtual void SetSpecifier(const CFileSpec& spec, SInt16 reference);
  // Replaces the file by a new empty one (type and creator '????') and opens
  // it read-write.
  virtual void Create();
  virtual bool IsOpen() const;
  // Opens the data fork; on a stream already open it only rewinds.
  virtual void Open(permission perm);
  virtual void Close();
  // Closes the file if open, then deletes it.
  virtual void Delete();

  void GetSpecifier(CFileSpec& out) const { out = mSpec; }
  SInt16 GetSysFileReference() const { return mReference; }

  // Reads of at least this many bytes copy from a mapping of the file
  // (256 KB unless set); answers the value it replaces.  Tests lower it to
  // send small files down that path, benchmarks raise it to keep it off.
  static SInt32 SetMappedReadThreshold(SInt32 bytes);
  // Called (when set) just before each copy out of a mapping, with the
  // context given: tests cut the file there as another process could.
  typedef void (*MappedCopyHook)(void* context);
  static void SetMappedCopyHook(MappedCopyHook hook, void* context);

private:
  // Copies count bytes at the marker out of the file's mapping, made or
  // widened as needed, and moves the marker past them.  Answers the bytes
  // copied: all of them, none when the mapping cannot serve the read (too
  // near the end of the file, no mapping possible, guard not in place), or
  // those before the point where the file turned out to be cut.
  SInt32 CopyFromMapping(void* buffer, SInt32 count);
  void ForgetMapping();

  CFileSpec mSpec;
  SInt16 mReference;
  // A shared read-only mapping of the file's first mMapLength bytes; null
  // until a large read makes it, undone at Close.
  unsigned char* mMap = nullptr;
  SInt32 mMapLength = 0;
  // The open file cannot be mapped (a device, no access): plain reads only.
  bool mMapRefused = false;
};
