// Help Manager stand-in: help tags shown in a small window of their own
// beside their hot rectangle (so the screen shows them) and recorded for
// tests.
#pragma once

#include <string>
#include <vector>

#include "toolbox/CoreFoundation.h"
#include "toolbox/MacTypes.h"
#include "toolbox/Quickdraw.h"

typedef OSType HMContentType;
enum : HMContentType {
  kHMNoContent = 'none',
  kHMCFStringContent = 'cfst',
  kHMCFStringLocalizedContent = 'cfsl',
  kHMPascalStrContent = 'pstr',
  kHMStringResContent = 'str#',
  kHMStrResContent = 'str ',
};
struct HMHelpContent {
  HMContentType contentType;
  union {
    CFStringRef tagCFString;
    Str255 tagString;
    struct {
      SInt16 hmmResID;
      SInt16 hmmIndex;
    } tagStringRes;
    SInt16 tagStrRes;
  } u;
};
typedef SInt16 HMTagDisplaySide;
enum : HMTagDisplaySide {
  kHMDefaultSide = 0,
  kHMOutsideTopScriptAligned = 1,
  kHMOutsideLeftCenterAligned = 2,
  kHMOutsideBottomScriptAligned = 3,
  kHMOutsideRightCenterAligned = 4,
  kHMInsideRightCenterAligned = 17,
};
enum : SInt32 { kMacHelpVersion = 3 };
enum { kHMMinimumContentIndex = 0, kHMMaximumContentIndex = 1 };
struct HMHelpContentRec {
  SInt32 version;
  Rect absHotRect;  // global
  HMTagDisplaySide tagSide;
  HMHelpContent content[2];
};
enum : OSStatus { hmHelpManagerNotInited = -855, errHMIllegalContentForMinimumState = -855 };

// Shows the tag of the record's minimum content (the only one shown);
// paramErr for no record or no content.
OSStatus HMDisplayTag(const HMHelpContentRec* inContent);
OSStatus HMHideTag();
OSStatus HMSetTagDelay(SInt32 inDelay);
OSStatus HMGetTagDelay(SInt32* outDelay);
Boolean HMAreHelpTagsDisplayed();
OSStatus HMSetHelpTagsDisplayed(Boolean inDisplayTags);

namespace tbtest {
// The tags shown since the last reset, texts in Mac Roman, and whether one
// is up now.
const std::vector<std::string>& HelpTagsShown();
bool HelpTagVisible();
void ResetHelpKnobs();
}  // namespace tbtest
