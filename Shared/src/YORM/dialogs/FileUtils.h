// File Manager helpers over HFS file specifications: directory listings,
// folders tested, created, entered and emptied, conversions between specs,
// directory ids, open files and colon-separated full paths, file and
// volume facts, and copies of files and folder trees.  A folder spec names
// a folder (its parent's id and its name); a contents spec has the folder's
// own id as parent id.  The type or creator '****' matches every file.
#pragma once

#include "toolbox/Files.h"
#include "toolbox/MacTypes.h"

// A full path longer than a Pascal string can hold.
constexpr OSErr kPathTooLongErr = -2110;  // the system's path-too-long code

SInt16 GetFileCount(short vRefNum, SInt32 dirID, OSType type, OSType creator);
SInt16 GetFolderCount(short vRefNum, SInt32 dirID);
bool GetIndFileName(short vRefNum, SInt32 dirID, OSType type, OSType creator, short n, Str255 name);
bool GetIndFolderName(short vRefNum, SInt32 dirID, short n, Str255 name);
// 0 for a folder (its own id in *dirID), paramErr for a file, else the
// lookup's error.
OSErr FolderExists(const FSSpec* spec, SInt32* dirID);
bool FolderExists(short vRefNum, SInt32 dirID);
OSErr GetFolderName(short vRefNum, SInt32 dirID, Str255 name);
// Turns a folder spec into a contents spec, creating the folder when asked.
// A file in the way is renamed (its name + " copy") only when the folder is
// to be created; without `create` it is left alone and paramErr answered.
OSErr DescendFolder(FSSpec* spec, bool create);
OSErr GetIndSpec(const FSSpec& folder, FSSpec* out, OSType type, OSType creator, short n, bool files,
                 bool folders);
OSErr GetIndFileSpec(const FSSpec& folder, FSSpec* out, OSType type, OSType creator, short n);
OSErr GetIndFolderSpec(const FSSpec& folder, FSSpec* out, short n);
// Empties the folder (and its subfolders when recursive) and deletes it
// when asked; answers the first error, the folder's own deletion included.
OSErr DeleteFolder(const FSSpec& folder, bool deleteItself, bool recursive);

// Full paths: "Volume:Folder:" for a directory, "Volume:Folder:File" for a
// file.  A path that does not fit 255 characters answers kPathTooLongErr
// and an empty path.
OSErr FullPathFromDirID(short vRefNum, SInt32 dirID, Str255 path);
OSErr FullPathFromFSSpec(Str255 path, const FSSpec& spec);
OSErr FullPathFromReference(Str255 path, short refNum);
OSErr FileNameFromFullPath(Str255 name, ConstStr255Param path);
OSErr VolumeNameFromFullPath(Str255 name, ConstStr255Param path);
OSErr VolumeRefFromFullPath(short* vRefNum, ConstStr255Param path);
OSErr FSSpecFromFullPath(FSSpec* spec, ConstStr255Param path);
OSErr FSSpecFromDirID(short vRefNum, SInt32 dirID, FSSpec* spec);
OSErr FSSpecFromReference(FSSpec* spec, short refNum);
OSErr VolNameFromFSSpec(Str255 name, const FSSpec* spec);
bool EqualFSSpec(const FSSpec& a, const FSSpec& b);

OSErr LockedFSSpec(const FSSpec& spec);
OSErr FileSizeFromFSSpec(const FSSpec& spec, UInt32& size, bool withResourceFork);
OSErr CreationDateFromFSSpec(const FSSpec& spec, UInt32& date);
OSErr ModificationDateFromFSSpec(const FSSpec& spec, UInt32& date);
UInt32 GetVolumeFreeSpace(short vRefNum);
UInt32 GetVolumeCreationDate(short vRefNum);

// Copies both forks and the Finder information (files of this platform keep
// their resources in the data fork: the resource fork copied is empty).
OSErr CopyFile(const FSSpec* source, const FSSpec* destination);
OSErr CopyFolder(const FSSpec& source, const FSSpec& destination, OSType type, OSType creator, bool recursive);
// Gives the file a new catalog entry with the same name, contents and
// Finder information; on a failure the original file keeps its name.
OSErr TouchFile(const FSSpec* spec);
// Sets the modification date of the folder a contents spec names (its
// parent id) to now.
OSErr TouchFolder(const FSSpec& contents);
// Launches an application, or opens a document with its creator's
// application: by an open-documents event to the running application, or,
// when none runs, by launching the application a local volume's desktop
// database lists for the creator with that event (fnfErr when none does).
OSErr LaunchFSSpec(FSSpec* spec);
