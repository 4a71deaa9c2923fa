// Scope guards for QuickDraw state and the current resource file: each
// saves one piece of state when it is made and puts it back when it goes,
// also when an exception leaves the scope.  Guards of the same kind nest: the outermost one's
// saved state is what is left in force at the end.
//
// A port can go away inside a guard's scope (an event closes the dialog
// whose window port was current).  Such a port is never made current or
// drawn into again: the port and graphics-world guards then make the Window
// Manager's port current, and the clip, pen, font and colour guards of that
// port restore nothing.
//
// The port text settings record (PortFInfo) and its two calls are the
// dialog toolkit's; the font guard is their only user here.
#pragma once

#include "foundation/CRegion.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/QDText.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/Resources.h"

struct OpaqueWindowPtr;

// The text settings of a port, in this order.
struct PortFInfo {
  SInt16 txFont;
  Style txFace;
  SInt16 txMode;
  SInt16 txSize;
  Fixed spExtra;
  SInt16 chExtra;
};

// Fills the record from the current port: font, face, mode, size, space
// extra and character extra.
void GetPortFInfo(PortFInfo* info);
// Sets the current port's text font, face, mode and size from the record;
// the space and character extra are left as they are.
void SetPortFInfo(PortFInfo* info);

// The window's update region, in the window port's local coordinates, in a
// new region (empty when there is no window or no region could be made).
CRegion GetWindowUpdateRegion(OpaqueWindowPtr* window);
// Makes `rgn` (local coordinates) the window's update region: validates the
// whole content, then invalidates `rgn`.  Does nothing without a window.
void SetWindowUpdateRegion(OpaqueWindowPtr* window, const CRegion& rgn);

// The current port.
class CSavePort {
public:
  CSavePort();
  // Saves the current port, then makes the window's port current.
  explicit CSavePort(OpaqueWindowPtr* window);
  // Saves the current port, then makes `port` current.
  explicit CSavePort(OpaqueGrafPtr* port);
  ~CSavePort();

  CSavePort(const CSavePort&) = delete;
  CSavePort& operator=(const CSavePort&) = delete;

private:
  GrafPtr mSavedPort;
};

// The current port's clip region, kept in a region made on construction.
class CSaveClip {
public:
  CSaveClip();
  // Saves, then clips to the rectangle.
  explicit CSaveClip(const Rect& r);
  // Saves, then clips to `rgn` when it is not null.
  explicit CSaveClip(OpaqueRgnHandle* rgn);
  // Sets the saved region as clip, then disposes of it.
  ~CSaveClip();

  // The saved clip region.
  operator OpaqueRgnHandle*() const { return mSavedClip; }

  CSaveClip(const CSaveClip&) = delete;
  CSaveClip& operator=(const CSaveClip&) = delete;

private:
  void Save();

  GrafPtr mPort;  // the port current when the guard was made
  RgnHandle mSavedClip;
};

// The current resource file.
class CSaveResFile {
public:
  CSaveResFile();
  // Saves, then makes `refNum` current.
  explicit CSaveResFile(short refNum);
  ~CSaveResFile();

  // Makes another resource file current; the guard still restores the one
  // saved when it was made.
  void Use(short refNum) const;

  CSaveResFile(const CSaveResFile&) = delete;
  CSaveResFile& operator=(const CSaveResFile&) = delete;

private:
  short mSavedResFile;
};

// The current port's pen: location, size, mode and pattern.
class CSavePen {
public:
  CSavePen();
  ~CSavePen();

  CSavePen(const CSavePen&) = delete;
  CSavePen& operator=(const CSavePen&) = delete;

private:
  GrafPtr mPort;  // the port current when the guard was made
  PenState mSavedPen;
};

// The current port's text settings.  Only font, face, mode and size are
// restored: a space or character extra set inside the scope stays.
class CSaveFont {
public:
  CSaveFont();
  ~CSaveFont();

  CSaveFont(const CSaveFont&) = delete;
  CSaveFont& operator=(const CSaveFont&) = delete;

private:
  GrafPtr mPort;  // the port current when the guard was made
  PortFInfo mSavedFont;
};

// The current port's foreground and background colours.
class CSaveColor {
public:
  CSaveColor();
  ~CSaveColor();

  CSaveColor(const CSaveColor&) = delete;
  CSaveColor& operator=(const CSaveColor&) = delete;

private:
  GrafPtr mPort;  // the port current when the guard was made
  RGBColor mSavedFore;
  RGBColor mSavedBack;
};

// The current graphics world: port and device.
class CSaveGWorld {
public:
  CSaveGWorld();
  ~CSaveGWorld();

  CSaveGWorld(const CSaveGWorld&) = delete;
  CSaveGWorld& operator=(const CSaveGWorld&) = delete;

private:
  CGrafPtr mSavedWorld;
  GDHandle mSavedDevice;
};

// A window's update region: what the scope validates or invalidates is
// undone when it ends.
class CSaveUpdateRgn {
public:
  explicit CSaveUpdateRgn(OpaqueWindowPtr* window);
  ~CSaveUpdateRgn();

  CSaveUpdateRgn(const CSaveUpdateRgn&) = delete;
  CSaveUpdateRgn& operator=(const CSaveUpdateRgn&) = delete;

private:
  OpaqueWindowPtr* mWindow;
  CRegion mSavedRgn;
};
