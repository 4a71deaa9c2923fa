// Resource Manager helpers for tools that edit open resource files:
// counting, copying, moving, converting, renaming and deleting resources,
// writing an entry of a string list, sorting names and menus, and choosing
// free ids.  A file given as "(0 = current)" leaves the current file in
// place for 0 and is otherwise made current and updated after a change; a
// plain file number is always made current (0 then is the system file).
// The caller's current resource file is put back in every case.
#pragma once

#include "toolbox/MacTypes.h"
#include "toolbox/Menus.h"

SInt32 CountAllResources(short file);
void myWriteResource(Handle h, short file, bool release);
void SafeAddResource(Handle h, OSType type, short id, ConstStr255Param name);
// Entry `index` of 'STR#' `id` becomes the string (empty entries fill the
// gap); the list is made when there is none.
OSErr SetIndString(ConstStr255Param s, short id, short index);
OSErr Delete1Resource(OSType type, short id, short file);
OSErr DeleteAllResources(OSType type, short file);
OSErr Copy1Resource(OSType sourceType, OSType destinationType, ConstStr255Param name, short sourceID,
                    short destinationID, short sourceFile, short destinationFile, bool replace);
OSErr Move1Resource(OSType sourceType, OSType destinationType, short sourceID, short destinationID,
                    short sourceFile, short destinationFile, bool replace);
OSErr CopyResources(OSType type, short sourceFile, short destinationFile, bool replace, bool backwards);
OSErr ConvertAllResources(OSType sourceType, OSType destinationType, short sourceFile, short destinationFile,
                          bool replace);
OSErr SwitchResourceID(OSType type, short oldID, short newID, short file);
OSErr GetResourceNameList(Handle* list, OSType type, short* count);
OSErr ResourceNameSort(Handle names, short count);
OSErr SortMenu(MenuRef menu);
// A free id of the type in minimum..maximum; 0 when every id of the range
// is taken.
short Unique1IDRange(short file, OSType type, short minimum, short maximum);
// One more than the highest id of the range in use (minimum when none is);
// when that would leave the range, the lowest free id of the range; 0 when
// every id of the range is taken.
short SequentialUnique1IDRange(short file, OSType type, short minimum, short maximum);
bool ResourceIDInUse(short id, OSType type, short file);
short ResourceNameInUse(ConstStr255Param name, OSType type, short file);
bool GetResourceName(OSType type, short id, short file, Str255 name);
bool SetResourceName(OSType type, short id, short file, ConstStr255Param name);
Handle CreateResource(OSType type, short file, short id, SInt32 size);
