// Typed descriptors of the host's dialog manager as module windows use it:
// opening and closing windows under a dialog hook, the record a window
// carries, the window the host made, the keyboard-focus hand-over, the
// mouse-down hand-over, and the host services the dialog toolkit asks about
// windows, tool tips, range checks and idle callbacks (included by
// QZSlots.h after its macros).
#pragma once

namespace qzslot {

// ---- opening and closing module windows --------------------------------------
// Opens a window under dialog hook `hook`: the host sends the hook the
// set-up message (with `command`, which it does not read), makes the window,
// sends the created, position and activation messages and writes the host
// dialog of the new window into *dialog (when not null).  The three slots
// open windows alike; the module uses one per kind of command window (slot
// 3 without a dialog variable).  A modal dialog's loop runs inside the
// call, which returns when the window has closed.  0 on success.
QZ_SLOT(hzcore2_openwindow, hzcore, 2, SInt32(SInt32 hook, void* command, SInt32* dialog))
QZ_SLOT(hzcore3_opendialog, hzcore, 3, SInt32(SInt32 hook, void* command, SInt32* dialog))
QZ_SLOT(hzcore4_openmodal, hzcore, 4, SInt32(SInt32 hook, void* command, SInt32* dialog))
// Begins a sequence of calls on a dialog (it becomes the current dialog);
// non-zero when there is no such dialog.  Slot 6 ends the sequence.
QZ_SLOT(hzcore5_begin, hzcore, 5, SInt32(SInt32 dialog))
QZ_SLOT(hzcore6_end, hzcore, 6, SInt32())
// Sends a message to the current dialog's hook with the three arguments;
// *answer receives the hook's answer word.
QZ_SLOT(hzcore13_message, hzcore, 13,
        SInt32(SInt32 dialog, UInt32 message, SInt32 arg12, SInt32 arg16, SInt32 arg20, SInt32* answer))
// The host dialog of a window; non-zero when the window is not a dialog of
// the host's.
QZ_SLOT(hzcore16_dialogofwindow, hzcore, 16, SInt32(QZWindowRef window, SInt32 zero, SInt32* dialog))
// Closes the current dialog (the one a sequence began on, else the modal
// dialog whose loop runs, else the front module window): the hook hears the
// close message, then the window goes.
QZ_SLOT(hzcore20_close, hzcore, 20, SInt32(SInt32 zero1, SInt32 zero2, SInt32 zero3))
// The record the window of the message being delivered carries, and
// attaching one to it (null detaches).
QZ_SLOT(hzcore24_getrecord, hzcore, 24, SInt32(void** record))
QZ_SLOT(hzcore25_setrecord, hzcore, 25, SInt32(void* record))
// Whether the keyboard focus may leave item `item` (-1: the dialog's
// current item) for reason `reason`: the host clears *flag when it refuses.
QZ_SLOT(hzcore41_mayleave, hzcore, 41, SInt32(SInt32 item, SInt32 reason, SInt32* flag))
// The current item of *dialog (-1 for none).
QZ_SLOT(hzcore42_currentitem, hzcore, 42, SInt32(SInt32* dialog, SInt32* item))
// The window of the message being delivered (the created message's).
QZ_SLOT(hzdev12_window, hzdev, 12, SInt32(QZWindowRef* window))
// Whether the mouse-down being handled is the module's (1) or the host's
// window frame's (0).
QZ_SLOT(hzdev53_mousedown, hzdev, 53, SInt32(UInt8* flag))

// ---- questions about windows, tool tips, range checks, callbacks ---------------
// 1 when the host's dialog manager keeps the keyboard focus of the window.
QZ_SLOT(info1_focuswindow, info, 1, SInt32(QZWindowRef window))
// 1 for a window of the host's own (a document window or a module window).
QZ_SLOT(info2_hostwindow, info, 2, SInt32(QZWindowRef window))
// The host's tool-tip preference: 0 turns tool tips off.
QZ_SLOT(prefs172_tooltips, prefs, 172, SInt32(UInt8* on))
// Prepares a range check; slot 6 answers 1 when the 16.16 value lies outside
// [minimum, maximum] (both 0: no range) and then shows the host's range
// alert for the unit code.
QZ_SLOT(error2_preparecheck, error, 2, SInt32())
QZ_SLOT(error6_rangecheck, error, 6,
        SInt32(Fixed value, Fixed minimum, Fixed maximum, SInt16 units, SInt32 zero, SInt32 error, SInt32 zero2))
// Whether the module has a callback installed for `opcode`: *installed 1
// and 0, or *installed 0 and kQZNoCallbackInstalled.
QZ_SLOT(orvell8_hascallback, orvell, 8, SInt32(SInt32 opcode, SInt16* installed))

}  // namespace qzslot
