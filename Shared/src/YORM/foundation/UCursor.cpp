/*
 * Sets the mouse cursor from a number, taking it from the arrow, the system's resources or,
 * through the installed finder, the module's own.
 */
#include "foundation/UCursor.h"

#include "foundation/DrawingGuards.h"
#include "toolbox/Appearance.h"
#include "toolbox/Resources.h"

namespace {

constexpr UInt32 kCURSType = 'CURS';
constexpr UInt32 kCrsrType = 'crsr';

bool FitsResID(SInt32 id) { return id >= -32768 && id <= 32767; }

}  // namespace

void UCursor::SetLocalizedResourceFinder(LocalizedResourceFinder finder) { sFinder = finder; }

void UCursor::SetCursor(SInt32 id) {
  if (id == 0) {
    Cursor arrow;
    ::SetCursor(GetQDGlobalsArrow(&arrow));
    return;
  }
  // The ids are narrowed to SInt16 below; without this test -65535 would become 1 and select a
  // system cursor.
  if (!FitsResID(id)) return;
  if (id <= 4) {  // 1 to 4, or negative: the system's cursors
    const CSaveResFile system(kSystemResFile);
    if (CursHandle h = GetCursor(SInt16(id))) ::SetCursor(*h);
    return;
  }
  if (sFinder == nullptr) return;
  const CSaveResFile restore;
  SInt32 cursID = id;
  if (const SInt16 file = sFinder(kCURSType, cursID); file != 0 && FitsResID(cursID)) {
    restore.Use(file);
    if (CursHandle h = GetCursor(SInt16(cursID))) {
      ::SetCursor(*h);
      return;
    }
  }
  // Starts again from the caller's id, since the first lookup may have changed cursID.
  SInt32 crsrID = id;
  if (const SInt16 file = sFinder(kCrsrType, crsrID); file != 0 && FitsResID(crsrID)) {
    restore.Use(file);
    if (CCrsrHandle h = GetCCursor(SInt16(crsrID))) {
      SetCCursor(h);
      DisposeCCursor(h);
    }
  }
}
