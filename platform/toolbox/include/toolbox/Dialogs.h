// Dialog Manager stand-in: dialogs from 'DLOG', 'dlgx' and 'DITL'
// resources or from parameters, the classic item calls, ModalDialog,
// DialogSelect and the alerts of 'ALRT' resources.
//
// Items: buttons, check boxes and radio buttons are controls (push button,
// check box, radio button definitions), resource controls come from their
// 'CNTL' (placed in the item's rectangle), edit texts are edit-text
// controls, static texts are drawn by the dialog with ^0 to ^3 replaced by
// the ParamText texts, icon items show the 'cicn' (or 'ICON') of their id,
// picture items the 'PICT', user items call their procedure.  An item's
// handle is its control (for control items) or a handle holding its text.
//
// ModalDialog and the alerts read events through WaitNextEvent, so they
// follow the input script and move the virtual clock; the filter sees every
// event, null events included, before the dialog handles it.  When the
// script has run out and nothing is queued, ModalDialog answers the cancel
// item (or, without one, the default item) so no test waits for ever; an
// alert answers the next queued alert answer (tbtest::QueueAlertAnswer,
// item 1 without one).
#pragma once

#include <vector>

#include "toolbox/Controls.h"
#include "toolbox/Events.h"
#include "toolbox/MacTypes.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Quickdraw.h"

struct OpaqueDialogPtr;
typedef OpaqueDialogPtr* DialogRef;
typedef DialogRef DialogPtr;
typedef SInt16 DialogItemIndex;
typedef SInt16 DialogItemType;

enum : DialogItemType {
  kUserDialogItem = 0,
  kHelpDialogItem = 1,
  kButtonDialogItem = 4,
  kCheckBoxDialogItem = 5,
  kRadioButtonDialogItem = 6,
  kResourceControlDialogItem = 7,
  kStaticTextDialogItem = 8,
  kEditTextDialogItem = 16,
  kIconDialogItem = 32,
  kPictureDialogItem = 64,
  kItemDisableBit = 128,
  ctrlItem = 4,
  btnCtrl = 0,
  chkCtrl = 1,
  radCtrl = 2,
  resCtrl = 3,
  statText = 8,
  editText = 16,
  iconItem = 32,
  picItem = 64,
  userItem = 0,
  itemDisable = 128,
};
enum : DialogItemIndex { kStdOkItemIndex = 1, kStdCancelItemIndex = 2, ok = 1, cancel = 2 };

// Flags of NewFeaturesDialog and 'dlgx'.
enum : UInt32 {
  kDialogFlagsUseThemeBackground = 1u << 0,
  kDialogFlagsUseControlHierarchy = 1u << 1,
  kDialogFlagsHandleMovableModal = 1u << 2,
  kDialogFlagsUseThemeControls = 1u << 3,
};

typedef Boolean (*ModalFilterProcPtr)(DialogRef theDialog, EventRecord* theEvent, DialogItemIndex* itemHit);
typedef ModalFilterProcPtr ModalFilterUPP;
inline ModalFilterUPP NewModalFilterUPP(ModalFilterProcPtr p) { return p; }
inline void DisposeModalFilterUPP(ModalFilterUPP) {}
typedef void (*UserItemProcPtr)(DialogRef theDialog, DialogItemIndex itemNo);
typedef UserItemProcPtr UserItemUPP;
inline UserItemUPP NewUserItemUPP(UserItemProcPtr p) { return p; }
inline void DisposeUserItemUPP(UserItemUPP) {}

// A dialog from an item list handle (the caller's 'DITL' bytes, copied;
// null: no items).  The window class follows the procID (see NewCWindow).
DialogRef NewFeaturesDialog(void* inStorage, const Rect* inBoundsRect, ConstStr255Param inTitle,
                            Boolean inIsVisible, SInt16 inProcID, WindowRef inBehind, Boolean inGoAwayFlag,
                            SInt32 inRefCon, Handle inItemListHandle, UInt32 inFlags);
DialogRef NewDialog(void* dStorage, const Rect* boundsRect, ConstStr255Param title, Boolean visible,
                    SInt16 procID, WindowRef behind, Boolean goAwayFlag, SInt32 refCon, Handle items);
DialogRef NewColorDialog(void* dStorage, const Rect* boundsRect, ConstStr255Param title, Boolean visible,
                         SInt16 procID, WindowRef behind, Boolean goAwayFlag, SInt32 refCon, Handle items);
// From 'DLOG' `dialogID`, its 'dlgx' of the same id and its 'DITL'; null
// when a resource is missing or malformed.  A position code in the
// template places the window (centred, alert position) on the main screen.
DialogRef GetNewDialog(SInt16 dialogID, void* dStorage, WindowRef behind);
void DisposeDialog(DialogRef theDialog);

WindowRef GetDialogWindow(DialogRef dialog);
CGrafPtr GetDialogPort(DialogRef dialog);
// Makes the dialog's window port the current port.
void SetPortDialogPort(DialogRef dialog);
DialogRef GetDialogFromWindow(WindowRef window);
Boolean IsValidDialog(DialogRef dialog);

// Items.
DialogItemIndex CountDITL(DialogRef theDialog);
void GetDialogItem(DialogRef theDialog, DialogItemIndex itemNo, DialogItemType* itemType, Handle* item,
                   Rect* box);
// Changes an item's kind, handle (a user item's procedure as a Handle) and
// rectangle.
void SetDialogItem(DialogRef theDialog, DialogItemIndex itemNo, DialogItemType itemType, Handle item,
                   const Rect* box);
OSErr GetDialogItemAsControl(DialogRef inDialog, SInt16 inItemNo, ControlRef* outControl);
void HideDialogItem(DialogRef theDialog, DialogItemIndex itemNo);
void ShowDialogItem(DialogRef theDialog, DialogItemIndex itemNo);
// The text of a text item's handle (or a control item's title).
void GetDialogItemText(Handle item, Str255 text);
void SetDialogItemText(Handle item, ConstStr255Param text);
void SelectDialogItemText(DialogRef theDialog, DialogItemIndex itemNo, SInt16 strtSel, SInt16 endSel);
DialogItemIndex GetDialogKeyboardFocusItem(DialogRef dialog);
OSErr SetDialogDefaultItem(DialogRef theDialog, DialogItemIndex newItem);
OSErr SetDialogCancelItem(DialogRef theDialog, DialogItemIndex newItem);
DialogItemIndex GetDialogDefaultItem(DialogRef dialog);
DialogItemIndex GetDialogCancelItem(DialogRef dialog);
OSErr SetDialogTracksCursor(DialogRef theDialog, Boolean tracks);
// Appends the items of a 'DITL' handle below (method 0: overlay) the
// dialog's; removes the last `numberItems` items.
void AppendDITL(DialogRef theDialog, Handle theHandle, SInt16 method);
void ShortenDITL(DialogRef theDialog, DialogItemIndex numberItems);
// The dialog's TextEdit record is the focused edit item's text here.
Handle GetDialogTextEditHandle(DialogRef dialog);

// Drawing and events.
void DrawDialog(DialogRef theDialog);
void UpdateDialog(DialogRef theDialog, RgnHandle updateRgn);
Boolean IsDialogEvent(const EventRecord* theEvent);
// Handles an event for a modeless dialog; true with the dialog and item
// when an enabled item was hit.
Boolean DialogSelect(const EventRecord* theEvent, DialogRef* theDialog, DialogItemIndex* itemHit);
void ModalDialog(ModalFilterUPP modalFilter, DialogItemIndex* itemHit);
// The standard filter: Return and Enter hit the default item, Escape and
// Command-period the cancel item.
Boolean StdFilterProc(DialogRef theDialog, EventRecord* event, DialogItemIndex* itemHit);
OSErr GetStdFilterProc(ModalFilterUPP* theProc);

// Alerts from 'ALRT' `alertID` and its 'DITL'; answer the item hit (-1 when
// the resource is missing or malformed).
DialogItemIndex Alert(SInt16 alertID, ModalFilterUPP modalFilter);
DialogItemIndex StopAlert(SInt16 alertID, ModalFilterUPP modalFilter);
DialogItemIndex NoteAlert(SInt16 alertID, ModalFilterUPP modalFilter);
DialogItemIndex CautionAlert(SInt16 alertID, ModalFilterUPP modalFilter);
typedef SInt16 AlertType;
enum : AlertType { kAlertStopAlert = 0, kAlertNoteAlert = 1, kAlertCautionAlert = 2, kAlertPlainAlert = 3 };
struct AlertStdAlertParamRec {
  Boolean movable;
  Boolean helpButton;
  ModalFilterUPP filterProc;
  ConstStr255Param defaultText;
  ConstStr255Param cancelText;
  ConstStr255Param otherText;
  SInt16 defaultButton;
  SInt16 cancelButton;
  UInt16 position;
};
// An alert of the error text, the explanation and up to three buttons
// ("OK" by default); answers the button's item (1 default, 2 cancel, 3
// other).
OSErr StandardAlert(AlertType inAlertType, ConstStr255Param inError, ConstStr255Param inExplanation,
                    const AlertStdAlertParamRec* inAlertParam, SInt16* outItemHit);

namespace tbtest {
// The alerts shown since the last reset: the resource id (0 for
// StandardAlert), their texts after ^0 to ^3, and the item answered.
struct AlertRecord {
  SInt16 alertID;
  std::vector<std::string> texts;
  DialogItemIndex answer;
};
const std::vector<AlertRecord>& AlertsShown();
void ResetDialogKnobs();
}  // namespace tbtest
