// The module's two exported entry points and the dispatch of host callbacks
// onto the main object.
//
// QZActivateCallback is called once, when the host loads the module: it finds
// the module's resource file, makes the main object and announces the module
// to the host, installing qzmain as the entry of every later callback.
// qzmain drops print callbacks while print jobs are nested and hands every
// other record to QZCBSwitch, which makes the module's resource file current
// for the call, turns the opcode into a call of a handler of the main object
// and makes sure that no exception ever returns to the host.
#pragma once

#include "hostapi/QZRecords.h"
#include "hostapi/QZTypes.h"

class qzObj;

// The one main object; null before loading and after shut-down.
extern qzObj* qzobj;
// The resource file that was current in the host when the module was loaded
// (kept with the session, which finds the module's files from it).
extern SInt16 initialqzresfnum;
// The module's own resource file, current during every entry of the host
// interface.
extern SInt16 myqzresfnum;
// Whether the front document was a web document at the last menu update.
extern bool gIsWebDoc;

// The host's menus, handed to the module with the menus callback (6).
extern QZMenuRef gutilitiesmenu;
extern QZMenuRef gtextfacemenu;
extern QZMenuRef gviewmenu;
extern QZMenuRef gpagemenu;
extern QZMenuRef gtextstylemenu;
extern QZMenuRef gcolormenu;
extern QZMenuRef gshademenu;
extern QZMenuRef gtypesizemenu;
extern QZMenuRef gitemmenu;
extern QZMenuRef gpicturestylemenu;
extern QZMenuRef glinestylemenu;
extern QZMenuRef gnewmenu;
extern QZMenuRef geditmenu;
extern QZMenuRef gfilemenu;
extern QZMenuRef gwindowmenu;
extern QZMenuRef gexportmenu;

// Makes the module's main object (the module core defines it).  Exceptions of
// the main object's constructor leave it; the loading entry catches them.
qzObj* initqzObj();

extern "C" {
// 0 when the module is loaded and accepted by the host, kQZFailure otherwise.
__attribute__((visibility("default"))) SInt32 QZActivateCallback(QZActivateRec* rec);
// Every later callback: the answer of QZCBSwitch, or 0 for a dropped print
// callback.
__attribute__((visibility("default"))) SInt32 qzmain(qzvoidrec* rec);
}

// The dispatch by callback opcode; never lets an exception out.
SInt32 QZCBSwitch(qzvoidrec* rec);
