// A file or folder of the file system, and the only way files travel through
// the system: streams open one, databases live at one, dialogs answer one.
//
// It wraps the platform's FSSpec (volume, id of the folder that holds the
// item, name) and adds colon paths (Volume:Folder:Sub:Name, volume name
// first; a folder's path ends with a colon, a word without a colon names a
// volume), name and extension handling, existence and kind tests, Finder
// type and creator, and a stream form that keeps an alias record beside the
// full path so that a stored reference can find its file again.
//
// Every query asks the file system at the time of the call; the full path is
// rebuilt each time, so an FSSpec whose folders are gone has an empty path.
// Nothing here throws for a file-system failure: failures become the
// documented answers (false, 0, -1, an error code, an empty path, an
// unchanged FSSpec).  The one exception is a path longer than an FSSpec
// can be made from (255 characters, or a last name over 63): SetFullPath
// refuses it with a CException instead of cutting it and naming another file.
#pragma once

#include <string>

#include "foundation/LStreamable.h"
#include "toolbox/Files.h"
#include "toolbox/MacTypes.h"

// Path and extension delimiters, and the longest name this system makes.
constexpr const char* kFilePathDelimeter = ":";
constexpr const char* kFileExtensionDelimeter = ".";
constexpr SInt32 kMaxFileNameLength = 31;

class CFileSpec : public LStreamable {
public:
  // An empty name in the default volume and folder.
  CFileSpec();
  CFileSpec(const FSSpec& spec);
  // The item a reference names (an empty FSSpec when it names nothing).
  CFileSpec(const FSRef& ref);
  // The default volume and folder, then SetFullPath(path).
  explicit CFileSpec(const std::string& path);
  CFileSpec(const CFileSpec& other);
  CFileSpec& operator=(const CFileSpec& other);
  ~CFileSpec() override;

  operator FSSpec const&() const { return mSpec; }
  operator FSSpec const*() const { return &mSpec; }

  // Same volume, same folder, names equal without regard to case or
  // diacritical marks.
  bool operator==(const CFileSpec& other) const;
  bool operator!=(const CFileSpec& other) const { return !(*this == other); }
  // Orders by full path, compared byte by byte after tolower as signed
  // bytes; a path that ends first is smaller unless the other continues
  // with a byte of 0x80 or above.
  bool operator<(const CFileSpec& other) const;

  bool IsDirectory() const;
  bool IsFile() const;
  bool Exists() const;
  bool IsPackage() const;
  // Data fork plus resource fork length; 0 when the item cannot be asked.
  UInt32 GetFileSize() const;
  // -1 when the item does not exist, else the Launch Services result; the
  // type or creator is written only when that result is 0.
  OSStatus GetFileType(UInt32& type) const;
  OSStatus GetFileCreator(UInt32& creator) const;
  // The error of reading or of writing the Finder information, or 0.
  OSErr SetFileType(const UInt32& type);
  OSErr SetFileCreator(const UInt32& creator);

  std::string GetFullPath() const;
  // Makes this name the item at a colon path.  A path that does not
  // resolve still leaves its last name readable through GetFileName.
  // Throws CException (code bdNamErr) for a path of more than 255 characters
  // or a last name of more than 63, leaving the name as it was.
  void SetFullPath(const std::string& path);
  // The text after the last colon of the full path; a folder's is empty.
  std::string GetFileName() const;
  // A folder's FSSpec first moves into the folder; the name is cut to 31
  // characters.
  void SetFileName(const std::string& name);
  // From the name's last dot to its end, the dot included; "" without one.
  std::string GetFileExtension() const;
  // Replaces the extension (a dot is put in front when missing), but only
  // when the new name is shorter than 32 characters.
  void SetFileExtension(const std::string& extension);
  // The folder's path (ending with a colon); a folder's own path.
  std::string GetBasePath() const;
  // The same name in another folder.
  void SetBasePath(const std::string& folderPath);
  std::string GetDirectoryName() const;
  // The volume's name followed by a colon.
  std::string GetVolumeName() const;

  // Version 0, the alias record (its size, then its bytes; size 0 without
  // the Alias Manager) and the full path.
  void read(LStream& in) override;
  void write(LStream& out) const override;

private:
  // Catalog information of the item itself (index 0, by name).
  bool GetCatalogInfo(CInfoPBRec& pb) const;

  FSSpec mSpec;
};
