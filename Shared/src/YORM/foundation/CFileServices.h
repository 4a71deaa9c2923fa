// The platform's file dialogs (Navigation Services) for the rest of the
// system: choosing a folder, saving a file under a chosen format and opening
// one or several files.  A caller builds a CFileServices on the stack, adds
// the file formats it accepts, runs one dialog and reads the chosen
// CFileSpec and, after a save dialog, the format the user picked.
//
// The dialogs' callbacks make the module's resource file current while they
// run and hand the events that arrive while a dialog is up to the toolkit's
// event router, so that the module's own windows keep drawing.  The router
// belongs to the dialog framework, which lies above this library: it installs
// itself with SetEventHook; until it does, events are left alone.
//
// Dialog operations never throw for platform failures (they answer false);
// only a failing allocation of the containers can raise.
#pragma once

#include <string>
#include <vector>

#include "foundation/CFileSpec.h"
#include "toolbox/MacTypes.h"
#include "toolbox/Navigation.h"

class CFileServices {
public:
  // One file format: Finder type and creator (0 matches any where the
  // filter says so), the name extension without its dot (compared without
  // regard to case; empty for none) and the format's name in the save
  // dialog's format menu.
  struct FileEntry {
    FileEntry();
    FileEntry(UInt32 type, UInt32 creator, const std::string& extension, const std::string& description);
    FileEntry(const FileEntry& other);
    FileEntry& operator=(const FileEntry& other);

    UInt32 mType;
    UInt32 mCreator;
    std::string mExtension;
    std::string mDescription;
  };

  // The toolkit's event router: one classic event record and a scratch byte.
  typedef void (*EventHookProc)(EventRecord* event, unsigned char* scratch);

  CFileServices();
  virtual ~CFileServices();

  void AddFileFilter(UInt32 type, UInt32 creator, const std::string& description,
                     const std::string& extension);
  // The position of the first entry of that type, or 1 when there is none.
  void SetSelectedFileFormat(UInt32 type);
  // Below 1 selects 1; above the number of entries selects the last (0 when
  // there are none).
  void SetSelectedFileFormatIndex(SInt32 index);
  // The selected entry, or an empty one (type and creator 0) when there is
  // no entry at that position.
  FileEntry GetSelectedFileFormat() const;

  // Choose-folder dialog: true, with folder set, when the user chose one.
  bool GetFolder(CFileSpec& folder, const std::string& message);
  // Save dialog: true, with file set, when the user confirmed.
  bool PutFile(CFileSpec& file, const std::string& message, const std::string& defaultName);
  // Open dialog: files receives the chosen files (cleared first).  Answers
  // false when a platform call failed; a cancelled dialog answers true with
  // files empty.
  bool GetFile(std::vector<CFileSpec>& files, const std::string& message, bool allowMultiple);
  // Open dialog for one file: true, with file set, when one was chosen.
  bool GetFile(CFileSpec& file, const std::string& message);

  // Adjusts name to carry extension (without its dot; empty removes the
  // present one) and answers whether it changed.
  static bool UpdateFileExtension(std::string& name, const std::string& extension);

  // Callbacks handed to Navigation Services, with the CFileServices as user
  // data.  No exception leaves them.
  static void NavigationalEventFilter(NavEventCallbackMessage message, NavCBRecPtr parms, void* userData);
  static void NavigationalSaveEventFilter(NavEventCallbackMessage message, NavCBRecPtr parms,
                                          void* userData);
  static Boolean NavigationalFileFilter(AEDesc* item, void* info, void* userData, NavFilterModes mode);

  // Installs (or, with null, removes) the event router.
  static void SetEventHook(EventHookProc hook);

  // The 1-based position of the selected format, shared by every object, so
  // the format chosen in one save dialog is preselected in the next.
  static SInt32 mSelectedFormat;

private:
  // Whether the dialogs can run: Appearance Manager above 1.0, Navigation
  // Services 1.1 or later.
  bool DialogsAvailable() const;
  static void PassEvent(NavCBRecPtr parms);

  bool mPreviews;
  std::vector<FileEntry> mFilters;
  SInt16 mSavedResFile;

  static bool isInitialized;
  static EventHookProc sEventHook;

  CFileServices(const CFileServices&) = delete;
  CFileServices& operator=(const CFileServices&) = delete;
};

// Navigation Services are always there.
bool NavServicesAvailable();
