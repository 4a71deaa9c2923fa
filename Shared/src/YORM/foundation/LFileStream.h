// A byte stream over the data fork of one file, named by a file
// FSSpec (an owned copy).  It keeps no length or
// marker of its own: both are those of the open file, kept by the File
// Manager.  File Manager failures are thrown as LFileStream::Exception,
// whose text is the error in words where the code is a known one.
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

private:
  CFileSpec mSpec;
  SInt16 mReference;
};
