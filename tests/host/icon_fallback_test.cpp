// Colour icons looked up through the module's localised resources: an id
// the module's file does not hold falls back to the system's icon only for
// the system's own ids (stop 0, note 1, caution 2 and the negative ones);
// icon 3 is null even when the system holds one.
//
// The system's icons are put into the system resource map here, made from
// the bytes of one of the module's icons, so that the icon the lookup gives
// can be told by its size.

#include <gtest/gtest.h>

#include <cstring>

#include "HostTestSupport.h"
#include "dialogs/ResourceUtils.h"
#include "foundation/CSession.h"
#include "host/QZSetup.h"
#include "toolbox/Icons.h"
#include "toolbox/Memory.h"
#include "toolbox/Resources.h"
#include "toolbox/testing.h"

namespace {

// A new handle holding a copy of a handle's bytes.
Handle CopyOf(Handle h) {
  const Size n = GetHandleSize(h);
  Handle copy = NewHandle(n);
  if (copy != nullptr && n > 0) std::memcpy(*copy, *h, size_t(n));
  return copy;
}

TEST(IconFallback, OnlyTheSystemsOwnIdsFallBackToItsIcons) {
  tbtest::Reset();
  ASSERT_NO_FATAL_FAILURE(hosttest::OpenBuiltResources());
  CSession::Instance()->SetLanguageID(0);
  const SInt16 module = initialqzresfnum;
  const SInt16 before = CurResFile();

  // The module's file holds 'cicn' 20100 and neither 1 nor 3.
  UseResFile(module);
  ASSERT_EQ(Get1Resource('cicn', 1), nullptr);
  ASSERT_EQ(Get1Resource('cicn', 3), nullptr);
  Handle source = Get1Resource('cicn', 20100);
  ASSERT_NE(source, nullptr);
  Handle note = CopyOf(source);
  Handle three = CopyOf(source);
  ASSERT_NE(note, nullptr);
  ASSERT_NE(three, nullptr);
  CIconHandle moduleIcon = GetCIcon(20100);
  ASSERT_NE(moduleIcon, nullptr);
  const Rect bounds = (*moduleIcon)->iconPMap.bounds;
  DisposeCIcon(moduleIcon);
  UseResFile(before);

  // Without system icons there is nothing to fall back to.
  EXPECT_EQ(ResourceUtils::GetIconRef(1), nullptr);

  // The system's note icon, and an icon 3 of the system.
  UseResFile(kSystemResFile);
  AddResource(note, 'cicn', 1, nullptr);
  ASSERT_EQ(ResError(), noErr);
  AddResource(three, 'cicn', 3, nullptr);
  ASSERT_EQ(ResError(), noErr);
  UseResFile(before);

  CIconHandle icon = ResourceUtils::GetIconRef(1);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ((*icon)->iconPMap.bounds.bottom, bounds.bottom);
  EXPECT_EQ((*icon)->iconPMap.bounds.right, bounds.right);
  ResourceUtils::DisposeIconRef(icon);
  EXPECT_EQ(ResourceUtils::GetIconRef(3), nullptr);
  EXPECT_EQ(CurResFile(), before);

  UseResFile(kSystemResFile);
  RemoveResource(note);
  RemoveResource(three);
  UseResFile(before);
  DisposeHandle(note);
  DisposeHandle(three);
  initialqzresfnum = 0;
}

}  // namespace
