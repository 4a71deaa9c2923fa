/*
 * Wraps the classic File Manager in helpers that list, look up, copy, delete, re-date and launch
 * files and folders. An FSSpec takes two shapes here: the entry shape, a parent directory plus a
 * name, and the descended shape DescendFolder leaves, in which parID is the folder itself and the
 * name no longer counts. DeleteFolder and GetIndSpec expect the entry shape and TouchFolder the
 * descended one, while CopyFolder takes its source as an entry and its destination descended.
 * Nothing is remembered between calls, so an indexed lookup sees the directory as it stands at
 * that moment.
 */
#include "dialogs/FileUtils.h"

#include <cstring>

#include "dialogs/MemoryUtils.h"
#include "dialogs/StringUtils.h"
#include "toolbox/Aliases.h"
#include "toolbox/AppleEvents.h"
#include "toolbox/Memory.h"
#include "toolbox/Navigation.h"
#include "toolbox/Processes.h"
#include "toolbox/Resources.h"
#include "toolbox/OSUtils.h"
#include "toolbox/TextUtils.h"

namespace {

constexpr OSType kAny = '****';
constexpr SInt32 kCopyBuffer = 65536;

// The wildcard works on the wanted side only; a file that itself carries kAny as its type matches
// nothing but kAny.
bool Matches(OSType want, OSType have) { return want == kAny || want == have; }

// Catalog lookup of entry `index` (> 0), of the name (0) or of the
// directory `dirID` itself (< 0); the name is written into `name`.
OSErr CatInfo(short vRefNum, SInt32 dirID, short index, StringPtr name, CInfoPBRec* pb) {
  // The block is rebuilt for each call because PBGetCatInfoSync writes results over its inputs:
  // ioDirID, for one, comes back as the ID of the entry found, so a reused block would search the
  // wrong directory.
  BlockClear(pb, sizeof *pb);
  pb->hFileInfo.ioNamePtr = name;
  pb->hFileInfo.ioVRefNum = vRefNum;
  pb->hFileInfo.ioDirID = dirID;
  pb->hFileInfo.ioFDirIndex = index;
  return PBGetCatInfoSync(pb);
}

bool IsFolder(const CInfoPBRec& pb) { return (pb.hFileInfo.ioFlAttrib & kioFlAttribDirMask) != 0; }

// The index picks the kind of lookup: 0 goes by vRefNum alone, a negative one by the name in
// `name`, and a positive one counts through the mounted volumes. The buffer also receives the
// volume's name, so callers pass a copy and not a string they still need.
OSErr VolumeInfo(short vRefNum, short index, StringPtr name, HParamBlockRec* pb) {
  BlockClear(pb, sizeof *pb);
  pb->volumeParam.ioNamePtr = name;
  pb->volumeParam.ioVRefNum = vRefNum;
  pb->volumeParam.ioVolIndex = index;
  return PBHGetVInfoSync(pb);
}

// Walks the entries of a directory; `visit` answers true to stop.
template <typename Visit>
void WalkEntries(short vRefNum, SInt32 dirID, Visit visit) {
  // Entries are numbered from 1, and whatever error comes back, the ordinary end of the directory
  // included, ends the walk without a report. The test index > 0 stops it after entry 32767, since
  // CatInfo reads zero and negative indexes as other kinds of lookup. The visitor must not add or
  // remove entries, which would shift the numbering.
  Str255 name;
  CInfoPBRec pb;
  for (short index = 1; index > 0; ++index) {
    if (CatInfo(vRefNum, dirID, index, name, &pb) != noErr) return;
    if (visit(pb, name)) return;
  }
}

// Longer names are cut to 63 characters, the capacity of the name field in an FSSpec.
void SetName(FSSpec& spec, ConstStr255Param name) {
  const UInt8 n = name[0] < 63 ? name[0] : 63;
  spec.name[0] = n;
  std::memcpy(spec.name + 1, name + 1, n);
}

// Prepends `part` and a colon to the buffer; false when it would not fit.
bool Prepend(std::string& buffer, ConstStr255Param part) {
  buffer.insert(0, std::string(reinterpret_cast<const char*>(part + 1), part[0]) + ":");
  return buffer.size() <= 255;
}

// Builds the path from the inside out, climbing from dirID to the root and putting each name in
// front: "B:", then "A:B:", then "HD:A:B:". The result therefore ends in a colon, ready for a file
// name. The depth limit keeps a damaged parent chain from looping forever.
OSErr DirPath(short vRefNum, SInt32 dirID, std::string& buffer) {
  Str255 name;
  CInfoPBRec pb;
  for (int depth = 0; depth < 4096; ++depth) {
    const OSErr err = CatInfo(vRefNum, dirID, -1, name, &pb);
    if (err != noErr) return err;
    if (!Prepend(buffer, name)) return kPathTooLongErr;
    if (dirID == fsRtDirID) return noErr;
    dirID = pb.dirInfo.ioDrParID;
  }
  return dirNFErr;
}

// The path is emptied first, so a caller that ignores the error still holds a valid, empty Pascal
// string. The length is checked again here because FullPathFromFSSpec appends a file name after
// DirPath has made its own check.
OSErr StorePath(const std::string& buffer, OSErr err, Str255 path) {
  path[0] = 0;
  if (err != noErr) return err;
  if (buffer.size() > 255) return kPathTooLongErr;
  path[0] = UInt8(buffer.size());
  std::memcpy(path + 1, buffer.data(), buffer.size());
  return noErr;
}

// Both forks must be open already; the target is cut to zero length before the copy, so no old
// bytes survive behind a shorter source.
OSErr CopyFork(SInt16 from, SInt16 to, Ptr buffer) {
  OSErr err = SetFPos(from, fsFromStart, 0);
  if (err == noErr) err = SetFPos(to, fsFromStart, 0);
  if (err == noErr) err = SetEOF(to, 0);
  // FSRead reports eofErr together with the bytes it did get, so the write comes before the end
  // test. A fork of 70000 bytes is copied as 65536 and then 4464 with eofErr; one of exactly 65536
  // needs a second read, which yields 0 bytes and skips the write.
  while (err == noErr) {
    SInt32 count = kCopyBuffer;
    const OSErr readErr = FSRead(from, &count, buffer);
    if (readErr != noErr && readErr != eofErr) return readErr;
    if (count > 0) err = FSWrite(to, &count, buffer);
    if (readErr == eofErr || count < kCopyBuffer) break;
  }
  return err;
}

}  // namespace

// ---------------------------------------------------------------------------
// Directories

SInt16 GetFileCount(short vRefNum, SInt32 dirID, OSType type, OSType creator) {
  SInt16 count = 0;
  WalkEntries(vRefNum, dirID, [&](const CInfoPBRec& pb, ConstStr255Param) {
    if (!IsFolder(pb) && Matches(type, pb.hFileInfo.ioFlFndrInfo.fdType) &&
        Matches(creator, pb.hFileInfo.ioFlFndrInfo.fdCreator))
      ++count;
    return false;
  });
  return count;
}

SInt16 GetFolderCount(short vRefNum, SInt32 dirID) {
  SInt16 count = 0;
  WalkEntries(vRefNum, dirID, [&](const CInfoPBRec& pb, ConstStr255Param) {
    if (IsFolder(pb)) ++count;
    return false;
  });
  return count;
}

// Finds the n-th matching file, counting from 1. The increment stands last in the condition, so
// folders and files of another type or creator use up no number. When there is no such file,
// `name` is left untouched.
bool GetIndFileName(short vRefNum, SInt32 dirID, OSType type, OSType creator, short n, Str255 name) {
  short seen = 0;
  bool found = false;
  WalkEntries(vRefNum, dirID, [&](const CInfoPBRec& pb, ConstStr255Param entry) {
    if (!IsFolder(pb) && Matches(type, pb.hFileInfo.ioFlFndrInfo.fdType) &&
        Matches(creator, pb.hFileInfo.ioFlFndrInfo.fdCreator) && ++seen == n) {
      yorm_pstrcpy(name, entry);
      found = true;
    }
    return found;
  });
  return found;
}

bool GetIndFolderName(short vRefNum, SInt32 dirID, short n, Str255 name) {
  short seen = 0;
  bool found = false;
  WalkEntries(vRefNum, dirID, [&](const CInfoPBRec& pb, ConstStr255Param entry) {
    if (IsFolder(pb) && ++seen == n) {
      yorm_pstrcpy(name, entry);
      found = true;
    }
    return found;
  });
  return found;
}

// Gives three kinds of answer that DescendFolder relies on: noErr for a folder, paramErr when a
// file has the name, and the lookup's own error otherwise. For a folder, ioDirID holds the
// folder's own ID; dirID is written before the checks, so it means something only after noErr.
OSErr FolderExists(const FSSpec* spec, SInt32* dirID) {
  Str255 name;
  yorm_pstrcpy(name, spec->name);
  CInfoPBRec pb;
  const OSErr err = CatInfo(spec->vRefNum, spec->parID, 0, name, &pb);
  if (dirID != nullptr) *dirID = pb.hFileInfo.ioDirID;
  if (err != noErr) return err;
  return IsFolder(pb) ? noErr : paramErr;
}

bool FolderExists(short vRefNum, SInt32 dirID) {
  Str255 name;
  CInfoPBRec pb;
  return CatInfo(vRefNum, dirID, -1, name, &pb) == noErr;
}

OSErr GetFolderName(short vRefNum, SInt32 dirID, Str255 name) {
  CInfoPBRec pb;
  return CatInfo(vRefNum, dirID, -1, name, &pb);
}

// Turns an entry spec into a descended one by replacing parID with the folder's own ID; the name
// stays as it was. With `create` set, a missing folder is made first. On failure parID is
// unchanged, but a file that held the name may already have been renamed.
OSErr DescendFolder(FSSpec* spec, bool create) {
  SInt32 id = 0;
  OSErr err = FolderExists(spec, &id);
  if (err == noErr) {
    spec->parID = id;
    FlushVol(nullptr, spec->vRefNum);
    return noErr;
  }
  if (!create) return err;
  if (err == paramErr) {
    // A file holds the name: it steps aside under its name + " copy".
    Str255 moved;
    yorm_pstrcpy(moved, spec->name);
    pstrcat(moved, reinterpret_cast<ConstStr255Param>("\x05 copy"));
    err = FSpRename(spec, moved);
    if (err != noErr) return err;
  }
  SInt32 created = 0;
  err = DirCreate(spec->vRefNum, spec->parID, spec->name, &created);
  if (err == noErr) spec->parID = created;
  FlushVol(nullptr, spec->vRefNum);
  return err;
}

// Returns the n-th entry of the folder in entry shape, counting from 1. Type and creator filter
// files only; folders count whenever `folders` is set. Once the folder has been entered, `out` is
// overwritten even if no entry is found, so it must not be used after an error.
OSErr GetIndSpec(const FSSpec& folder, FSSpec* out, OSType type, OSType creator, short n, bool files,
                 bool folders) {
  FSSpec contents = folder;
  if (const OSErr err = DescendFolder(&contents, false); err != noErr) return err;
  *out = contents;
  Str255 name;
  CInfoPBRec pb;
  short seen = 0;
  for (short index = 1; index > 0; ++index) {
    const OSErr err = CatInfo(contents.vRefNum, contents.parID, index, name, &pb);
    // Running past the last entry ends here too, so the catalog's own error is what tells callers
    // that there is no n-th entry.
    if (err != noErr) return err;
    const bool counts = IsFolder(pb) ? folders
                                     : files && Matches(type, pb.hFileInfo.ioFlFndrInfo.fdType) &&
                                           Matches(creator, pb.hFileInfo.ioFlFndrInfo.fdCreator);
    if (counts && ++seen == n) {
      out->vRefNum = contents.vRefNum;
      out->parID = contents.parID;
      SetName(*out, name);
      return noErr;
    }
  }
  return fnfErr;
}

OSErr GetIndFileSpec(const FSSpec& folder, FSSpec* out, OSType type, OSType creator, short n) {
  return GetIndSpec(folder, out, type, creator, n, true, false);
}

OSErr GetIndFolderSpec(const FSSpec& folder, FSSpec* out, short n) {
  return GetIndSpec(folder, out, kAny, kAny, n, false, true);
}

OSErr DeleteFolder(const FSSpec& folder, bool deleteItself, bool recursive) {
  FSSpec contents = folder;
  // Without the folder itself there is nothing to empty: stopping here keeps
  // the parent folder untouched.
  if (const OSErr err = DescendFolder(&contents, false); err != noErr) return err;
  if (recursive) {
    FSSpec sub;
    // The recursive call empties each subfolder but leaves the folder itself in place, so the
    // numbering of the subfolders holds still while i advances.
    for (short i = 1; i > 0 && GetIndFolderSpec(folder, &sub, i) == noErr; ++i)
      if (const OSErr err = DeleteFolder(sub, false, true); err != noErr) return err;
  }
  // Entry 1 is asked for each time because a deletion moves the rest down: with A, B and C,
  // deleting A makes B the first. Each pass must delete its entry or return, or the loop would not
  // end. Without `recursive`, a subfolder that still has contents cannot be deleted, and its error
  // stops the work.
  for (;;) {
    FSSpec entry;
    if (GetIndSpec(folder, &entry, kAny, kAny, 1, true, true) != noErr) break;
    // Files are unlocked first; folders carry no lock here.
    const bool isFolder = FolderExists(&entry, nullptr) == noErr;
    OSErr err = isFolder ? noErr : FSpRstFLock(&entry);
    if (err == noErr) err = FSpDelete(&entry);
    if (err != noErr) return err;
  }
  if (deleteItself) return FSpDelete(&folder);
  return noErr;
}

// ---------------------------------------------------------------------------
// Conversions

OSErr FullPathFromDirID(short vRefNum, SInt32 dirID, Str255 path) {
  std::string buffer;
  const OSErr err = DirPath(vRefNum, dirID, buffer);
  return StorePath(buffer, err, path);
}

// The name is appended even after DirPath has failed; StorePath then discards the buffer and
// returns the error.
OSErr FullPathFromFSSpec(Str255 path, const FSSpec& spec) {
  std::string buffer;
  OSErr err = DirPath(spec.vRefNum, spec.parID, buffer);
  buffer.append(reinterpret_cast<const char*>(spec.name + 1), spec.name[0]);
  return StorePath(buffer, err, path);
}

OSErr FullPathFromReference(Str255 path, short refNum) {
  FSSpec spec;
  path[0] = 0;
  if (const OSErr err = FSSpecFromReference(&spec, refNum); err != noErr) return err;
  return FullPathFromFSSpec(path, spec);
}

// Takes what follows the last colon. In "HD:A:note" that colon is character 5, so start is 6 and
// the length 9 - 6 + 1 = 4. A path ending in a colon gives an empty name, and one without colons
// comes back whole. The memmove lets both arguments be the same buffer.
OSErr FileNameFromFullPath(Str255 name, ConstStr255Param path) {
  SInt32 start = 1;
  for (SInt32 i = 1; i <= path[0]; ++i)
    if (path[i] == ':') start = i + 1;
  name[0] = UInt8(path[0] - start + 1);
  std::memmove(name + 1, path + start, name[0]);
  return noErr;
}

// Takes what precedes the first colon, without the colon itself: "HD:A:note" gives "HD". A path
// without a colon is taken whole.
OSErr VolumeNameFromFullPath(Str255 name, ConstStr255Param path) {
  SInt32 end = path[0];
  for (SInt32 i = 1; i <= path[0]; ++i)
    if (path[i] == ':') {
      end = i - 1;
      break;
    }
  name[0] = UInt8(end);
  std::memmove(name + 1, path + 1, size_t(end));
  return noErr;
}

OSErr VolumeRefFromFullPath(short* vRefNum, ConstStr255Param path) {
  Str255 name;
  VolumeNameFromFullPath(name, path);
  // The File Manager takes a name as a volume's only when it ends in a colon, which
  // VolumeNameFromFullPath has cut off.
  pstrcat(name, reinterpret_cast<ConstStr255Param>("\x01:"));
  HParamBlockRec pb;
  const OSErr err = VolumeInfo(0, -1, name, &pb);
  if (err == noErr) *vRefNum = pb.volumeParam.ioVRefNum;
  return err;
}

OSErr FSSpecFromFullPath(FSSpec* spec, ConstStr255Param path) {
  Str255 volume;
  yorm_pstrcpy(volume, path);
  HParamBlockRec vpb;
  OSErr err = VolumeInfo(0, -1, volume, &vpb);
  if (err != noErr) return err;
  // A second copy of the path is needed because the volume lookup may have overwritten the first
  // with the volume's name.
  Str255 whole;
  yorm_pstrcpy(whole, path);
  CInfoPBRec pb;
  err = CatInfo(vpb.volumeParam.ioVRefNum, 0, 0, whole, &pb);
  if (err != noErr) return err;
  spec->vRefNum = vpb.volumeParam.ioVRefNum;
  // A folder yields the descended shape, with its own ID and an empty name; a file yields its
  // parent and its name. ModificationDateFromFSSpec accepts both.
  if (IsFolder(pb)) {
    spec->parID = pb.dirInfo.ioDrDirID;
    spec->name[0] = 0;
  } else {
    spec->parID = pb.hFileInfo.ioFlParID;
    Str255 name;
    FileNameFromFullPath(name, path);
    SetName(*spec, name);
  }
  return noErr;
}

// Gives the entry shape for a directory ID, its parent plus its name, unlike the descended spec
// FSSpecFromFullPath returns for a folder.
OSErr FSSpecFromDirID(short vRefNum, SInt32 dirID, FSSpec* spec) {
  Str255 name;
  CInfoPBRec pb;
  const OSErr err = CatInfo(vRefNum, dirID, -1, name, &pb);
  if (err != noErr) return err;
  spec->vRefNum = vRefNum;
  spec->parID = pb.dirInfo.ioDrParID;
  SetName(*spec, name);
  return noErr;
}

OSErr FSSpecFromReference(FSSpec* spec, short refNum) {
  Str255 name;
  FCBPBRec pb;
  BlockClear(&pb, sizeof pb);
  pb.ioNamePtr = name;
  pb.ioRefNum = refNum;
  // Index 0 makes the call look up the open file by ioRefNum instead of counting through the open
  // files.
  pb.ioFCBIndx = 0;
  const OSErr err = PBGetFCBInfoSync(&pb);
  if (err != noErr) return err;
  spec->vRefNum = pb.ioFCBVRefNum;
  spec->parID = pb.ioFCBParID;
  SetName(*spec, name);
  return noErr;
}

OSErr VolNameFromFSSpec(Str255 name, const FSSpec* spec) {
  HParamBlockRec pb;
  name[0] = 0;
  return VolumeInfo(spec->vRefNum, 0, name, &pb);
}

// Names are compared without regard to case or diacritical marks; volume and parent must be
// identical.
bool EqualFSSpec(const FSSpec& a, const FSSpec& b) {
  return a.vRefNum == b.vRefNum && a.parID == b.parID && EqualString(a.name, b.name, false, false);
}

// ---------------------------------------------------------------------------
// File and volume facts

OSErr LockedFSSpec(const FSSpec& spec) {
  // The verdict is the error code: vLckdErr for a locked volume, fLckdErr for a locked file, noErr
  // when neither is locked, and another code when a lookup fails. The volume is tested first, so
  // its lock hides the file's.
  Str255 volName;
  HParamBlockRec vpb;
  OSErr err = VolumeInfo(spec.vRefNum, 0, volName, &vpb);
  if (err != noErr) return err;
  const UInt16 attributes = UInt16(vpb.volumeParam.ioVAtrb);
  if (attributes & (kHFSVolumeHardwareLockMask | kHFSVolumeSoftwareLockMask)) return vLckdErr;
  Str255 name;
  yorm_pstrcpy(name, spec.name);
  CInfoPBRec pb;
  err = CatInfo(spec.vRefNum, spec.parID, 0, name, &pb);
  if (err != noErr) return err;
  return (pb.hFileInfo.ioFlAttrib & kioFlAttribLockedMask) ? fLckdErr : noErr;
}

OSErr FileSizeFromFSSpec(const FSSpec& spec, UInt32& size, bool withResourceFork) {
  Str255 name;
  yorm_pstrcpy(name, spec.name);
  HParamBlockRec pb;
  BlockClear(&pb, sizeof pb);
  pb.fileParam.ioNamePtr = name;
  pb.fileParam.ioVRefNum = spec.vRefNum;
  pb.fileParam.ioDirID = spec.parID;
  const OSErr err = PBHGetFInfoSync(&pb);
  if (err != noErr) return err;
  // These are logical lengths, the bytes in the forks, not the disk space allocated to them.
  // `size` is left alone on error.
  size = UInt32(pb.fileParam.ioFlLgLen);
  if (withResourceFork) size += UInt32(pb.fileParam.ioFlRLgLen);
  return noErr;
}

OSErr CreationDateFromFSSpec(const FSSpec& spec, UInt32& date) {
  Str255 name;
  yorm_pstrcpy(name, spec.name);
  CInfoPBRec pb;
  const OSErr err = CatInfo(spec.vRefNum, spec.parID, 0, name, &pb);
  if (err == noErr) date = pb.hFileInfo.ioFlCrDat;
  return err;
}

OSErr ModificationDateFromFSSpec(const FSSpec& spec, UInt32& date) {
  Str255 name;
  yorm_pstrcpy(name, spec.name);
  CInfoPBRec pb;
  // An empty name means a descended spec, so index -1 asks for the directory parID itself. The
  // file field serves for folders too, as both record layouts keep the modification date in the
  // same place.
  const OSErr err = CatInfo(spec.vRefNum, spec.parID, spec.name[0] == 0 ? -1 : 0, name, &pb);
  if (err == noErr) date = pb.hFileInfo.ioFlMdDat;
  return err;
}

UInt32 GetVolumeFreeSpace(short vRefNum) {
  Str255 name;
  HParamBlockRec pb;
  // A failed lookup gives 0, which a caller cannot tell from a full volume.
  if (VolumeInfo(vRefNum, 0, name, &pb) != noErr) return 0;
  return UInt32(pb.volumeParam.ioVFrBlk) * pb.volumeParam.ioVAlBlkSiz;
}

UInt32 GetVolumeCreationDate(short vRefNum) {
  Str255 name;
  HParamBlockRec pb;
  if (VolumeInfo(vRefNum, 0, name, &pb) != noErr) return 0;
  return pb.volumeParam.ioVCrDate;
}

// ---------------------------------------------------------------------------
// Copies

OSErr CopyFile(const FSSpec* source, const FSSpec* destination) {
  // Copying a file onto itself must stop here, because the destination is deleted before the
  // source is read.
  if (EqualFSSpec(*source, *destination)) return noErr;
  // The buffer is obtained before anything is deleted, so a shortage of memory leaves the old
  // destination intact.
  Ptr buffer = NewPtr(kCopyBuffer);
  if (buffer == nullptr) return memFullErr;
  FInfo info;
  OSErr err = HGetFInfo(source->vRefNum, source->parID, source->name, &info);
  if (err == noErr) {
    // The result is ignored because a missing destination is the normal case; if an old file
    // cannot be removed, HCreate fails and reports it.
    HDelete(destination->vRefNum, destination->parID, destination->name);
    err = HCreate(destination->vRefNum, destination->parID, destination->name, info.fdCreator, info.fdType);
  }
  if (err == noErr) {
    SInt16 from = 0, to = 0;
    err = HOpenDF(source->vRefNum, source->parID, source->name, fsRdPerm, &from);
    if (err == noErr) {
      err = HOpenDF(destination->vRefNum, destination->parID, destination->name, fsRdWrPerm, &to);
      if (err == noErr) {
        err = CopyFork(from, to, buffer);
        FSClose(to);
      }
      FSClose(from);
    }
    if (err == noErr) {
      // The resource fork: a fresh empty fork in the destination, then the
      // source's bytes.
      err = HOpenRF(source->vRefNum, source->parID, source->name, fsRdPerm, &from);
      if (err == noErr) {
        HCreateResFile(destination->vRefNum, destination->parID, destination->name);
        err = HOpenRF(destination->vRefNum, destination->parID, destination->name, fsRdWrPerm, &to);
        if (err == noErr) {
          err = CopyFork(from, to, buffer);
          FSClose(to);
        }
        FSClose(from);
      }
    }
    // HCreate set only type and creator; this brings over the rest of the Finder information, such
    // as flags and icon position. It runs even after a failed fork copy, and the earlier error is
    // the one returned.
    const OSErr infoErr = HSetFInfo(destination->vRefNum, destination->parID, destination->name, &info);
    if (err == noErr) err = infoErr;
  }
  DisposePtr(buffer);
  return err;
}

// Copies the contents of `source` into the directory destination.parID; the destination's name is
// ignored and replaced for each entry. Type and creator select files only, so subfolders are
// created even when nothing in them matches. The first error ends the copy and leaves what was
// copied so far.
OSErr CopyFolder(const FSSpec& source, const FSSpec& destination, OSType type, OSType creator, bool recursive) {
  FSSpec file;
  for (short i = 1; i > 0 && GetIndFileSpec(source, &file, type, creator, i) == noErr; ++i) {
    FSSpec target = destination;
    SetName(target, file.name);
    if (const OSErr err = CopyFile(&file, &target); err != noErr) return err;
  }
  if (!recursive) return noErr;
  FSSpec sub;
  for (short i = 1; i > 0 && GetIndFolderSpec(source, &sub, i) == noErr; ++i) {
    FSSpec target = destination;
    SetName(target, sub.name);
    // An existing folder is entered and merged into, a missing one is created. Afterwards
    // target.parID is the subfolder, the shape the recursive call needs.
    if (const OSErr err = DescendFolder(&target, true); err != noErr) return err;
    if (const OSErr err = CopyFolder(sub, target, type, creator, true); err != noErr) return err;
  }
  return noErr;
}

// Replaces the file by a fresh copy of itself under the same name. The original waits under a
// temporary name and is deleted last, so its contents exist on disk at each step.
OSErr TouchFile(const FSSpec* spec) {
  FInfo info;
  OSErr err = FSpGetFInfo(spec, &info);
  if (err != noErr) return err;
  Str255 temporary;
  // The temporary name is the tick count in digits, such as "1234567". If an entry has that name
  // already, the rename fails and nothing has changed.
  NumToString(SInt32(TickCount()), temporary);
  err = FSpRename(spec, temporary);
  if (err != noErr) return err;
  FSSpec moved = *spec;
  SetName(moved, temporary);
  // The new entry under the former name takes the contents and the Finder
  // information; on any failure it goes and the original gets its name back.
  err = FSpCreate(spec, info.fdCreator, info.fdType, smRoman);
  // CopyFile deletes the entry just created and makes its own, so the Finder information is set
  // again after it.
  if (err == noErr) err = CopyFile(&moved, spec);
  if (err == noErr) err = FSpSetFInfo(spec, &info);
  if (err != noErr) {
    FSpDelete(spec);
    FSpRename(&moved, spec->name);
    return err;
  }
  return FSpDelete(&moved);
}

// ---------------------------------------------------------------------------
// Folder dates and launching

OSErr TouchFolder(const FSSpec& contents) {
  // Expects a descended spec: parID is the folder to stamp and the name is not read.
  CInfoPBRec pb{};
  pb.dirInfo.ioVRefNum = contents.vRefNum;
  pb.dirInfo.ioDrDirID = contents.parID;
  pb.dirInfo.ioFDirIndex = -1;
  pb.dirInfo.ioNamePtr = nullptr;
  // The record is read first because PBSetCatInfoSync writes back the Finder information and all
  // dates; setting it from a cleared block would wipe the others.
  OSErr err = PBGetCatInfoSync(&pb);
  if (err != noErr) return err;
  UInt32 now = 0;
  GetDateTime(&now);
  pb.dirInfo.ioDrMdDat = now;
  pb.dirInfo.ioNamePtr = nullptr;
  pb.dirInfo.ioDrDirID = contents.parID;
  return PBSetCatInfoSync(&pb);
}

namespace {

constexpr DescType kTypeApplSignature = 'sign';
constexpr DescType kTypeAlias = 'alis';
constexpr DescType kTypeFSS = 'fss ';
constexpr AEKeyword kKeyDirectObject = '----';
constexpr AEEventClass kCoreEventClass = 'aevt';
constexpr AEEventID kOpenDocumentsEvent = 'odoc';
constexpr OSErr kConnectionInvalid = -609;

// Launches the application with an extended block; `parameters` (an Apple
// event) is handed over as its first event.
OSErr LaunchWith(FSSpec* application, AppleEvent* parameters) {
  LaunchParamBlockRec block{};
  block.launchBlockID = extendedBlock;
  block.launchEPBLength = extendedBlockLen;
  block.launchFileFlags = 0;
  // Without launchContinue the calling program would end as the other one starts;
  // launchNoFileFlags has launchFileFlags ignored.
  block.launchControlFlags = launchContinue | launchNoFileFlags;
  block.launchAppSpec = application;
  block.launchAppParameters = parameters;
  return LaunchApplication(&block);
}

// The application a local volume's desktop database lists for the creator.
bool FindApplication(OSType creator, FSSpec* application) {
  // Goes through the mounted volumes by index until the File Manager reports no more. A volume
  // whose parameters cannot be read is treated as local, and one without a usable desktop database
  // is passed over.
  for (SInt16 index = 1; index > 0; ++index) {
    HParamBlockRec volume{};
    volume.volumeParam.ioVolIndex = index;
    if (PBHGetVInfoSync(&volume) != noErr) return false;
    const SInt16 vRefNum = volume.volumeParam.ioVRefNum;
    GetVolParmsInfoBuffer parms{};
    HParamBlockRec query{};
    query.ioParam.ioVRefNum = vRefNum;
    query.ioParam.ioBuffer = reinterpret_cast<Ptr>(&parms);
    query.ioParam.ioReqCount = sizeof parms;
    if (PBHGetVolParmsSync(&query) == noErr && parms.vMServerAdr != 0) continue;  // a server's volume
    DTPBRec desktop{};
    desktop.ioVRefNum = vRefNum;
    // PBDTGetPath leaves the database's reference number in this block, so the same block must go
    // on to PBDTGetAPPLSync.
    if (PBDTGetPath(&desktop) != noErr) continue;
    Str255 name{};
    desktop.ioNamePtr = name;
    // Index 0 asks for the database's preferred application for the creator.
    desktop.ioIndex = 0;
    desktop.ioFileCreator = creator;
    if (PBDTGetAPPLSync(&desktop) != noErr) continue;
    // The database may still list an application that has been removed, so only a spec that
    // resolves to an existing file is accepted; otherwise the search moves to the next volume.
    if (FSMakeFSSpec(vRefNum, desktop.ioAPPLParID, name, application) == noErr) return true;
  }
  return false;
}

}  // namespace

// Opens an application directly, and a document by sending an open-documents event to the
// application with its creator. The caller's spec is changed: if it names an alias file, it
// afterwards names the alias's target.
OSErr LaunchFSSpec(FSSpec* spec) {
  if (spec == nullptr) return paramErr;
  Boolean isFolder = false, wasAliased = false;
  OSErr err = ResolveAliasFile(spec, true, &isFolder, &wasAliased);
  if (err != noErr) return err;
  FInfo info{};
  err = FSpGetFInfo(spec, &info);
  if (err != noErr) return err;
  if (info.fdType == 'APPL') return LaunchWith(spec, nullptr);

  AEDesc target, event, list;
  // All three descriptors start out null, so the disposal at the end is valid whichever step
  // failed.
  AEInitializeDesc(&target);
  AEInitializeDesc(&event);
  AEInitializeDesc(&list);
  AliasHandle alias = nullptr;
  err = AECreateDesc(kTypeApplSignature, &info.fdCreator, sizeof info.fdCreator, &target);
  if (err == noErr)
    err = AECreateAppleEvent(kCoreEventClass, kOpenDocumentsEvent, &target, kAutoGenerateReturnID,
                             kAnyTransactionID, &event);
  if (err == noErr) err = AECreateList(nullptr, 0, false, &list);
  if (err == noErr) {
    const OSErr aliasErr = NewAlias(nullptr, spec, &alias);
    if (aliasErr == noErr && alias != nullptr) {
      // AEPutPtr may move memory while it copies, so the relocatable alias block stays locked as
      // long as *alias is in use.
      HLock(reinterpret_cast<Handle>(alias));
      err = AEPutPtr(&list, 1, kTypeAlias, *alias, GetHandleSize(reinterpret_cast<Handle>(alias)));
      HUnlock(reinterpret_cast<Handle>(alias));
    } else if (aliasErr == unimpErr) {
      // Without an Alias Manager the document travels as its file spec.
      err = AEPutPtr(&list, 1, kTypeFSS, spec, sizeof(FSSpec));
    } else {
      err = aliasErr != noErr ? aliasErr : OSErr(memFullErr);
    }
  }
  if (err == noErr) err = AEPutParamDesc(&event, kKeyDirectObject, &list);
  if (err == noErr) {
    AppleEvent reply;
    AEInitializeDesc(&reply);
    // Sending comes first, so an application that is already running gets the document without a
    // launch.
    err = AESend(&event, &reply, kAENoReply, kAENormalPriority, kNoTimeOut, nullptr, nullptr);
    AEDisposeDesc(&reply);
    // No running process has the creator (an Apple Event Manager that
    // reaches processes only by serial number cannot address one by its
    // signature): its application is launched with the event.
    if (err == kConnectionInvalid || err == procNotFound || err == errAEUnknownAddressType) {
      FSSpec application{};
      // The event is still owned here and is disposed of only after the launch call has returned.
      err = FindApplication(info.fdCreator, &application) ? LaunchWith(&application, &event) : OSErr(fnfErr);
    }
  }
  if (alias != nullptr) DisposeHandle(reinterpret_cast<Handle>(alias));
  AEDisposeDesc(&list);
  AEDisposeDesc(&event);
  AEDisposeDesc(&target);
  return err;
}
