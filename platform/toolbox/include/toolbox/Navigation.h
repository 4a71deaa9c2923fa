// Navigation Services stand-in: the open, save and choose-folder dialogs,
// with the small part of the Apple Event descriptors that their replies use.
//
// There is no one to click here: every dialog is answered from a queue of
// scripted replies that a test or the command line fills
// (toolbox/testing_nav.h).  A dialog takes the next reply in the queue; with
// none queued it is cancelled.  While a dialog "runs" it calls the caller's
// callbacks as the platform would: the event callback with kNavCBStart, the
// format-menu selections of a save dialog (kNavCBPopupMenuSelect) and
// kNavCBTerminate, and the object filter for every entry of the folder the
// open dialog shows.  The callbacks may use NavCustomControl on the dialog.
//
// Descriptors.  An AEDesc holds a type and a Memory Manager handle with its
// data; an AEDescList holds its items in its own handle.  Read their data
// through AEGetDescData and the list calls, never through the handle.
// Items of type 'fss ' hold an FSSpec, items of type 'fsrf' an FSRef;
// AEGetNthPtr and AEGetNthDesc convert between the two when asked.
//
// Cancelling: the classic calls (NavPutFile, NavChooseFolder) answer
// userCanceledErr with a reply that is not valid; a dialog made by a
// NavCreate... call answers noErr from NavDialogRun and NavDialogGetReply
// gives a reply that is not valid.
#pragma once

#include "toolbox/CoreFoundation.h"
#include "toolbox/Files.h"
#include "toolbox/MacTypes.h"

struct EventRecord;
struct OpaqueWindowPtr;
typedef OpaqueWindowPtr* WindowRef;
typedef UInt32 WindowModality;
typedef const struct __CFArray* CFArrayRef;

constexpr OSErr userCanceledErr = -128;

// ---------------------------------------------------------------------------
// Apple Event descriptors (the part the dialogs' replies use).

typedef FourCharCode DescType;
typedef FourCharCode AEKeyword;
typedef Handle AEDataStorage;

struct AEDesc {
  DescType descriptorType;
  AEDataStorage dataHandle;
};
typedef AEDesc AEDescList;
typedef AEDesc* AEDescPtr;

enum : DescType {
  typeNull = 'null',
  typeWildCard = '****',
  typeAEList = 'list',
  typeFSS = 'fss ',
  typeFSRef = 'fsrf',
  typeChar = 'TEXT',
};

// Keyword of a list item (lists carry no keywords of their own).
enum : AEKeyword { keyDirectObject = 0x2D2D2D2D };  // '----'

enum : OSErr {
  errAECoercionFail = -1700,   // the data cannot be had in the type asked for
  errAEDescNotFound = -1701,
  errAEWrongDataType = -1703,
  errAENotAEDesc = -1704,
  errAEBadListItem = -1705,
  errAEIllegalIndex = -1719,
};

// A null descriptor (type 'null', no data).
void AEInitializeDesc(AEDesc* desc);
OSErr AECreateDesc(DescType typeCode, const void* dataPtr, Size dataSize, AEDesc* result);
// Disposes of the data and leaves a null descriptor.
OSErr AEDisposeDesc(AEDesc* desc);
OSErr AEDuplicateDesc(const AEDesc* desc, AEDesc* result);
Size AEGetDescDataSize(const AEDesc* desc);
// Copies at most maximumSize bytes of the data.
OSErr AEGetDescData(const AEDesc* desc, void* dataPtr, Size maximumSize);

// An empty list (records and factoring are not supported: paramErr).
OSErr AECreateList(const void* factoringPtr, Size factoredSize, Boolean isRecord, AEDescList* resultList);
OSErr AECountItems(const AEDescList* list, SInt32* count);
// Puts an item at index (from 1); 0 or one past the end appends.
OSErr AEPutPtr(AEDescList* list, SInt32 index, DescType typeCode, const void* dataPtr, Size dataSize);
OSErr AEPutDesc(AEDescList* list, SInt32 index, const AEDesc* desc);
// Item index (from 1) in desiredType (typeWildCard: as it is); copies at most
// maximumSize bytes, *actualSize receives the item's whole size.
OSErr AEGetNthPtr(const AEDescList* list, SInt32 index, DescType desiredType, AEKeyword* keyword,
                  DescType* typeCode, void* dataPtr, Size maximumSize, Size* actualSize);
OSErr AEGetNthDesc(const AEDescList* list, SInt32 index, DescType desiredType, AEKeyword* keyword,
                   AEDesc* result);

// ---------------------------------------------------------------------------
// Navigation Services.

typedef UInt32 NavDialogOptionFlags;
enum : NavDialogOptionFlags {
  kNavNoTypePopup = 0x00000001,
  kNavDontAutoTranslate = 0x00000002,
  kNavDontAddTranslateItems = 0x00000004,
  kNavAllFilesInPopup = 0x00000010,
  kNavAllowStationery = 0x00000020,
  kNavAllowPreviews = 0x00000040,
  kNavAllowMultipleFiles = 0x00000080,
  kNavAllowInvisibleFiles = 0x00000100,
  kNavDontResolveAliases = 0x00000200,
  kNavSelectDefaultLocation = 0x00000400,
  kNavSelectAllReadableItem = 0x00000800,
  kNavSupportPackages = 0x00001000,
  kNavAllowOpenPackages = 0x00002000,
  kNavDontAddRecents = 0x00004000,
  kNavDontUseCustomFrame = 0x00008000,
  kNavDontConfirmReplacement = 0x00010000,
  kNavPreserveSaveFileExtension = 0x00020000,
  // The flags both kinds of default options start with.
  kNavDefaultNavDlogOptions = 0x000000E4,
};

enum : UInt16 {
  kNavDialogOptionsVersion = 0,
  kNavDialogCreationOptionsVersion = 0,
  kNavReplyRecordVersion = 2,
  kNavCBRecVersion = 1,
  kNavMenuItemSpecVersion = 0,
};

// One entry of a save dialog's format menu: 512 bytes, as the platform lays
// it out (the caller passes a handle of consecutive records).
#pragma pack(push, 2)
struct NavMenuItemSpec {
  UInt16 version;
  OSType menuCreator;
  OSType menuType;
  Str255 menuItemName;
  char reserved[245];
};
#pragma pack(pop)
static_assert(sizeof(NavMenuItemSpec) == 512, "a format-menu record is 512 bytes");
typedef NavMenuItemSpec* NavMenuItemSpecArrayPtr;
typedef NavMenuItemSpecArrayPtr* NavMenuItemSpecArrayHandle;

// Options of the classic calls (NavPutFile, NavChooseFolder).
struct NavDialogOptions {
  UInt16 version;
  NavDialogOptionFlags dialogOptionFlags;
  Point location;
  Str255 clientName;
  Str255 windowTitle;
  Str255 actionButtonLabel;
  Str255 cancelButtonLabel;
  Str255 savedFileName;
  Str255 message;
  UInt32 preferenceKey;
  NavMenuItemSpecArrayHandle popupExtension;
};

// Options of the NavCreate... calls.  The strings stay the caller's.
struct NavDialogCreationOptions {
  UInt16 version;
  NavDialogOptionFlags optionFlags;
  Point location;
  CFStringRef clientName;
  CFStringRef windowTitle;
  CFStringRef actionButtonLabel;
  CFStringRef cancelButtonLabel;
  CFStringRef saveFileName;
  CFStringRef message;
  UInt32 preferenceKey;
  CFArrayRef popupExtension;
  WindowModality modality;
  WindowRef parentWindow;
};

enum : WindowModality { kWindowModalityNone = 0, kWindowModalitySystemModal = 1,
                        kWindowModalityAppModal = 2, kWindowModalityWindowModal = 3 };

typedef Handle FileTranslationSpecArrayHandle;

struct NavReplyRecord {
  UInt16 version;
  Boolean validRecord;
  Boolean replacing;          // a save dialog's file exists already
  Boolean isStationery;
  Boolean translationNeeded;
  AEDescList selection;       // the chosen items
  ScriptCode keyScript;
  FileTranslationSpecArrayHandle fileTranslation;
  UInt32 reserved1;
  CFStringRef saveFileName;   // always null here
  Boolean saveFileExtensionHidden;
};

// File types an open dialog shows (the 'open' resource layout).
struct NavTypeList {
  OSType componentSignature;
  SInt16 reserved;
  SInt16 osTypeCount;
  OSType osType[1];
};
typedef NavTypeList* NavTypeListPtr;
typedef NavTypeListPtr* NavTypeListHandle;

typedef struct OpaqueNavDialogRef* NavDialogRef;
typedef NavDialogRef NavContext;

typedef SInt32 NavEventCallbackMessage;
enum : NavEventCallbackMessage {
  kNavCBEvent = 0,
  kNavCBCustomize = 1,
  kNavCBStart = 2,
  kNavCBTerminate = 3,
  kNavCBAdjustRect = 4,
  kNavCBNewLocation = 5,
  kNavCBShowDesktop = 6,
  kNavCBSelectEntry = 7,
  kNavCBPopupMenuSelect = 8,  // param: the NavMenuItemSpec chosen
  kNavCBAccept = 9,
  kNavCBCancel = 10,
  kNavCBAdjustPreview = 11,
  kNavCBUserAction = 12,
};

typedef UInt32 NavUserAction;
enum : NavUserAction {
  kNavUserActionNone = 0,
  kNavUserActionCancel = 1,
  kNavUserActionOpen = 2,
  kNavUserActionSaveAs = 3,
  kNavUserActionChoose = 4,
};

union NavEventDataInfo {
  EventRecord* event;
  void* param;
};

struct NavEventData {
  NavEventDataInfo eventDataParms;
  SInt16 itemHit;
};

struct NavCBRec {
  UInt16 version;
  NavDialogRef context;
  WindowRef window;
  Rect customRect;
  Rect previewRect;
  NavEventData eventData;
  NavUserAction userAction;
};
typedef NavCBRec* NavCBRecPtr;

typedef void* NavCallBackUserData;
typedef SInt16 NavFilterModes;
enum : NavFilterModes { kNavFilteringBrowserList = 0, kNavFilteringFavorites = 1,
                        kNavFilteringRecents = 2, kNavFilteringShortCutVolumes = 3,
                        kNavFilteringLocationPopup = 4 };

// What the object filter is told of an item.
struct NavFileOrFolderInfo {
  UInt16 version;
  Boolean isFolder;
  Boolean visible;
  UInt32 creationDate;
  UInt32 modificationDate;
  union {
    struct {
      Boolean locked;
      Boolean resourceOpen;
      Boolean dataOpen;
      Boolean reserved1;
      UInt32 dataSize;
      UInt32 resourceSize;
      FInfo finderInfo;
      FXInfo finderXInfo;
    } fileInfo;
    struct {
      Boolean shareable;
      Boolean sharePoint;
      Boolean mounted;
      Boolean readable;
      Boolean writeable;
      Boolean reserved2;
      UInt32 numberOfFiles;
      DInfo finderDInfo;
      DXInfo finderDXInfo;
      OSType folderType;
      OSType folderCreator;
    } folderInfo;
  } fileAndFolder;
};

typedef void (*NavEventProcPtr)(NavEventCallbackMessage callBackSelector, NavCBRecPtr callBackParms,
                                NavCallBackUserData callBackUD);
typedef Boolean (*NavPreviewProcPtr)(NavCBRecPtr callBackParms, NavCallBackUserData callBackUD);
typedef Boolean (*NavObjectFilterProcPtr)(AEDesc* theItem, void* info, NavCallBackUserData callBackUD,
                                          NavFilterModes filterMode);
typedef NavEventProcPtr NavEventUPP;
typedef NavPreviewProcPtr NavPreviewUPP;
typedef NavObjectFilterProcPtr NavObjectFilterUPP;

inline NavEventUPP NewNavEventUPP(NavEventProcPtr proc) { return proc; }
inline NavPreviewUPP NewNavPreviewUPP(NavPreviewProcPtr proc) { return proc; }
inline NavObjectFilterUPP NewNavObjectFilterUPP(NavObjectFilterProcPtr proc) { return proc; }
inline void DisposeNavEventUPP(NavEventUPP) {}
inline void DisposeNavPreviewUPP(NavPreviewUPP) {}
inline void DisposeNavObjectFilterUPP(NavObjectFilterUPP) {}

typedef UInt32 NavTranslationOptions;
enum : NavTranslationOptions { kNavTranslateInPlace = 0, kNavTranslateCopy = 1 };

// Selectors of NavCustomControl that this stand-in answers; any other one
// answers paramErr.
typedef SInt32 NavCustomControlMessage;
enum : NavCustomControlMessage {
  kNavCtlSelectCustomType = 21,    // parms: NavMenuItemSpec* (type and creator must match an item)
  kNavCtlGetEditFileName = 23,     // parms: StringPtr (Str255) receiving the name field
  kNavCtlSetEditFileName = 24,     // parms: StringPtr, the new name
  kNavCtlSelectEditFileName = 25,  // parms: ControlEditTextSelectionRec*
};

struct ControlEditTextSelectionRec {
  SInt16 selStart;
  SInt16 selEnd;
};

// The library's version: 3.0 unless a test sets another (tbtest::SetNavLibraryVersion).
UInt32 NavLibraryVersion();

OSErr NavGetDefaultDialogOptions(NavDialogOptions* dialogOptions);
OSStatus NavGetDefaultDialogCreationOptions(NavDialogCreationOptions* outOptions);

// Classic calls: the dialog runs at once and fills the reply.
OSErr NavPutFile(AEDesc* defaultLocation, NavReplyRecord* reply, NavDialogOptions* dialogOptions,
                 NavEventUPP eventProc, OSType fileType, OSType fileCreator,
                 NavCallBackUserData callBackUD);
OSErr NavChooseFolder(AEDesc* defaultLocation, NavReplyRecord* reply, NavDialogOptions* dialogOptions,
                      NavEventUPP eventProc, NavObjectFilterUPP filterProc,
                      NavCallBackUserData callBackUD);

// Dialogs made, run, asked and disposed of by the caller.
OSStatus NavCreateGetFileDialog(const NavDialogCreationOptions* inOptions, NavTypeListHandle inTypeList,
                                NavEventUPP inEventProc, NavPreviewUPP inPreviewProc,
                                NavObjectFilterUPP inFilterProc, void* inClientData,
                                NavDialogRef* outDialog);
OSStatus NavDialogRun(NavDialogRef inDialog);
OSStatus NavDialogGetReply(NavDialogRef inDialog, NavReplyRecord* outReply);
NavUserAction NavDialogGetUserAction(NavDialogRef inDialog);
void NavDialogDispose(NavDialogRef inDialog);

OSErr NavCustomControl(NavContext context, NavCustomControlMessage selector, void* parms);
OSErr NavCompleteSave(NavReplyRecord* reply, NavTranslationOptions howToTranslate);
OSErr NavDisposeReply(NavReplyRecord* reply);
