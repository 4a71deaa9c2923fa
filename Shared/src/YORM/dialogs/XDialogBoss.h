// Dialog bosses whose windows belong to the host's dialog manager.  The host
// interface makes the boss when the host sets a window up, hands it the
// host's window and passes the manager's messages on: activation, key focus,
// loss of focus, closing and the periodic document-state check.  On that
// check the boss compares what it last saw of the host (front document,
// selection, tool mode, spread, master page mode, items on the spread, the
// selected picture box's content and attributes, the box's geometry) with
// the host as it is now and tells its subscribed item container of the first
// change with message 8030.  A user's close goes through the host's dialog
// manager, which then sends its closing message back.
//
// The toolkit knows nothing of the host interface: what it needs of the host
// it asks of an IHostBoundServices that the host interface installs.
#pragma once

#include <list>
#include <string>

#include "dialogs/CDialogBoss.h"
#include "toolbox/MacTypes.h"

class CDialogRef;
class XDialogBoss;

// The kinds of host change an item container can subscribe to.
enum TNotification : SInt32 {
  kNoNotification = 0,
  kDocumentNotification = 1,
  kCurdocNotification = 2,
  kCurboxNotification = 3,
  kDocValueNotification = 4,
  kToolModeNotification = 5,
  kMasterPageNotification = 6,
  kSpreadNotification = 7,
  kItemsOnSpreadNotification = 8,
  kPictureContentNotification = 9,
  kPictureAttributesNotification = 10,
  kBoxGeometryNotification = 11,
};

// The message a host-bound boss sends its container when the host changed.
enum : SInt32 {
  kHostChangedMessage = 8030,
  kMayFocusLeaveMessage = 9030,
  kFocusLostMessage = 9032,
};

// The record that travels with message 8030: 12 bytes, zero-filled before
// each kind is evaluated.  Bytes 0-3 the kind (0: no change).  Kinds 2, 5,
// 7, 8: bytes 4-5 the new and 6-7 the old value (16-bit).  Kind 3: bytes
// 4-7 the new and 8-11 the old box id.  Kind 4: byte 4 is 1 when the value
// went up from 1, 0 when it changed to 1 or less.
struct TNotificationRec {
  SInt32 kind;
  UInt8 data[8];

  SInt16 GetNewShort() const;
  SInt16 GetOldShort() const;
  SInt32 GetNewLong() const;
  SInt32 GetOldLong() const;
  UInt8 GetFlag() const { return data[0]; }
};
static_assert(sizeof(TNotificationRec) == 12, "the notification record is 12 bytes");

// The selected box's geometry as the host gives it: its shape kind, the
// shape value, its bounds (four 16.16 values) and the checksum of its shape
// outline (0 when it has none).
struct SHostBoxGeometry {
  UInt8 type = 255;
  SInt32 shapeValue = 0;
  SInt32 bounds[4] = {0, 0, 0, 0};
  UInt32 shapeChecksum = 0;
};

// Size of the snapshot of a picture box's attributes.
constexpr SInt32 kPictureSnapshotSize = 84;

// What host-bound bosses ask of the host.  The neutral answers apply until
// the host interface installs its own: no document, no selection, nothing
// installed, nothing opened or closed.
class IHostBoundServices {
public:
  virtual ~IHostBoundServices();

  // The front document's id, negative for none.
  virtual SInt16 GetFrontDocument();
  // The selected box, 0 for none.
  virtual SInt32 GetSelectedBox();
  virtual bool IsMultipleSelection(SInt32 box);
  virtual bool IsGroup(SInt32 box);
  // A new handle of the 32-bit ids of the boxes in a group (the caller
  // disposes of it), or null.
  virtual Handle GetBoxesInGroup(SInt32 box);
  // The document group's state value.
  virtual SInt32 GetDocumentValue();
  virtual bool HasDocumentWindow();
  virtual SInt16 GetToolMode();
  virtual bool InMasterPageMode();
  // The spread of a box (0: the front view's spread).
  virtual SInt16 GetSpread(SInt32 box);
  virtual SInt16 GetItemsOnSpread(SInt16 spread);
  virtual bool CanHoldPicture(SInt32 box);
  virtual bool IsEmptyPictureBox(SInt32 box);
  virtual bool IsOwnImage(SInt32 box);
  // Fills the snapshot of a picture box's attributes (kPictureSnapshotSize
  // bytes); false when the box's record cannot be read.
  virtual bool GetPictureSnapshot(SInt32 box, UInt8* snapshot);
  // The box's geometry; false when the box's record cannot be read.
  virtual bool GetBoxGeometry(SInt32 box, SHostBoxGeometry& geometry);
  // The host's comparison of two fixed rectangles: true when equal.
  virtual bool EqualFixedRects(const SInt32 a[4], const SInt32 b[4]);

  // Whether the host already calls the module at idle time, and switching
  // that callback on and off.
  virtual bool IsIdleCallbackInstalled();
  virtual void InstallIdleCallback();
  virtual void RemoveIdleCallback();

  // Opens the child dialog of `parent` through the host's commands.
  virtual void OpenChildDialog(XDialogBoss* parent, UInt32 bossClassID, UInt32 dialogRefClassID);
  // Asks the host's dialog manager to close the boss's window.
  virtual void CloseHostWindow(XDialogBoss* boss);
  // The boss is about to be deleted: nothing of the host may keep it.
  virtual void BossDeleted(XDialogBoss* boss);

  // A palette's tab of class `classID` joined it, left it or became its
  // current tab.
  virtual void TabJoined(XDialogBoss* palette, SInt32 classID);
  virtual void TabLeft(XDialogBoss* palette, SInt32 classID);
  virtual void TabBecameCurrent(XDialogBoss* palette, SInt32 classID);
  // A tab torn off onto the desktop, whose state is saved: true when the
  // host opens it as a palette of its own.
  virtual bool HandOverTornOffTab(SInt32 classID);
  // The saved-state name of a palette; empty for the toolkit's own name.
  virtual std::string GetPaletteStreamName(const XDialogBoss* palette);
  // A palette saved its state: the tab lists of the palettes are saved too.
  virtual void PaletteSaved();
};

// The installed services, never null.
IHostBoundServices& HostBoundServices();
// Installs services (not owned); null puts the neutral ones back.
void SetHostBoundServices(IHostBoundServices* services);

class XDialogBoss : public virtual CDialogBoss {
public:
  // One subscription: a kind and the container that asked for it.
  struct TNotificationList {
    TNotification mNotification;
    const CDialogRef* mDialogRef;
    bool operator==(const TNotificationList& other) const {
      return mNotification == other.mNotification && mDialogRef == other.mDialogRef;
    }
  };

  XDialogBoss(UInt32 dialogRefClassID, const std::string& title);
  explicit XDialogBoss(LStream* stream);
  ~XDialogBoss() override;

  void Init() override;
  void Init(LStream& stream) override;
  void Destroy() override;
  bool IsHostBound() const override { return true; }
  bool KeySwitchOut() override { return keyswitchout(); }
  CDialogBoss* OpenChildDialogBoss(UInt32 bossClassID, UInt32 dialogRefClassID) override;

  // The host's periodic check: sends at most one message 8030.
  virtual void chgdocstat();
  // Asks the current container whether the key focus may leave.
  virtual bool keyswitchout();
  // Tells the current container that the focus is gone; answers true.
  virtual bool lostfocus();

  // The container that receives notifications and focus questions: the
  // boss's own, or a tabbed boss's current tab.
  virtual CDialogRef* GetCurrentDialogRef() const { return GetDialogRef(); }

  // The tab part of a floating tabbed palette: its tabs by index from 0,
  // the current tab, and selecting a tab.  A boss without tabs has none.
  virtual SInt32 GetTabCount() const { return 0; }
  virtual SInt32 GetTabClassID(SInt32 index) const {
    (void)index;
    return 0;
  }
  virtual SInt32 GetCurrentTabClassID() const { return 0; }
  virtual void ChangeTabByClassID(SInt32 classID) { (void)classID; }
  // The container of the tab of class `classID`, null when there is none.
  virtual CDialogRef* GetTabDialogRef(SInt32 classID) const {
    (void)classID;
    return nullptr;
  }
  // Whether the boss is a floating tabbed palette.
  bool IsPalette() const { return IsTabbed() && dynamic_cast<const CFloatingDialog*>(this) != nullptr; }

  void RequestNotification(const CDialogRef* container, TNotification kind);
  void RemoveNotification(const CDialogRef* container, TNotification kind);
  const std::list<TNotificationList>& GetNotificationList() const { return mNotificationList; }

  // Switches the host's idle callback on or off for the host-bound bosses.
  static void ActivateIdleEvents(bool on);
  // The number of host-bound bosses alive.
  static SInt32 GetReferenceCount() { return mReferenceCount; }

protected:
  void InitXDialogBoss();
  // Evaluates one kind into `rec` and updates the stored state.
  void CheckNotification(TNotification kind, TNotificationRec& rec);
  SInt32 GroupChecksum(SInt32 box);

  SInt16 mToolMode = -1;
  SInt16 mCurrentDoc = -1;
  SInt16 mCurrentSpread = 0;
  SInt16 mItemsOnSpread = 0;
  SInt16 mDocValue = 0;
  SInt16 mBoxSpread = 0;
  SInt32 mCurrentBox = -1;
  Handle mPictureSnapshot = nullptr;
  UInt32 mGroupChecksum = 0;
  SInt32 mHasPicture = 0;
  SInt32 mIsOwnImage = 0;
  UInt32 mSnapshotChecksum = 0;
  bool mMasterPageMode = false;
  bool mMultipleSelection = false;
  UInt8 mBoxType = 254;
  SInt32 mBoxBounds[4] = {0, 0, 0, 0};
  UInt32 mShapeChecksum = 0;
  SInt32 mBoxShapeValue = 0;
  std::list<TNotificationList> mNotificationList;

  static inline SInt32 mReferenceCount = 0;
  static inline bool mRemoveQZIdle = false;
};

// A modal dialog bound to the host's dialog manager.
class XModalDialogBoss : public XDialogBoss, public CModalDialog {
public:
  static constexpr UInt32 kClassID = 'xbs1';
  static constexpr SInt32 kDialogID = 29800;

  XModalDialogBoss(UInt32 dialogRefClassID, const std::string& title);
  explicit XModalDialogBoss(LStream* stream);

  UInt32 GetClassID() const override { return kClassID; }
  SInt32 GetDialogID() const override { return kDialogID; }
};

// Stores a host-bound boss class: in the class registry as a dialog boss
// (`boss` hands the new object out as a CDialogBoss, as every boss is made
// there), and among the host-bound bosses, whose factory hands it out as an
// XDialogBoss (the boss base is a virtual base: the addresses differ).
void RegisterXDialogBossClass(UInt32 classID, void* (*boss)(LStream*), XDialogBoss* (*hostBound)(LStream*));
// The host-bound boss made by the class registered under `classID` from
// the stream; null when no host-bound class is registered under the id.
XDialogBoss* CreateXDialogBoss(UInt32 classID, LStream* stream);
// Whether the class registered under `classID` makes host-bound bosses.
bool IsXDialogBossClass(UInt32 classID);

template <class T>
class TXDialogBossRegistrar {
public:
  TXDialogBossRegistrar() = delete;
  static void Register() { RegisterXDialogBossClass(T::kClassID, &CreateBoss, &CreateHostBound); }
  static void* CreateBoss(LStream* stream) { return static_cast<CDialogBoss*>(new T(stream)); }
  static XDialogBoss* CreateHostBound(LStream* stream) { return new T(stream); }
};

namespace yorm {

// CRC-32 (the reflected polynomial 0xEDB88320) of `length` bytes, continued
// from `previous`.
UInt32 CRCCheckSum(const char* data, SInt32 length, UInt32 previous);
// 0 for a null handle; otherwise the CRC-32 of the handle's bytes continued
// from 1 (so an empty handle gives 1).
UInt32 CalcCheckSum(char** handle);

}  // namespace yorm
