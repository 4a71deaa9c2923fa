// File Manager stand-in over POSIX files.
//
// A volume is a directory of the host file system (the main volume, named
// "Macintosh HD" with reference number -100, is "/" unless a test moves it).
// Directory ids come from a table filled on demand: fsRtDirID (2) is a
// volume's root, fsRtParID (1) the parent of a root.  Names are at most 31
// characters of Mac Roman (up to 63 are accepted for items that already
// exist); on disk they are UTF-8, with '/' of a Mac name stored as ':' and
// back.  Paths are colon paths, volume name first: "Vol:Folder:File" is a
// full path, ":Folder:File" a partial path from the given directory, "::"
// steps up one folder.  Finder type, creator and flags live in the extended
// attributes user.finder.type, user.finder.creator (4 bytes each) and
// user.finder.flags (2 bytes); type and creator read as '????' where there
// are none.  An FSRef is an opaque 80-byte record naming an entry of a
// table of POSIX paths.
//
// Resource forks are kept as volumes without forks keep them: in an
// AppleDouble companion "._name" beside the file "name" (RFC 1740,
// toolbox/AppleDouble.h), whose resource-fork entry holds the fork and
// whose Finder information entry holds a copy of the Finder information.
// The extended attributes stay where the Finder information is kept:
// setting it writes them and the companion's copy; a field without its
// attribute (a file that came without them) is read from the companion.
// A companion is made when a resource fork first takes bytes; it is
// renamed, exchanged and deleted with its file, is no entry of a folder
// listing of its own, and one left behind by a deleted file is removed
// when a new file of that name is made.  A companion that does not hold
// together is never written over: its file's resource fork answers ioErr.
#pragma once

#include <string>

#include "toolbox/MacTypes.h"

// ---------------------------------------------------------------------------
// Result codes.

constexpr OSErr dirFulErr = -33;        // directory full
constexpr OSErr dskFulErr = -34;        // disk full
constexpr OSErr nsvErr = -35;           // no such volume
constexpr OSErr ioErr = -36;            // I/O error
constexpr OSErr bdNamErr = -37;         // bad file or volume name
constexpr OSErr fnOpnErr = -38;         // file not open
constexpr OSErr eofErr = -39;           // end of file reached
constexpr OSErr posErr = -40;           // position before the start of the file
constexpr OSErr mFulErr = -41;          // memory full (open) or file won't fit
constexpr OSErr tmfoErr = -42;          // too many files open
constexpr OSErr fnfErr = -43;           // file not found
constexpr OSErr wPrErr = -44;           // disk is write-protected
constexpr OSErr fLckdErr = -45;         // file is locked
constexpr OSErr vLckdErr = -46;         // volume is locked
constexpr OSErr fBsyErr = -47;          // file is busy (open, or a folder not empty)
constexpr OSErr dupFNErr = -48;         // duplicate file name
constexpr OSErr opWrErr = -49;          // file already open with write permission
constexpr OSErr paramErr = -50;         // error in a parameter
constexpr OSErr rfNumErr = -51;         // bad reference number
constexpr OSErr gfpErr = -52;           // error during GetFPos
constexpr OSErr volOffLinErr = -53;     // volume not on line
constexpr OSErr permErr = -54;          // locked file opened for writing
constexpr OSErr wrPermErr = -61;        // write to a path opened read-only
constexpr OSErr dirNFErr = -120;        // directory not found
constexpr OSErr tmwdoErr = -121;        // too many working directories open
constexpr OSErr badMovErr = -122;       // bad move
constexpr OSErr wrgVolTypErr = -123;    // not an HFS volume
constexpr OSErr notAFileErr = -1302;    // a folder where a file was expected
constexpr OSErr diffVolErr = -1303;     // files on different volumes
constexpr OSErr afpItemNotFound = -5012;// the desktop database has no such item
constexpr OSErr errFSBadFSRef = -1401;  // FSRef that names nothing
constexpr OSErr errFSBadBuffer = -1410; // buffer too small for the answer
constexpr OSErr afpAccessDenied = -5000;// insufficient access privileges

// ---------------------------------------------------------------------------
// Permissions, positioning modes, ids.

enum : SInt8 {
  fsCurPerm = 0,     // whatever is allowed: read-write, else read-only
  fsRdPerm = 1,
  fsWrPerm = 2,
  fsRdWrPerm = 3,
  fsRdWrShPerm = 4,  // read-write, shared with other writers
};

enum : SInt16 {
  fsAtMark = 0,
  fsFromStart = 1,
  fsFromLEOF = 2,
  fsFromMark = 3,
};

enum : SInt32 {
  fsRtParID = 1,  // parent of a volume's root
  fsRtDirID = 2,  // a volume's root directory
};

// Script code of the system, as FSpCreate takes it.
enum : ScriptCode { smSystemScript = -1, smCurrentScript = -2, smRoman = 0 };

// Attribute bits of ioFlAttrib.
enum : UInt8 {
  kioFlAttribLockedMask = 0x01,
  kioFlAttribResOpenMask = 0x04,
  kioFlAttribDataOpenMask = 0x08,
  kioFlAttribDirMask = 0x10,
  kioFlAttribFileOpenMask = 0x80,
};

// Volume attribute bits of ioVAtrb.
enum : UInt16 {
  kHFSVolumeHardwareLockMask = 0x0080,
  kHFSVolumeSoftwareLockMask = 0x8000,
};

// Finder flags.
enum : UInt16 {
  kIsOnDesk = 0x0001,
  kHasBeenInited = 0x0100,
  kHasCustomIcon = 0x0400,
  kIsStationery = 0x0800,
  kNameLocked = 0x1000,
  kHasBundle = 0x2000,
  kIsInvisible = 0x4000,
  kIsAlias = 0x8000,
};

// ---------------------------------------------------------------------------
// Records.

typedef SInt16 FSVolumeRefNum;
typedef UInt32 FSCatalogInfoBitmap;

// A file or folder: volume, id of the folder that holds it, name.
struct FSSpec {
  SInt16 vRefNum;
  SInt32 parID;
  Str63 name;
};
typedef FSSpec* FSSpecPtr;
typedef FSSpecPtr* FSSpecHandle;

// Opaque reference to an existing file or folder.
struct FSRef {
  UInt8 hidden[80];
};
typedef FSRef* FSRefPtr;

struct HFSUniStr255 {
  UInt16 length;
  UniChar unicode[255];
};

// Finder information of a file.
struct FInfo {
  OSType fdType;
  OSType fdCreator;
  UInt16 fdFlags;
  Point fdLocation;
  SInt16 fdFldr;
};

struct FXInfo {
  SInt16 fdIconID;
  SInt16 fdReserved[3];
  SInt8 fdScript;
  SInt8 fdXFlags;
  SInt16 fdComment;
  SInt32 fdPutAway;
};

// Finder information of a folder.
struct DInfo {
  Rect frRect;
  UInt16 frFlags;
  Point frLocation;
  SInt16 frView;
};

struct DXInfo {
  Point frScroll;
  SInt32 frOpenChain;
  SInt8 frScript;
  SInt8 frXFlags;
  SInt16 frComment;
  SInt32 frPutAway;
};

// Date of the catalog interface: seconds since 1 January 1904, UTC.
struct UTCDateTime {
  UInt16 highSeconds;
  UInt32 lowSeconds;
  UInt16 fraction;
};

enum : FSCatalogInfoBitmap {
  kFSCatInfoNone = 0x00000000,
  kFSCatInfoTextEncoding = 0x00000001,
  kFSCatInfoNodeFlags = 0x00000002,
  kFSCatInfoVolume = 0x00000004,
  kFSCatInfoParentDirID = 0x00000008,
  kFSCatInfoNodeID = 0x00000010,
  kFSCatInfoCreateDate = 0x00000020,
  kFSCatInfoContentMod = 0x00000040,
  kFSCatInfoAttrMod = 0x00000080,
  kFSCatInfoAccessDate = 0x00000100,
  kFSCatInfoBackupDate = 0x00000200,
  kFSCatInfoPermissions = 0x00000400,
  kFSCatInfoFinderInfo = 0x00000800,
  kFSCatInfoFinderXInfo = 0x00001000,
  kFSCatInfoValence = 0x00002000,
  kFSCatInfoDataSizes = 0x00004000,
  kFSCatInfoRsrcSizes = 0x00008000,
  kFSCatInfoSharingFlags = 0x00010000,
  kFSCatInfoUserPrivs = 0x00020000,
  kFSCatInfoAllDates = 0x000003E0,
  kFSCatInfoGettableInfo = 0x0003FFFF,
};

// Node flags of FSCatalogInfo.
enum : UInt16 {
  kFSNodeLockedMask = 0x0001,
  kFSNodeIsOpenMask = 0x0080,
  kFSNodeIsDirectoryMask = 0x0010,
};

struct FSCatalogInfo {
  UInt16 nodeFlags;
  FSVolumeRefNum volume;
  UInt32 parentDirID;
  UInt32 nodeID;
  UInt8 sharingFlags;
  UInt8 userPrivileges;
  UInt8 reserved1;
  UInt8 reserved2;
  UTCDateTime createDate;
  UTCDateTime contentModDate;
  UTCDateTime attributeModDate;
  UTCDateTime accessDate;
  UTCDateTime backupDate;
  UInt32 permissions[4];     // owner id, group id, mode bits, 0
  UInt8 finderInfo[16];      // FInfo for a file, DInfo for a folder
  UInt8 extFinderInfo[16];   // FXInfo / DXInfo
  UInt64 dataLogicalSize;
  UInt64 dataPhysicalSize;
  UInt64 rsrcLogicalSize;
  UInt64 rsrcPhysicalSize;
  UInt32 valence;            // entries of a folder
  TextEncoding textEncodingHint;
};
typedef FSCatalogInfo* FSCatalogInfoPtr;

// ---------------------------------------------------------------------------
// Parameter blocks.  Every variant begins with the same header; the file and
// folder forms of the catalog block keep their ids, dates and parent id at
// the same offsets so either view can be read after a call.

struct QElem;
typedef QElem* QElemPtr;
typedef void (*IOCompletionUPP)(void* paramBlock);

#define TB_PARAM_BLOCK_HEADER  \
  QElemPtr qLink;              \
  SInt16 qType;                \
  SInt16 ioTrap;               \
  Ptr ioCmdAddr;               \
  IOCompletionUPP ioCompletion;\
  OSErr ioResult;              \
  StringPtr ioNamePtr;         \
  SInt16 ioVRefNum

struct HFileInfo {
  TB_PARAM_BLOCK_HEADER;
  SInt16 ioFRefNum;
  SInt8 ioFVersNum;
  SInt8 filler1;
  SInt16 ioFDirIndex;   // > 0: n-th entry; 0: by name; < 0: the folder ioDirID
  SInt8 ioFlAttrib;
  SInt8 ioACUser;
  FInfo ioFlFndrInfo;
  SInt32 ioDirID;       // in: folder; out: the item's own id
  UInt16 ioFlStBlk;
  SInt32 ioFlLgLen;
  SInt32 ioFlPyLen;
  UInt16 ioFlRStBlk;
  SInt32 ioFlRLgLen;
  SInt32 ioFlRPyLen;
  UInt32 ioFlCrDat;
  UInt32 ioFlMdDat;
  UInt32 ioFlBkDat;
  FXInfo ioFlXFndrInfo;
  SInt32 ioFlParID;
  SInt32 ioFlClpSiz;
};

struct DirInfo {
  TB_PARAM_BLOCK_HEADER;
  SInt16 ioFRefNum;
  SInt8 ioFVersNum;
  SInt8 filler1;
  SInt16 ioFDirIndex;
  SInt8 ioFlAttrib;
  SInt8 ioACUser;
  DInfo ioDrUsrWds;
  SInt32 ioDrDirID;
  UInt16 ioDrNmFls;     // entries in the folder
  SInt16 filler3[11];   // keeps the dates where HFileInfo has them
  UInt32 ioDrCrDat;
  UInt32 ioDrMdDat;
  UInt32 ioDrBkDat;
  DXInfo ioDrFndrInfo;
  SInt32 ioDrParID;
};

union CInfoPBRec {
  HFileInfo hFileInfo;
  DirInfo dirInfo;
};
typedef CInfoPBRec* CInfoPBPtr;

struct IOParam {
  TB_PARAM_BLOCK_HEADER;
  SInt16 ioRefNum;
  SInt8 ioVersNum;
  SInt8 ioPermssn;
  Ptr ioMisc;
  Ptr ioBuffer;
  SInt32 ioReqCount;
  SInt32 ioActCount;
  SInt16 ioPosMode;
  SInt32 ioPosOffset;
};

struct HFileParam {
  TB_PARAM_BLOCK_HEADER;
  SInt16 ioFRefNum;
  SInt8 ioFVersNum;
  SInt8 filler1;
  SInt16 ioFDirIndex;   // > 0: n-th file of the folder; otherwise by name
  SInt8 ioFlAttrib;
  SInt8 ioFlVersNum;
  FInfo ioFlFndrInfo;
  SInt32 ioDirID;       // in: folder; out: the file's id
  UInt16 ioFlStBlk;
  SInt32 ioFlLgLen;
  SInt32 ioFlPyLen;
  UInt16 ioFlRStBlk;
  SInt32 ioFlRLgLen;
  SInt32 ioFlRPyLen;
  UInt32 ioFlCrDat;
  UInt32 ioFlMdDat;
};

struct HVolumeParam {
  TB_PARAM_BLOCK_HEADER;
  SInt32 filler2;
  SInt16 ioVolIndex;    // > 0: n-th volume; 0: by ioVRefNum; < 0: by name
  UInt32 ioVCrDate;
  UInt32 ioVLsMod;
  SInt16 ioVAtrb;
  UInt16 ioVNmFls;
  UInt16 ioVBitMap;
  UInt16 ioAllocPtr;
  UInt16 ioVNmAlBlks;
  UInt32 ioVAlBlkSiz;
  UInt32 ioVClpSiz;
  UInt16 ioAlBlSt;
  UInt32 ioVNxtCNID;
  UInt16 ioVFrBlk;
  UInt16 ioVSigWord;
  SInt16 ioVDrvInfo;
  SInt16 ioVDRefNum;
  SInt16 ioVFSID;
  UInt32 ioVBkUp;
  SInt16 ioVSeqNum;
  UInt32 ioVWrCnt;
  UInt32 ioVFilCnt;
  UInt32 ioVDirCnt;
  SInt32 ioVFndrInfo[8];
};

union HParamBlockRec {
  IOParam ioParam;
  HFileParam fileParam;
  HVolumeParam volumeParam;
};
typedef HParamBlockRec* HParmBlkPtr;

struct FCBPBRec {
  TB_PARAM_BLOCK_HEADER;
  SInt16 ioRefNum;      // in (index 0) or out: the open path
  SInt16 filler;
  SInt16 ioFCBIndx;     // > 0: n-th open file (of ioVRefNum when not 0)
  SInt16 filler1;
  SInt32 ioFCBFlNm;     // file id
  SInt16 ioFCBFlags;    // 0x0100: open for writing
  UInt16 ioFCBStBlk;
  SInt32 ioFCBEOF;
  SInt32 ioFCBPLen;
  SInt32 ioFCBCrPs;     // the mark
  SInt16 ioFCBVRefNum;
  SInt32 ioFCBClpSiz;
  SInt32 ioFCBParID;
};
typedef FCBPBRec* FCBPBPtr;

#undef TB_PARAM_BLOCK_HEADER

enum : SInt16 { kioFCBWriteMask = 0x0100 };

// ---------------------------------------------------------------------------
// Specifications and references.

OSErr FSMakeFSSpec(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName, FSSpec* spec);
OSErr FSpMakeFSRef(const FSSpec* source, FSRef* newRef);
// The names of a file's forks for the fork-opening calls: the data fork's
// is empty, the resource fork's "RESOURCE_FORK".
OSErr FSGetDataForkName(HFSUniStr255* dataForkName);
OSErr FSGetResourceForkName(HFSUniStr255* resourceForkName);
OSErr FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* catalogInfo,
                       HFSUniStr255* outName, FSSpec* fsSpec, FSRef* parentRef);
// POSIX path (UTF-8) of a reference; errFSBadBuffer when it does not fit.
OSErr FSRefMakePath(const FSRef* ref, UInt8* path, UInt32 maxPathSize);
// Reference to the existing item at a POSIX path.
OSErr FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory);

// ---------------------------------------------------------------------------
// Catalog, Finder and volume information.

OSErr PBGetCatInfoSync(CInfoPBPtr paramBlock);
OSErr PBHGetFInfoSync(HParmBlkPtr paramBlock);
OSErr PBHGetVInfoSync(HParmBlkPtr paramBlock);
OSErr PBGetFCBInfoSync(FCBPBPtr paramBlock);

// Default volume and folder (the process's working directory when it lies on
// a volume, else the main volume's root).  volName may be null.
OSErr HGetVol(StringPtr volName, SInt16* vRefNum, SInt32* dirID);

OSErr HGetFInfo(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName, FInfo* fndrInfo);
OSErr HSetFInfo(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName, const FInfo* fndrInfo);
OSErr FSpGetFInfo(const FSSpec* spec, FInfo* fndrInfo);
OSErr FSpSetFInfo(const FSSpec* spec, const FInfo* fndrInfo);
// Locking a file clears its write permission bits; unlocking gives the owner
// write permission back.
OSErr FSpSetFLock(const FSSpec* spec);
OSErr FSpRstFLock(const FSSpec* spec);

// ---------------------------------------------------------------------------
// Creating, deleting, renaming.

OSErr FSpCreate(const FSSpec* spec, OSType creator, OSType fileType, ScriptCode scriptTag);
OSErr HCreate(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName, OSType creator,
              OSType fileType);
OSErr FSpDirCreate(const FSSpec* spec, ScriptCode scriptTag, SInt32* createdDirID);
OSErr DirCreate(SInt16 vRefNum, SInt32 parentDirID, ConstStr255Param directoryName,
                SInt32* createdDirID);
OSErr FSpDelete(const FSSpec* spec);
OSErr HDelete(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName);
OSErr FSpRename(const FSSpec* spec, ConstStr255Param newName);

// ---------------------------------------------------------------------------
// Reading and writing data forks.

OSErr FSpOpenDF(const FSSpec* spec, SInt8 permission, SInt16* refNum);
OSErr HOpenDF(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName, SInt8 permission,
              SInt16* refNum);
// Reads *count bytes at the mark; a short read answers eofErr with *count
// set to the bytes actually read.
OSErr FSRead(SInt16 refNum, SInt32* count, void* buffPtr);
OSErr FSWrite(SInt16 refNum, SInt32* count, const void* buffPtr);
OSErr GetFPos(SInt16 refNum, SInt32* filePos);
// A position past the end of file answers eofErr and leaves the mark at the
// end; a position before the start answers posErr and leaves it unchanged.
OSErr SetFPos(SInt16 refNum, SInt16 posMode, SInt32 posOff);
OSErr GetEOF(SInt16 refNum, SInt32* logEOF);
OSErr SetEOF(SInt16 refNum, SInt32 logEOF);
OSErr FSClose(SInt16 refNum);
OSErr FlushVol(ConstStr63Param volName, SInt16 vRefNum);

// ---------------------------------------------------------------------------
// Resource forks, in the file's companion.  The resource fork of a file
// without one opens as an empty fork (reads answer eofErr with nothing
// read); the first write (or SetEOF beyond 0) makes the companion.  One
// path at a time may write a file's resource fork (opWrErr), beside any
// path of its data fork.
OSErr HOpenRF(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName, SInt8 permission, SInt16* refNum);
OSErr FSpOpenRF(const FSSpec* spec, SInt8 permission, SInt16* refNum);

// ---------------------------------------------------------------------------
// Exchanging contents, setting catalog information, volume parameters.

// The contents of two files of one volume change places; names, Finder
// information and catalog ids stay; open paths follow the contents.
// diffVolErr across volumes, notAFileErr for a folder.
OSErr FSpExchangeFiles(const FSSpec* source, const FSSpec* dest);
// Sets the item's Finder information (files) and modification date (files:
// ioFlMdDat; folders: ioDrMdDat).  The item is named by ioVRefNum, ioDirID
// and ioNamePtr; without a name, the folder ioDirID itself.
OSErr PBSetCatInfoSync(CInfoPBPtr paramBlock);

// What PBHGetVolParmsSync writes into ioBuffer (at most ioReqCount bytes;
// ioActCount tells how many): every volume here is local (no server
// address) and has no special attributes.
struct GetVolParmsInfoBuffer {
  SInt16 vMVersion;
  SInt32 vMAttrib;
  Handle vMLocalHand;
  SInt32 vMServerAdr;
  SInt32 vMVolumeGrade;
  SInt16 vMForeignPrivID;
};
OSErr PBHGetVolParmsSync(HParmBlkPtr paramBlock);

// ---------------------------------------------------------------------------
// The desktop database: the applications of each volume by creator.  This
// system has no Finder: the applications are those a test registered
// (tbtest::AddDesktopApplication); none by default.
struct DTPBRec {
  QElemPtr qLink;
  SInt16 qType;
  SInt16 ioTrap;
  Ptr ioCmdAddr;
  IOCompletionUPP ioCompletion;
  OSErr ioResult;
  StringPtr ioNamePtr;      // out (PBDTGetAPPLSync): the application's name
  SInt16 ioVRefNum;         // in (PBDTGetPath): the volume
  SInt16 ioDTRefNum;        // out (PBDTGetPath), in (PBDTGetAPPLSync)
  SInt16 ioIndex;           // in: 0 or 1 for the first application, n for the n-th
  SInt32 ioTagInfo;
  OSType ioFileCreator;     // in: the creator
  SInt32 ioAPPLParID;       // out: the folder that holds the application
};
typedef DTPBRec* DTPBPtr;
// The desktop database of a volume (nsvErr for none).
OSErr PBDTGetPath(DTPBPtr paramBlock);
// An application of the creator: its folder and name; afpItemNotFound when
// the database lists none, rfNumErr for a database that is not open.
OSErr PBDTGetAPPLSync(DTPBPtr paramBlock);

// ---------------------------------------------------------------------------
// Helpers of the stand-in (not platform calls): the POSIX side of a
// file record (FSSpec), for tests and the host stand-in.
namespace tbfiles {

// POSIX path of the item an FSSpec names (which need not exist, but
// its folder must): noErr, or dirNFErr / nsvErr / bdNamErr.
OSErr SpecToPath(const FSSpec& spec, std::string* path);
// Specification of a POSIX path (absolute, or relative to the working
// directory).  Answers fnfErr with the FSSpec filled when only the last item is
// missing, as FSMakeFSSpec does.
OSErr PathToSpec(const std::string& path, FSSpec* spec);
// Moves the file `source` to the place `target` names in the same volume,
// in one step: a file already there is replaced (as a deletion would, a
// locked one answers fLckdErr and an open one fBsyErr), a folder there
// answers notAFileErr.  The source's AppleDouble companion moves with it,
// and a companion of the replaced file goes with that file.  The target's
// name may be longer than the names the File Manager makes itself: it is
// the name the caller asked for.  Open paths of the source follow it.
OSErr ReplaceFile(const FSSpec* source, const FSSpec* target);
// The File Manager code for a POSIX errno value.
OSErr ErrnoToOSErr(int err);
// The POSIX descriptor of an open data fork, for a reader that maps the
// file instead of reading it: noErr, rfNumErr for a reference that is not
// open, paramErr for a resource fork (which lies inside its companion).
// The descriptor stays the fork's: it is closed by FSClose, never by the
// caller.
OSErr ForkDescriptor(SInt16 refNum, int* fd);
// Reads *count bytes of an open fork at `position` (from the fork's start)
// without using or moving the fork's mark, so that several threads may read
// one open fork at once: the File Manager's tables are locked only to find
// the fork, not around the read.  A short read answers eofErr with *count
// the bytes read; posErr for a negative position, rfNumErr for a reference
// that is not open.  Closing the fork while another thread reads it is the
// caller's error.
OSErr ReadForkAt(SInt16 refNum, SInt64 position, SInt32* count, void* buffPtr);
// Writes *count bytes at `position` of an open fork without using or moving
// its mark; a data fork is written outside the File Manager's tables lock,
// so that readers of the same fork (ReadForkAt) do not wait for the write.
// The fork grows when the bytes end past its end.  *count answers the bytes
// written; wrPermErr for a fork opened read-only, posErr for a negative
// position, dskFulErr past the 2 GB of a fork, rfNumErr for a reference that
// is not open.  Writers of overlapping bytes keep each other out themselves.
OSErr WriteForkAt(SInt16 refNum, SInt64 position, SInt32* count, const void* buffPtr);
// Makes `length` bytes at `position` of an open fork read as zeros, and
// frees the storage under them where the file system can (a hole); a fork
// it cannot do that for gets zeros written.  The range must lie inside the
// fork (eofErr otherwise); wrPermErr, posErr and rfNumErr as WriteForkAt.
OSErr ZeroForkRange(SInt16 refNum, SInt64 position, SInt32 length);

}  // namespace tbfiles
