// PostScript-to-PDF conversion stand-in.  The converter runs Ghostscript as
// a child process (an argument vector, no shell) in its safe mode with the
// EPS bounding box as the page: the PostScript comes from a data provider,
// the PDF goes to a data consumer.  The child has a time limit (it is
// killed when it runs over) and a cap on the PDF it may write; a time-out,
// a non-zero exit, a PDF over the cap or a PDF without a page is a failed
// conversion.  Without Ghostscript every conversion fails.
#pragma once

#include <cstddef>

#include "toolbox/CoreFoundation.h"
#include "toolbox/CoreGraphics.h"

struct CGPSConverter;
typedef CGPSConverter* CGPSConverterRef;
typedef const struct __CFDictionary* CFDictionaryRef;

typedef void (*CGPSConverterBeginDocumentCallback)(void* info);
typedef void (*CGPSConverterEndDocumentCallback)(void* info, bool success);
typedef void (*CGPSConverterBeginPageCallback)(void* info, size_t pageNumber, CFDictionaryRef pageInfo);
typedef void (*CGPSConverterEndPageCallback)(void* info, size_t pageNumber, CFDictionaryRef pageInfo);
typedef void (*CGPSConverterProgressCallback)(void* info);
typedef void (*CGPSConverterMessageCallback)(void* info, CFStringRef message);
typedef void (*CGPSConverterReleaseInfoCallback)(void* info);

struct CGPSConverterCallbacks {
  UInt32 version;  // 0
  CGPSConverterBeginDocumentCallback beginDocument;
  CGPSConverterEndDocumentCallback endDocument;
  CGPSConverterBeginPageCallback beginPage;
  CGPSConverterEndPageCallback endPage;
  CGPSConverterProgressCallback noteProgress;
  CGPSConverterMessageCallback noteMessage;
  CGPSConverterReleaseInfoCallback releaseInfo;
};

// Null for a missing record or a version other than 0; options are not used.
CGPSConverterRef CGPSConverterCreate(void* info, const CGPSConverterCallbacks* callbacks, CFDictionaryRef options);
// Converts the provider's PostScript into PDF written to the consumer:
// begin document, begin page 1, end page 1, progress, end document (with the
// result), in that order.  Answers whether it succeeded.
bool CGPSConverterConvert(CGPSConverterRef converter, CGDataProviderRef provider, CGDataConsumerRef consumer,
                          CFDictionaryRef options);
// Calls the release-info callback and frees the converter.
void CGPSConverterRelease(CGPSConverterRef converter);
