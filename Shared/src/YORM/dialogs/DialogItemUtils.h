// Free functions over a classic dialog's item list: item rectangles and
// decorations, click tracking in user items, the edit-text focus, active
// and inactive looks of item groups, and the controls behind control items.
// Items are numbered from 1; texts are Pascal strings.
#pragma once

#include "toolbox/Controls.h"
#include "toolbox/Dialogs.h"
#include "toolbox/MacTypes.h"

typedef void (*DItemProcPtr)(DialogRef dialog, DialogItemIndex item);

short GetDCount(DialogRef dialog);
// Places the bounds of template (type, id) in the screen; the template
// stays loaded so that a dialog made from it next opens there.
void CenterDialogID(OSType type, short id, Point* where, Fixed h, Fixed v);
void GetDRect(DialogRef dialog, short item, Rect* r);
RgnHandle GetDRgn(DialogRef dialog, short item);
void SetDRect(DialogRef dialog, short item, const Rect* r);
void InsetDRect(DialogRef dialog, short item, short dh, short dv);
void DrawLine(DialogRef dialog, short item, const RGBColor& colour);
void DrawLine(DialogRef dialog, short item, bool black);
void DrawFrame(DialogRef dialog, short item, const RGBColor& colour);
void DrawFrame(DialogRef dialog, short item, bool black);
void DrawPartialFrame(DialogRef dialog, short frame, short title1, short title2, const RGBColor& colour,
                      short leftGap, short rightGap);
void DrawPartialFrame(DialogRef dialog, short frame, short title1, short title2, short leftGap, short rightGap,
                      bool black);
void ErasePartialFrame(DialogRef dialog, short frame, short title1, short title2, short leftGap, short rightGap);
void SetDProc(DialogRef dialog, short item, DItemProcPtr proc);
void InvalDialog(DialogRef dialog, bool erase);
void EraseDItem(DialogRef dialog, short item, short inset);
void InvalDItem(DialogRef dialog, short item, short inset, bool erase);
void SizeDItem(DialogRef dialog, short item, short width, short height);
void MoveDItem(DialogRef dialog, short item, short h, short v);
void OffsetDItem(DialogRef dialog, short item, short dh, short dv);
void HiliteDItem(DialogRef dialog, short item, short dh, short dv, bool useHilite);
// Tracks a click in a user item (whose handle is its draw procedure);
// answers whether the button went up inside it.
bool ToggleDItem(DialogRef dialog, short item, Point where);
// Tracks by inverting; a negative item number stands for that item with its
// rectangle inset by 1.
bool ToggleDItem(DialogRef dialog, short item, Point where, bool useHilite);
bool EqualDItem(DialogRef dialog, short item, short type);
void EnableDUserItem(DialogRef dialog, short item, bool enable);
void HideShowDItem(DialogRef dialog, short item, bool show);
void DrawButtonHilite(DialogRef dialog, short item);
void ClipDItem(DialogRef dialog, short item);
void DimDItem(DialogRef dialog, short item, short dh, short dv);
void GrayDItem(DialogRef dialog, short item);

ControlRef GetDControl(DialogRef dialog, short item);
void SetDControlEnable(DialogRef dialog, short item, bool enable);
bool GetDControlEnable(DialogRef dialog, short item);
void ToggleDControl(DialogRef dialog, short item);
void WinkDControl(DialogRef dialog, short item);
void SetDControlValues(DialogRef dialog, short item, short minimum, short maximum, short value);
void SetDControlValue(DialogRef dialog, short item, short value);
short GetDControlValue(DialogRef dialog, short item, short* value = nullptr);
void SetDControlRefCon(DialogRef dialog, short item, SInt32 refCon);
void GetDControlRefCon(DialogRef dialog, short item, SInt32* refCon);
void SetButtonTitle(DialogRef dialog, short item, ConstStr255Param title);
void SetDControlTitle(DialogRef dialog, short item, ConstStr255Param title);
void GetDControlTitle(DialogRef dialog, short item, Str255 title);
void EnableDItem(DialogRef dialog, short item, bool enable);
void SetDCheckBox(DialogRef dialog, short item, bool on);
bool GetDCheckBox(DialogRef dialog, short item);
void ToggleDCheckBox(DialogRef dialog, short item);
void SetDRadio(DialogRef dialog, short first, short last, short chosen);
short GetDRadio(DialogRef dialog, short first, short last);

short GetDTextItem(DialogRef dialog);
short NextDEdit(DialogRef dialog, short item);
short PreviousDEdit(DialogRef dialog, short item);
short SelectNextDEdit(DialogRef dialog);
short SelectPreviousDEdit(DialogRef dialog);
void SelDCurrentText(DialogRef dialog);
void SelDText(DialogRef dialog, short item);
Handle GetDHandle(DialogRef dialog, short item);
void SetDText(DialogRef dialog, short item, ConstStr255Param text);
void GetDText(DialogRef dialog, short item, Str255 text);
void SetDTextValue(DialogRef dialog, short item, SInt32 value);
// A whole number (blanks ignored); false for anything but digits and minus
// signs, or a lone minus sign, with *value left alone.
bool GetDTextValue(DialogRef dialog, short item, SInt32* value);
void SetDTextFixed(DialogRef dialog, short item, Fixed value, short decimals);
void SetDTextFloat(DialogRef dialog, short item, double value, short decimals);
bool GetDTextFixed(DialogRef dialog, short item, Fixed* value);
bool GetDTextFloat(DialogRef dialog, short item, double* value);
void CenterTextItem(DialogRef dialog, short item, ConstStr255Param text);
void SetDFont(DialogRef dialog, short font, short size);
void SetDStaticToEdit(DialogRef dialog, short item);
void SetDEditToStatic(DialogRef dialog, short item);
bool SetDTextStatic(DialogRef dialog, short item);
bool SetDTextEdit(DialogRef dialog, short item);
void ActivateDItems(DialogRef dialog, short first, short last);
void DeActivateDItems(DialogRef dialog, short first, short last, bool drawFrames);
