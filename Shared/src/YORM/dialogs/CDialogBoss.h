// The owner of one window of the toolkit: makes the window from the
// module's resources, installs the window's Carbon handler, registers with
// the event router under its window, makes its item container through the
// class registry, and does what the router and the handler ask of the
// window: drawing, activation, dragging, sizing in steps, zooming, placing
// the window on first show, closing and saving its state.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "dialogs/CDialogPrefs.h"
#include "dialogs/CTrackerRef.h"
#include "foundation/CRect.h"
#include "foundation/CRegion.h"
#include "foundation/LDataStream.h"
#include "toolbox/CarbonEvents.h"

class CDialogRef;
struct OpaqueWindowPtr;

// Marker of bosses with an application-modal window.
class CModalDialog {
public:
  CModalDialog() = default;
  virtual ~CModalDialog() = default;
};

// Marker of bosses whose window is a floating palette.
class CFloatingDialog {
public:
  CFloatingDialog() = default;
  virtual ~CFloatingDialog() = default;
};

class CDialogBoss {
public:
  CDialogBoss(UInt32 dialogRefClassID, const std::string& title);
  // Reads the container's class id (4 bytes) and the title.
  explicit CDialogBoss(LStream* stream);
  virtual ~CDialogBoss();

  CDialogBoss(const CDialogBoss&) = delete;
  CDialogBoss& operator=(const CDialogBoss&) = delete;

  virtual UInt32 GetClassID() const = 0;
  virtual SInt32 GetDialogID() const = 0;
  virtual std::string GetBossStreamResourceName(const CDialogBoss* boss);
  virtual void Init();
  virtual void Init(LStream& stream);
  virtual bool Verify();
  virtual void Save(LStream& stream);
  virtual void SaveCurrentWindowPosition();
  virtual void Destroy();
  virtual void Show();
  virtual void Hide();
  virtual void Draw();
  virtual void Zoom();
  virtual void Size(SInt32 w, SInt32 h);
  virtual void SizeItems(SInt32 w, SInt32 h);
  virtual void Move(SInt32 left, SInt32 top);
  virtual void Activate();
  virtual void DeActivate();
  virtual void SwitchIn();
  virtual void SwitchOut();
  virtual void Invalidate();
  virtual void Invalidate(const CRect& r);
  virtual void Drag(CTrackerRef& tracker);
  virtual bool Track(CTrackerRef& tracker);
  virtual bool AdjustCursor(CTrackerRef& tracker);
  virtual SInt32 GetMinWidth() const;
  virtual SInt32 GetMaxWidth() const;
  virtual SInt32 GetMinHeight() const;
  virtual SInt32 GetMaxHeight() const;
  virtual void GetCustomSize(CRect& r) const;
  virtual void SetCustomSize(CRect& r);
  virtual void GetContentBoundsRect(CRect& r) const;
  virtual void GetStructureBoundsRect(CRect& r) const;
  virtual const std::string& GetTitle() const { return mTitle; }
  virtual void SetTitle(const std::string& title);
  virtual CDialogBoss* OpenChildDialogBoss(UInt32 bossClassID, UInt32 dialogRefClassID);
  virtual void SetZoomedState(bool zoomed) { mPrefs.mZoomed = zoomed; }
  virtual void SetDefaultPosition(SInt32 left, SInt32 top);
  virtual void IncrementDimensions(SInt32& w, SInt32& h);
  virtual void PositionWindow();
  // Whether the boss is a tabbed boss, and whether the host's dialog
  // manager owns its window; the kinds that are answer true.
  virtual bool IsTabbed() const { return false; }
  virtual bool IsHostBound() const { return false; }
  // Asked before the host's keyboard focus leaves the boss's window for a
  // click elsewhere; false refuses the click.
  virtual bool KeySwitchOut() { return true; }

  // The process-unique id of this boss: what the close request carries.
  UInt32 GetBossID() const { return mBossID; }
  UInt32 GetDialogRefClassID() const { return mDialogRefClassID; }
  OpaqueWindowPtr* GetWindowRef() const { return mWindow; }
  void SetWindowRef(OpaqueWindowPtr* window) { mWindow = window; }
  CDialogRef* GetDialogRef() const { return mDialogRef; }
  void SetDialogRef(CDialogRef* dialog) { mDialogRef = dialog; }
  CDialogBoss* GetParentDialogBoss() const { return mParentDialogBoss; }
  void SetParentDialogBoss(CDialogBoss* parent) { mParentDialogBoss = parent; }
  CRegion* GetUpdateRegion() const { return mUpdateRegion; }
  void SetUpdateRegion(CRegion* rgn) { mUpdateRegion = rgn; }
  bool IsZoomed() const { return mPrefs.mZoomed; }
  const CDialogBossPrefs& GetPrefs() const { return mPrefs; }
  bool IsCloseRequested() const { return mCloseRequested; }
  void SetCloseRequested(bool requested) { mCloseRequested = requested; }
  bool OwnsWindow() const { return mOwnsWindow; }

  // The record id of a stream name in the preference database's 'DBOS'
  // records: the id the name has, or the smallest free id from 20000.
  SInt32 GetBossStreamResourceID(const std::string& name) const;
  // Forgets the name-to-id table (it is filled again from the records on
  // next use); for a preference database that was replaced.
  static void ResetResourceHashMap();

  static OSStatus CarbonEventWindowHandler(EventHandlerCallRef callRef, EventRef event,
                                           void* boss);

protected:
  // The module's localised template (type, id), loaded; null when there is
  // none.  The caller releases it.
  virtual Handle LoadTemplate(UInt32 type, SInt32 id) const;
  void InitCDialogBoss(UInt32 dialogRefClassID, const std::string& title);

  bool mCloseRequested = false;
  bool mOwnsWindow = true;
  std::string mTitle;
  CDialogBossPrefs mPrefs;
  OpaqueWindowPtr* mWindow = nullptr;
  CDialogRef* mDialogRef = nullptr;
  CRegion* mUpdateRegion = nullptr;
  CDialogBoss* mParentDialogBoss = nullptr;
  UInt32 mDialogRefClassID = 0;
  bool mPositionOnShow = true;
  EventHandlerUPP mWindowHandlerUPP = nullptr;
  EventHandlerRef mWindowHandlerRef = nullptr;
  UInt32 mBossID = 0;

  static std::map<std::string, SInt32> mResourceHashMap;
};

// The boss registered for a window, or null.
CDialogBoss* GetDialogBossFromWindow(OpaqueWindowPtr* const& window);

// The boss streams: 'DBOS' records of the preference database.
enum : UInt32 { kBossStreamType = 'DBOS' };
enum : SInt32 { kFirstBossStreamID = 20000, kLastBossStreamID = 32766 };
void SaveBossStream(CDialogBoss* boss);
// The saved state after the name, marker 0, owned by the caller; null when
// there is none or the record cannot be read.
LDataStream* RestoreBossStream(CDialogBoss* boss);
void DeleteBossStream(CDialogBoss* boss);
