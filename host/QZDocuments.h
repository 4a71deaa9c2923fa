// The module's questions about the host's documents and their views: which
// document and which box are current, which window shows the current
// document, where a document's file is, how the view is scaled and
// scrolled, whether master pages are shown, where the rulers put the origin.
// A missing document is never an error but a neutral answer (0, -1, false or
// an empty value), and host result codes become booleans or pass through the
// host's result filter.
#pragma once

#include <string>

#include "hostapi/QZRecords.h"
#include "hostapi/QZTypes.h"
#include "toolbox/MacTypes.h"

class CFileSpec;

// A scroll position as the host keeps it: a 16-bit part, then a 32-bit part.
struct xpscrlpnt {
  SInt16 h;
  SInt32 v;
};

namespace qzutil {

// ---- current document, box and window ---------------------------------------
// The current document id, -1 for none.
SInt16 mygetcurdoc();
// The current document id, except that -1 is answered as 0 while a document
// window exists.  Makes nothing current.
SInt16 mysetcurdoc();
// The window of the current document, null when there is none.
QZWindowRef GetCurrentDocumentWindowPtr();
QZWindowRef GetDocWindowRef();
// Writes the current box into *box (0 for none) and answers 0; answers -1
// when box is null or no document window is open (*box is then 0).
SInt32 yorm_qzget_curbox(SInt32* box);
// Makes the document of the front document window the host's current
// document.
void SelectCurrentDocument();
// The open document whose file is spec, -1 for none.  The current document
// stays current.
SInt16 GetDocumentID(const CFileSpec& spec);
// The open document shown in window, -1 for none.
SInt16 GetDocFromWindow(QZWindowRef window);

// ---- document file and properties ---------------------------------------------
// The current document's file; false (and an empty spec) for a document
// that was never saved.
bool getdocumentspec(CFileSpec& spec);
// A file's modification date (seconds), 0 when the host wrote none.
UInt32 getmoddate(const CFileSpec& spec);
// Sets a file's modification date; true on success.
bool setmoddate(const CFileSpec& spec, SInt32 date);
// The host's preferences folder.
bool GetZelvoPreferencesFolderSpec(CFileSpec& spec);
// Whether the current document is a web document (asked of the host's web
// module, found at set-up); false without a current document or web module.
bool IsWebDoc();
// Whether the current document is a print document.
bool IsPrintDoc();
// "ZelvoPagora_" and the host's version ("6.5", "6.52"); empty when the
// host gives no version.
void GetZVGPostScriptDictName(std::string& name);

// ---- view and display ------------------------------------------------------------
SInt32 yorm_qzget_docscale(Fixed* scale);
SInt32 yorm_qzset_docscale(Fixed scale);
// The scroll position of the current document (0 and nothing written
// without one), and the largest scroll position.
SInt32 qzget_scrlxyval(SInt16* h, SInt32* v);
SInt32 qzget_scrlxymax(SInt16* h, SInt32* v);
// Fills the largest and the current scroll position; shift (when given)
// becomes the smallest n for which the largest 32-bit part shifted right by
// n is at most 0x7FFF; spread (when given) the current spread.
void getcurrentdocscroll(xpscrlpnt* value, xpscrlpnt* max, SInt16* spread, SInt16* shift);
// The largest view scale, 8.0.
Fixed qzget_viewmax();
bool inmasterpagemode();
SInt32 SetWindowWithKeyboardFocus(QZWindowRef window);
QZWindowRef GetWindowWithKeyboardFocus();
void DisableDocumentDrawing();
void EnableDocumentDrawing(bool enable);
// The ruler origin of the current document (16.16).
void getrulerorigin(SInt32& h, SInt32& v);
// Makes a spread point ruler-relative.
void addorigin2point(fixedpoint* p);
// Whether the window shows rulers.
bool isRulerActive(QZWindowRef window);
// The window's port bounds less the scroll bars (15 pixels at the bottom and
// right) and, when the rulers are shown, the rulers (15 at the top and left);
// answers whether the rulers are shown.
bool shrinkdocport(QZWindowRef window, Rect* r);
// Invalidates the box's screen region in window, clipped to the document
// area of the current document's window.
void invalboxonscreen(QZWindowRef window, SInt32 box);
// Converts a mouse position (global; null: where the mouse is) into a
// ruler-relative document position; answers its spread, or 0 when it lies
// outside the document area or past the spreads.
SInt16 mousept2docpt(Point* pt, fixedpoint* docpt, pagenumdata* page, bool spreadToPage);

}  // namespace qzutil
