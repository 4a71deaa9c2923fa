// Core Foundation stand-in: reference-counted objects, immutable Unicode
// strings with their text encodings, file URLs and bundles.
//
// Objects.  Every object begins with a retain count of 1 when a Create or
// Copy call answers it; CFRetain adds one, CFRelease takes one away and frees
// the object when none is left.  Get calls answer objects the caller does not
// own.  CFRelease and CFRetain of null do nothing (the platform would crash).
// Constant strings (CFSTR) and the bundles the process keeps live for the
// whole process: retaining and releasing them changes nothing.
//
// Strings are immutable sequences of UTF-16 code units.  CFIndex, the
// platform's "long", is 32 bits here.  Strings longer than 0x0FFFFFFF units
// are refused (Create answers null), so every size computed from a length
// fits in 32 bits.
//
// Text encodings.  The 8-bit encodings are converted as follows:
//   Mac Roman                  the Toolbox's own table (toolbox/MacRoman.h)
//   ASCII                      bytes 0 to 0x7F only
//   Windows Latin 1            glibc iconv "CP1252"
//   Mac Central European Roman glibc iconv "MAC-CENTRALEUROPE"
//   Mac Japanese               glibc iconv "CP932" (Shift-JIS with the vendor
//                              rows; bytes 0x00-0x7F are ASCII)
//   Mac Korean                 glibc iconv "CP949" (EUC-KR, KS X 1001, with
//                              the unified Hangul extension)
//   Mac Greek, Mac Turkish,    tables of our own from the vendor's public
//   Mac Croatian, Mac Cyrillic mapping tables (glibc has no Greek, Turkish or
//                              Croatian Mac table, and its Cyrillic one has
//                              the currency sign where the euro now stands)
//   UTF-8, UTF-16 (host order, or BE/LE)
// Making a string from bytes that are not valid in the encoding answers null.
#pragma once

#include "toolbox/MacTypes.h"

struct FSRef;

// ---------------------------------------------------------------------------
// Base types and objects.

typedef SInt32 CFIndex;
typedef UInt32 CFTypeID;
typedef UInt32 CFOptionFlags;
typedef UInt32 CFHashCode;
typedef double CFTimeInterval;
typedef const void* CFTypeRef;

struct CFRange {
  CFIndex location;
  CFIndex length;
};
inline CFRange CFRangeMake(CFIndex location, CFIndex length) { return CFRange{location, length}; }

enum : CFIndex { kCFNotFound = -1 };

typedef SInt32 CFComparisonResult;
enum : CFComparisonResult { kCFCompareLessThan = -1, kCFCompareEqualTo = 0, kCFCompareGreaterThan = 1 };

// Allocators are accepted and ignored, except kCFAllocatorNull as the
// contents deallocator of the NoCopy calls (the caller keeps its buffer).
typedef const struct __CFAllocator* CFAllocatorRef;
extern const CFAllocatorRef kCFAllocatorDefault;        // null
extern const CFAllocatorRef kCFAllocatorSystemDefault;
extern const CFAllocatorRef kCFAllocatorMalloc;
extern const CFAllocatorRef kCFAllocatorNull;

CFTypeRef CFRetain(CFTypeRef cf);
void CFRelease(CFTypeRef cf);
CFIndex CFGetRetainCount(CFTypeRef cf);
CFTypeID CFGetTypeID(CFTypeRef cf);
// Strings are equal when their units are; URLs when their paths and
// directory flags are; other objects only when they are the same object.
Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2);
CFHashCode CFHash(CFTypeRef cf);
// Writes a description of the object to standard error.
void CFShow(CFTypeRef obj);

// ---------------------------------------------------------------------------
// Strings.

typedef const struct __CFString* CFStringRef;
typedef UInt32 CFStringEncoding;

enum : CFStringEncoding {
  kCFStringEncodingMacRoman = 0,
  kCFStringEncodingMacJapanese = 1,
  kCFStringEncodingMacKorean = 3,
  kCFStringEncodingMacGreek = 6,
  kCFStringEncodingMacCyrillic = 7,
  kCFStringEncodingMacCentralEurRoman = 29,
  kCFStringEncodingMacTurkish = 35,
  kCFStringEncodingMacCroatian = 36,
  kCFStringEncodingWindowsLatin1 = 0x0500,
  kCFStringEncodingASCII = 0x0600,
  kCFStringEncodingUnicode = 0x0100,
  kCFStringEncodingUTF16 = 0x0100,
  kCFStringEncodingUTF8 = 0x08000100,
  kCFStringEncodingUTF16BE = 0x10000100,
  kCFStringEncodingUTF16LE = 0x14000100,
  kCFStringEncodingInvalidId = 0xFFFFFFFFu,
};

typedef CFOptionFlags CFStringCompareFlags;
enum : CFStringCompareFlags {
  kCFCompareCaseInsensitive = 1,
  kCFCompareBackwards = 4,     // accepted, no effect on a whole-string compare
  kCFCompareNonliteral = 16,   // accepted, strings are compared unit by unit
};

CFTypeID CFStringGetTypeID();

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef alloc, const UniChar* chars, CFIndex numChars);
// The characters are copied; unless contentsDeallocator is kCFAllocatorNull
// the buffer is the string's from now on and is freed (with free()) at once.
CFStringRef CFStringCreateWithCharactersNoCopy(CFAllocatorRef alloc, const UniChar* chars,
                                               CFIndex numChars, CFAllocatorRef contentsDeallocator);
// From numBytes bytes in the encoding.  With isExternalRepresentation a
// UTF-16 text may begin with a byte-order mark (without one it is
// big-endian); for other encodings the flag changes nothing.
CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation);
// From a zero-terminated 8-bit string (null answers null).
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr, CFStringEncoding encoding);
CFStringRef CFStringCreateWithCStringNoCopy(CFAllocatorRef alloc, const char* cStr,
                                            CFStringEncoding encoding, CFAllocatorRef contentsDeallocator);
// From a length-prefixed string.
CFStringRef CFStringCreateWithPascalString(CFAllocatorRef alloc, ConstStr255Param pStr,
                                           CFStringEncoding encoding);
// Strings are immutable: the copy is the same string, retained.
CFStringRef CFStringCreateCopy(CFAllocatorRef alloc, CFStringRef theString);
// The units of a range (null for a range outside the string).
CFStringRef CFStringCreateWithSubstring(CFAllocatorRef alloc, CFStringRef str, CFRange range);

CFIndex CFStringGetLength(CFStringRef theString);
// The unit at idx, or 0 when idx is outside the string.
UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx);
// Copies the units of a range; a range outside the string copies nothing.
void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar* buffer);
// The string's own units (valid while the string lives).
const UniChar* CFStringGetCharactersPtr(CFStringRef theString);

// Converts the whole string into buffer with a terminating zero.  Answers
// false, leaving buffer holding the empty string (when bufferSize > 0), when
// a character has no form in the encoding or the buffer is too small.
Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding);
// The string's 8-bit form without converting, or null.  Answered when the
// string was made from 8-bit text in that encoding, or holds only ASCII
// characters and the encoding is an 8-bit one; valid while the string lives.
const char* CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding);
// A length byte and the converted text; false (buffer holding length 0) when
// the text does not convert or needs more than bufferSize - 1 (at most 255)
// bytes.
Boolean CFStringGetPascalString(CFStringRef theString, StringPtr buffer, CFIndex bufferSize,
                                CFStringEncoding encoding);
// Converts the characters of a range.  A character without a form in the
// encoding becomes lossByte, or ends the conversion when lossByte is 0.
// Stops before a character that no longer fits in maxBufLen bytes; with a
// null buffer only counts.  Answers the number of units converted and, in
// *usedBufLen, the bytes they gave.  With isExternalRepresentation UTF-16
// output begins with a byte-order mark.
CFIndex CFStringGetBytes(CFStringRef theString, CFRange range, CFStringEncoding encoding,
                         UInt8 lossByte, Boolean isExternalRepresentation, UInt8* buffer,
                         CFIndex maxBufLen, CFIndex* usedBufLen);
// The most bytes `length` units can need in the encoding (without a
// terminating zero); kCFNotFound for an unknown encoding or a negative length.
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
// Mac Roman.
CFStringEncoding CFStringGetSystemEncoding();
Boolean CFStringIsEncodingAvailable(CFStringEncoding encoding);

// Compares unit by unit; with kCFCompareCaseInsensitive both strings are
// first case-folded (Unicode simple case mapping).  A string that is a
// prefix of the other is the smaller.
CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2,
                                   CFStringCompareFlags compareOptions);

// Constant strings: CFSTR("text") answers one string per distinct text (read
// as UTF-8; ASCII in practice), made on first use and never freed.
CFStringRef CFStringMakeConstantString(const char* cStr);
#define CFSTR(cStr) CFStringMakeConstantString("" cStr "")

// ---------------------------------------------------------------------------
// URLs.  Only file URLs exist here: an absolute POSIX path (UTF-8, without
// "." components or a trailing slash, "/" for the root) and a directory flag.

typedef const struct __CFURL* CFURLRef;

typedef SInt32 CFURLPathStyle;
enum : CFURLPathStyle { kCFURLPOSIXPathStyle = 0, kCFURLHFSPathStyle = 1, kCFURLWindowsPathStyle = 2 };

CFTypeID CFURLGetTypeID();

// POSIX paths: a relative path is taken from the working directory.  HFS
// paths: the volume name first ("Macintosh HD:Users:x"), mapped through the
// File Manager's volume table; an empty component between colons steps up
// one folder; a partial path (leading colon) or an unknown volume answers
// null.  Windows paths are not supported (null).
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef allocator, CFStringRef filePath,
                                       CFURLPathStyle pathStyle, Boolean isDirectory);
CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator, const UInt8* buffer,
                                                 CFIndex bufLen, Boolean isDirectory);
// The POSIX path, zero-terminated; false when it does not fit.
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer,
                                         CFIndex maxBufLen);
// The path in a style.  An HFS path of a volume's root ends with a colon;
// a path outside every volume answers null.
CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle);
// URL of the existing item an FSRef names (a folder gives a directory URL).
CFURLRef CFURLCreateFromFSRef(CFAllocatorRef allocator, const FSRef* fsRef);
// FSRef of the item at the URL's path; false when there is none.
Boolean CFURLGetFSRef(CFURLRef url, FSRef* fsRef);
// The folder that holds the URL's item (a directory URL); the root's is the root.
CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef allocator, CFURLRef url);
// The URL with one more component (which must not contain '/' or be "." or "..").
CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef allocator, CFURLRef url,
                                               CFStringRef pathComponent, Boolean isDirectory);
CFStringRef CFURLCopyLastPathComponent(CFURLRef url);
// The extension of the last component without its dot, or null.
CFStringRef CFURLCopyPathExtension(CFURLRef url);
Boolean CFURLHasDirectoryPath(CFURLRef anURL);

// ---------------------------------------------------------------------------
// Bundles.  A bundle is a folder: "X.bundle/Contents/{Info.plist,MacOS,Resources}"
// (or the older flat form with "Resources" beside the executable).  Info.plist
// is read for its CFBundleIdentifier and CFBundleExecutable strings.  Bundles
// are unique per folder: CFBundleCreate of a folder already open answers the
// same bundle, retained.

typedef struct __CFBundle* CFBundleRef;
typedef SInt16 CFBundleRefNum;

CFTypeID CFBundleGetTypeID();
// The bundle of the running program: the ".app" folder three levels above the
// executable when it lies in "Contents/MacOS", otherwise the executable's
// folder.  Not owned by the caller.
CFBundleRef CFBundleGetMainBundle();
// A bundle open in the process (made by CFBundleCreate, the main bundle, or
// one whose executable the process has loaded) with that identifier (case
// counts); null when none.  Not owned by the caller.
CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID);
// Null when the URL names no folder.
CFBundleRef CFBundleCreate(CFAllocatorRef allocator, CFURLRef bundleURL);
CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
// Null when the Info.plist has none.  Not owned by the caller.
CFStringRef CFBundleGetIdentifier(CFBundleRef bundle);
CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle);
CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle);
// The first file of the bundle's resources folder (or of its sub-folder
// subDirName) whose name is resourceName (any name when null) with the
// extension resourceType (any extension when null), in byte order of the
// names; null when there is none.
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName,
                                 CFStringRef resourceType, CFStringRef subDirName);
// Opens the bundle's resource file read-only through the Resource Manager:
// "<executable name without extension>.rsrc" in the resources folder, else
// "<bundle folder name without extension>.rsrc", else the first ".rsrc" file
// there.  Answers its reference number, or -1 (ResError tells why).
CFBundleRefNum CFBundleOpenBundleResourceMap(CFBundleRef bundle);
void CFBundleCloseBundleResourceMap(CFBundleRef bundle, CFBundleRefNum refNum);

#include "toolbox/CFUserNotification.h"
