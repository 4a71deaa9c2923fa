// Scrap Manager stand-in: named scraps held in the process (the clipboard
// among them), each a set of flavours with their flags and data.
#pragma once

#include "toolbox/CoreFoundation.h"
#include "toolbox/MacTypes.h"

struct OpaqueScrapRef;
typedef OpaqueScrapRef* ScrapRef;
typedef FourCharCode ScrapFlavorType;
typedef UInt32 ScrapFlavorFlags;
enum : ScrapFlavorFlags { kScrapFlavorMaskNone = 0, kScrapFlavorMaskSenderOnly = 1,
                          kScrapFlavorMaskTranslated = 2 };
typedef UInt32 ScrapGetFlags;
enum : ScrapGetFlags { kScrapGetNamedScrap = 0, kScrapClearNamedScrap = 1 };
enum : OSStatus { noScrapErr = -100, noTypeErr = -102, scrapFlavorNotFoundErr = -102,
                  internalScrapErr = -4988, duplicateScrapFlavorErr = -4989 };
// The clipboard's name.
#define kScrapClipboardScrap CFSTR("com.apple.scrap.clipboard")

OSStatus GetScrapByName(CFStringRef name, OptionBits options, ScrapRef* scrap);
OSStatus GetCurrentScrap(ScrapRef* scrap);
OSStatus ClearCurrentScrap();
OSStatus ClearScrapIfNotOwner();
OSStatus PutScrapFlavor(ScrapRef scrap, ScrapFlavorType flavorType, ScrapFlavorFlags flavorFlags,
                        Size flavorSize, const void* flavorData);
OSStatus GetScrapFlavorFlags(ScrapRef scrap, ScrapFlavorType flavorType, ScrapFlavorFlags* flavorFlags);
OSStatus GetScrapFlavorSize(ScrapRef scrap, ScrapFlavorType flavorType, Size* byteCount);
// Copies at most *byteCount bytes; *byteCount becomes what was copied.
OSStatus GetScrapFlavorData(ScrapRef scrap, ScrapFlavorType flavorType, Size* byteCount, void* destination);
OSStatus GetScrapFlavorCount(ScrapRef scrap, UInt32* infoCount);

namespace tbtest {
void ResetScrapKnobs();
}  // namespace tbtest
