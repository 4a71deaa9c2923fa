// Result codes of the image engine and of its channel store.  Operations
// addressed by a channel key answer one of these; only lack of memory,
// impossible arguments and disk-cache failures are thrown.
#pragma once

#include <exception>

#include "toolbox/MacTypes.h"

enum TImageEngineError : SInt32 {
  kIENoError = 0,
  kIEBusy = 1,
  kIEIOError = 2,
  kIEBadParameter = 3,
  kIEUnknownLayer = 4,
  kIEEmptyChannel = 5,
  kIEUnknownChannel = 6,
  kIEUnsupportedMode = 7,
  kIEUnimplementedProc = 8,
  kIEInsufficientMemory = 9,
  kIEDataOffsetOutOfRange = 10,
  kIEInsufficientDiskSpace = 11,
  kIETagCheckOnBufferFailed = 12,
  kIEUnexpectedNilInternalObject = 13,
  kIEUnableToGetOuterShadowAngle = 14,
  kIEChannelCompressionTypeUnknown = 15,
  kIEUnableToGetOuterShadowDistance = 16,
  kIEUnableToGetOuterShadowIntensity = 17,
  kIEGetMatteAndMaskForNonImageLayer = 18,
  kIEIncomingDataOverflowsChannelSize = 19,
  kIEActivityUnsuitableForNonImageLayer = 20,
  kIEWidthRequestedGreaterThanChannelWidth = 21,
  kIEHeightRequestedGreaterThanChannelHeight = 22,
};

// The user cancelled a long operation through its progress callback.
class userCancelledException : public std::exception {
public:
  const char* what() const noexcept override { return "cancelled"; }
};
