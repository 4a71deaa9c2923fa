// Callback records, the activation record and the set-up record of the host
// application's plug-in interface, with the callback opcodes and the result
// codes that pass between host and module.
//
// Every callback record starts with the 32-bit opcode (byte 0) and the
// 32-bit result word (byte 4); the opcode's own data follow from byte 8.
// Records whose data are plain numbers keep the host's byte offsets; records
// that carry functions, menus or addresses hold native pointers, so their
// fields are reached by name (the comment gives the 32-bit offset, "@8").
//
// Host functions and module entries use the platform's C calling
// convention; no exception may cross them.
#pragma once

#include <cstdint>

#include "toolbox/MacTypes.h"
#include "hostapi/QZTypes.h"

// ---------------------------------------------------------------------------
// Result codes (32-bit) answered to the host.

enum : SInt32 {
  kQZNoErr = 0,
  kQZFailure = 0x51000401,          // loading, set-up or language failed
  kQZNoMousePage = 0x5100040D,      // mouse page asked without a record
  kQZDontDrawPicture = 0x5100040B,  // written into a draw-picture record
  kQZVersionMismatch = 0x5100040F,  // set-up copy: interface version differs
  kQZNoCallbackInstalled = 0x51000402,  // no callback is installed for an opcode
};

// The interface version the module is built for: the set-up copy compares
// the host's record with (5, 182, 0x80B60000); registration passes (5,
// 0x80B60014).
enum : SInt32 {
  kQZInterfaceMajor = 5,
  kQZInterfaceMinor = 182,
};
enum : UInt32 {
  kQZInterfaceVersion = 0x80B60000u,
  kQZRegistrationVersion = 0x80B60014u,
};
// Constant passed with every entry installation.
enum : SInt32 { kQZEntryKind = 7 };
// Default callback priority; the menu opcode asks for 10.
enum : SInt32 { kQZDefaultPriority = 200, kQZMenuPriority = 10 };

// ---------------------------------------------------------------------------
// Callback opcodes.

enum : SInt32 {
  kQZCBSetup = 2,
  kQZCBShutdown = 4,
  kQZCBLanguage = 5,
  kQZCBMenus = 6,
  kQZCBMenuUpdate = 7,
  kQZCBIdle = 10,
  kQZCBSwitchOut = 11,
  kQZCBSwitchIn = 12,
  kQZCBColorStuff = 17,
  kQZCBOpenPalettes = 20,
  kQZCBDocChange = 23,          // asked for by the main object, not dispatched
  kQZCBOpenGuide = 24,
  kQZCBSignature = 28,
  kQZCBMiscSave = 29,
  kQZCBRevert = 30,
  kQZCBPicContentPasted = 31,
  kQZCBClose = 32,
  kQZCBSaveStyleSheet = 38,
  kQZCBSavePrep = 40,
  kQZCBDeleteItem = 43,
  kQZCBBoxCopy = 44,
  kQZCBOpen = 46,
  kQZCBSetPlate = 48,
  kQZCBDeleteBox = 52,
  kQZCBInitPrint = 53,
  kQZCBEditSave = 54,
  kQZCBStyleInUse = 57,
  kQZCBDrawBox = 66,
  kQZCBChangeItem = 68,
  kQZCBInitBitmapImport = 72,
  kQZCBDeinitBitmapImport = 73,
  kQZCBNew = 74,
  kQZCBOpenCustomDocType = 75,
  kQZCBMissingFontUpdate = 79,
  kQZCBRegText = 92,
  kQZCBAbortPrint = 93,
  kQZCBPreCopyItem = 94,
  kQZCBPreDeletePages = 96,
  kQZCBCheckFileType = 98,
  kQZCBLaunchPrint = 101,
  kQZCBPreInsertPages = 103,
  kQZCBPreMovePages = 104,
  kQZCBDeleteBoxUndoable = 105,
  kQZCBContentCompare = 106,
  kQZCBItemCompare = 107,
  kQZCBBoxUpdate = 111,
  kQZCBBoxKey = 117,
  kQZCBBoxStyle = 119,
  kQZCBBoxColor = 120,
  kQZCBBoxShade = 121,
  kQZCBBoxPrintHeader = 122,
  kQZCBBoxToolClick = 123,
  kQZCBBoxToolClick2 = 126,
  kQZCBBoxDuplicate = 127,
  kQZCBBoxFontInfo = 129,
  kQZCBBoxMinSize = 130,
  kQZCBStartEPS = 144,
  kQZCBPSComments = 145,
  kQZCBPSProcSets = 146,
  kQZCBStartDoc = 148,
  kQZCBEndDoc = 149,
  kQZCBStartPage = 150,
  kQZCBEndPage = 151,
  kQZCBStartTIFF = 152,
  kQZCBEndTIFF = 153,
  kQZCBSubStartPage = 154,
  kQZCBSubEndPage = 155,
  kQZCBAdditionalOPI = 157,
  kQZCBDisplayUsage = 161,
  kQZCBAddTab162 = 162,
  kQZCBAddTab164 = 164,
  kQZCBAddTab166 = 166,
  kQZCBAddTab241 = 241,
  kQZCBAddTab242 = 242,
  kQZCBFinishedReadingTIFFTags = 244,
  kQZCBOverridePreviewSharing = 255,
  kQZCBPSEndProcSet = 262,
  kQZCBStartInitialization = 263,
  kQZCBEndInitialization = 264,
  kQZCBDrawPicture = 266,
  kQZCBRenderPicture = 267,
  kQZCBRenderPicture2PixMap = 268,
  kQZCBGetPictureInfo = 270,
  kQZCBGetPictureThumbnail = 271,
  kQZCBGetPicturePreview = 272,
  kQZCBAddTab279 = 279,
  kQZCBAddTab280 = 280,
  kQZCBPrintJobStart = 282,
  kQZCBPrintJobEnd = 283,
  kQZCBPrintPageRangeCheck = 284,
  kQZCBPicUsageMoreInfo = 333,
  kQZCBMasterPageApplied = 334,
  kQZCBInterceptCursor = 339,
  kQZCBAddHooks = 364,
  kQZCBShowingErrorMessage = 365,
  kQZCBItemAction = 462,
  kQZCBUndo = 488,
  kQZCBRedo = 489,
  kQZCBCustomUndo = 490,
  kQZCBCustomRedo = 491,
  kQZCBClearUndo = 492,
  kQZCBDownSaveSlug = 529,
  kQZCBPreApplyMasterPage = 543,
  kQZCBPostApplyMasterPage = 544,
  kQZCBPostPictureImport = 586,
  kQZCBPrePicUsageUpdate = 592,
  kQZCBPostPicUsageUpdate = 593,
  kQZCBSavePrep2 = 609,
  kQZCBSaveComplete = 610,
  kQZCBImportPictColors = 614,
  kQZCBUpdatePictColors = 615,
  kQZCBCommand = 618,
  kQZCBAllowTransparency = 631,
  kQZCBPostMovePages = 656,
  kQZCBPrint681 = 681,
  kQZCBPrint682 = 682,
  kQZCBPrint683 = 683,
  kQZCBDocViewCreated = 688,
  kQZCBDeinitPrintDialog = 771,
  kQZCBPrintJobNestIn = 799,
  kQZCBPrintJobNestOut = 801,
  kQZCBPreContentDelete = 856,
  kQZCBChannelBoxContent = 900,
  kQZCBPrePictureImport = 906,
  kQZCBHighestOpcode = 906,     // opcodes above reach the unhandled handler
};

// Opcodes dropped while print jobs are nested more than one deep.
inline constexpr SInt32 kQZPrintOpcodes[17] = {28,  53,  92,  93,  146, 148, 149, 150, 151,
                                                262, 282, 283, 681, 682, 683, 799, 801};

// ---------------------------------------------------------------------------
// Callback records.

// Every callback record begins so; the module's entry takes this type.
struct qzvoidrec {
  SInt32 opcode;  // @0
  SInt32 result;  // @4: result word some handlers write for the host
};

// The module's callback entry (qzmain): answers a 32-bit result.
typedef SInt32 (*QZCallbackProc)(qzvoidrec* rec);

// Records whose data are 32- and 16-bit numbers (offsets as the host's):
// language (5: language at @8), close/revert document ids, delete box (52,
// 105), page and TIFF print callbacks (150-155), tabs of host dialogs (161
// ...: the dialog at @8), edit-save (54: selector at @8), box copy (44:
// @8, @12, @16, @18), draw box (66: @8, @12), colour query (17: selector
// at @8, value at @12, colour at @16).
struct qzlongrec {
  SInt32 opcode;
  SInt32 result;
  SInt32 value;    // @8
  SInt32 value2;   // @12
  SInt16 half1;    // @16
  SInt16 half2;    // @18
  SInt32 reserved20[2];
};
typedef qzlongrec qzeditsaverec;
typedef qzlongrec qzlanguagerec;

// Records with a flag the handler answers in: delete item (43: item at @8,
// answer byte at @12), PostScript comments (145: value at @8, flag at @12).
struct qzbyteflagrec {
  SInt32 opcode;
  SInt32 result;
  SInt32 value;    // @8
  UInt8 flag;      // @12
  UInt8 reserved13[3];
};

// Change item (68: item at @8, 16-bit answer at @12) and signature (28:
// 16-bit answer at @12).
struct qzshortflagrec {
  SInt32 opcode;
  SInt32 result;
  SInt32 value;    // @8
  SInt16 flag;     // @12
  SInt16 reserved14;
};

// Menu command (618): the host's command at @8, the "handled" byte at @12.
struct qzhandlecommandrec {
  SInt32 opcode;
  SInt32 result;
  UInt16 command;  // @8
  UInt16 reserved10;
  UInt8 handled;   // @12
  UInt8 reserved13[3];
};

// Set plate (48): the address of the plate number at @8.
struct qzplaterec {
  SInt32 opcode;
  SInt32 result;
  SInt16* plate;   // @8
};

// Abort print (93): the address of the answer byte at @8.
struct qzabortprintrec {
  SInt32 opcode;
  SInt32 result;
  UInt8* flag;     // @8
};

// Draw picture (266): the picture box at @8; a module that wants the host
// not to draw the picture writes kQZDontDrawPicture into the result word and
// sets the byte at @25.
struct qz_drawpicturerec {
  SInt32 opcode;
  SInt32 result;
  SInt32 box;      // @8
  SInt32 spread;   // @12
  SInt32 reserved16[2];
  UInt8 reserved24;
  UInt8 skip;      // @25
  UInt8 reserved26[2];
};

// Picture usage, more information (333): the byte at @531 is set by the
// module's default handler.
struct qzpicusagerec {
  SInt32 opcode;
  SInt32 result;
  UInt8 data[523];
  UInt8 moreinfo;  // @531
};

// Menus (6): the host's menus.  The fields at @24, @68, @72 and @80 are not
// read by the module.
struct qzmenusrec {
  SInt32 opcode;
  SInt32 result;
  QZMenuRef utilities;     // @8
  QZMenuRef textface;      // @12
  QZMenuRef view;          // @16
  QZMenuRef page;          // @20
  QZMenuRef style;         // @24
  QZMenuRef textstyle;     // @28
  QZMenuRef color;         // @32
  QZMenuRef shade;         // @36
  QZMenuRef typesize;      // @40
  QZMenuRef item;          // @44
  QZMenuRef picturestyle;  // @48
  QZMenuRef linestyle;     // @52
  QZMenuRef newmenu;       // @56
  QZMenuRef edit;          // @60
  QZMenuRef file;          // @64
  QZMenuRef font;          // @68
  QZMenuRef size;          // @72
  QZMenuRef window;        // @76
  QZMenuRef help;          // @80
  QZMenuRef exportmenu;    // @84
};

// Host hooks (364): three host functions.
typedef SInt32 (*QZAllocHookProc)(SInt32 kind, SInt32* hookID);
typedef SInt32 (*QZInstallFunctionProc)(SInt32 hookID, Handle function, SInt16 a, SInt16 b);
enum : SInt32 { kQZHookKindDialog = 1, kQZHookKindFunction = 2 };
struct qzhooksrec {
  SInt32 opcode;
  SInt32 result;
  QZAllocHookProc allochook;            // @8: (1, &id) a dialog hook id
  void* reserved12;
  QZAllocHookProc allocfunctionhook;    // @16: (2, &id) a function hook id
  QZInstallFunctionProc installfunction;// @20: (id, handle, a, b)
};

// ---------------------------------------------------------------------------
// Messages of the host's dialog manager.  A module installs a dialog hook
// (a callback entry under a hook id it got with the host hooks, opcode 364)
// and the host sends it every message of the life of the windows opened
// under that hook: the record below, cast to qzvoidrec, whose opcode word
// holds the hook id.  The hook writes its answer into the record's answer
// word; the entry's own return value is not read.

enum : UInt32 {
  kQZDialogSetUp = 0x80000000u,       // @16: SInt32* receiving the dialog resource; @20: the command address
  kQZDialogCreated = 0x80000001u,     // the window exists (device slot 12 gives it)
  kQZDialogQuery = 1u,                // (20000, 0, 0): may the keyboard focus leave
  kQZDialogPosition = 11u,
  kQZDialogModalState = 12u,
  kQZDialogActivate = 0x08000005u,
  kQZDialogDeactivate = 0x08000006u,
  kQZDialogDocumentCheck = 0x08000007u,
  kQZDialogFocusLost = 0x08000008u,
  kQZDialogKeySwitchOut = 0x10000000u,
  kQZDialogClose = 0x48000000u,
};

// The answer word: not handled, handled (yes), refused or failed (no).
enum : SInt32 { kQZDialogNotHandled = 0, kQZDialogHandled = 1, kQZDialogRefused = 2 };

// The two dialog resources a module window may be opened with: a floating
// window, and a modal dialog whose modal loop runs inside the open call.
enum : SInt16 { kQZFloatingDialogID = 29900, kQZModalDialogID = 29800 };

struct qzdialogmsgrec {
  SInt32 opcode;    // @0: the hook id
  SInt32 result;    // @4
  UInt32 message;   // @8
  SInt32 arg12;     // @12
  intptr_t arg16;   // @16: a number or an address, per message
  intptr_t arg20;   // @20: a number or an address, per message
  SInt32 answer;    // @24: kQZDialogNotHandled, kQZDialogHandled, kQZDialogRefused
};

// ---------------------------------------------------------------------------
// The set-up record (callback opcode 2): the callback record of opcode 2
// followed by eleven words, five of which are host functions the module
// calls.  The others are the host's.

typedef SInt32 (*QZRequestOpcodeProc)(SInt32 opcode, QZCallbackProc entry, SInt32 kind,
                                      SInt32 priority, SInt32 zero);
// A handle to a group's function table: the variable holds the address of a
// master pointer that holds the address of the table (see QZGroups.h).
typedef void* QZHostProc;
typedef QZHostProc** QZFuncHandle;
typedef SInt32 (*QZRequestGroupProc)(UInt32 tagOrID, QZFuncHandle* handle, const SInt32* list,
                                     SInt32 count);
typedef SInt32 (*QZHostModuleCodeProc)(UInt32 moduleCode, SInt32* callbackCode);
typedef SInt32 (*QZLookupHostModuleProc)(UInt32 moduleCode, SInt32* firstGroupID);
typedef SInt32 (*QZRequestLibraryProc)(UInt32 library, SInt32 version, SInt32 index, void* table,
                                       SInt32 tableSize);

struct qzsetuprec {
  SInt32 opcode;                          // @0: kQZCBSetup
  SInt32 result;                          // @4
  QZRequestOpcodeProc requestopcode;      // @8
  void* word12;                           // @12
  QZRequestGroupProc requestgroup;        // @16
  QZHostModuleCodeProc hostmodulecode;    // @20
  QZLookupHostModuleProc lookuphostmodule;// @24
  void* word28;
  void* word32;
  void* word36;
  void* word40;
  void* word44;
  QZRequestLibraryProc requestlibrary;    // @48
};

// ---------------------------------------------------------------------------
// The activation record, passed once to QZActivateCallback.

// The host's information record handed to the module's host-version check.
struct zvginforec {
  UInt32 hostversion;      // 0x06500000 is version 6.5
  SInt32 interfacemajor;   // 5
  UInt32 interfaceversion; // kQZInterfaceVersion
  Str31 hostname;
};

typedef UInt8 (*QZRegisterProc)(UInt32 developerID, SInt32 zero, SInt32 major, UInt32 version,
                                SInt32 zero2);
typedef SInt32 (*QZInstallEntryProc)(QZCallbackProc entry, SInt32 kind, SInt32 priority,
                                     SInt32 zero);
typedef SInt32 (*QZSetPriorityProc)(SInt32 priority);

struct QZActivateRec {
  SInt32 reserved0;                 // @0
  SInt32 reserved4;                 // @4
  const zvginforec* hostinfo;       // @8
  SInt16* resfile;                  // @12: the host's current resource file
  QZRegisterProc registermodule;    // @16: non-zero byte = accepted
  void* reserved20;                 // @20
  QZInstallEntryProc installentry;  // @24
  QZInstallEntryProc installentry2; // @28
  QZSetPriorityProc setpriority;    // @32
};

// The two exported entry points of a module bundle (C linkage).
typedef SInt32 (*QZActivateCallbackProc)(QZActivateRec* rec);
#define QZ_ACTIVATE_SYMBOL "QZActivateCallback"
#define QZ_MAIN_SYMBOL "qzmain"
