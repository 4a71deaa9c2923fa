// What the test module bundle and its tests share.
#pragma once

#include "toolbox/MacTypes.h"

constexpr UInt32 kTestModuleDeveloperID = 'QZTM';

constexpr UInt16 kTestCommandWriteSlug = 9001;
constexpr UInt16 kTestCommandThrowCException = 9002;
constexpr UInt16 kTestCommandThrowOther = 9003;

// The per-item data the module stores with command 9001.
constexpr UInt32 kTestSlugType = 'EFXS';
constexpr UInt8 kTestSlugBytes[] = {0x00, 0x00, 0x00, 0x03, 0x00, 0xFF, 0x10, 0x80,
                                    0x7F, 0x00, 0x01, 0x02, 0xFE, 0x53, 0x58, 0x00};
