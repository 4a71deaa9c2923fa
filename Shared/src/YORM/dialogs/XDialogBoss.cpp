/*
 * Binds dialog bosses to a host that owns their windows, reaching the host through one replaceable
 * services object whose base class supplies neutral answers. The host's periodic check walks the
 * subscriptions of the current container, and each evaluated kind compares host state with values
 * stored in the boss, updates them and may fill a small record. The first filled record of a check
 * is the one sent. Idle events are switched by a count shared by all live bosses, and closing goes
 * out to the host before the boss is taken down. CRC checksums stand in for full copies of group
 * contents and picture attributes.
 */
#include "dialogs/XDialogBoss.h"

#include <array>
#include <cstring>
#include <map>

#include "dialogs/CDialogRef.h"
#include "dialogs/URegistrar.h"
#include "foundation/DrawingGuards.h"
#include "foundation/LHandleStream.h"
#include "toolbox/Memory.h"

// ---------------------------------------------------------------------------
// The neutral host

namespace {

IHostBoundServices sNeutralServices;
// A plain pointer with a constant start value, so HostBoundServices() has an object to answer with
// before anything is installed.
IHostBoundServices* sServices = &sNeutralServices;

// The map is a function-local static, built on first use, so classes can register during static
// initialisation whatever the order of the source files.
std::map<UInt32, XDialogBoss* (*)(LStream*)>& HostBoundClasses() {
  static std::map<UInt32, XDialogBoss* (*)(LStream*)> sClasses;
  return sClasses;
}

}  // namespace

IHostBoundServices::~IHostBoundServices() = default;
// Negative means no document; 0 counts as a valid id, since CheckNotification tests for >= 0.
SInt16 IHostBoundServices::GetFrontDocument() { return -1; }
SInt32 IHostBoundServices::GetSelectedBox() { return 0; }
bool IHostBoundServices::IsMultipleSelection(SInt32) { return false; }
bool IHostBoundServices::IsGroup(SInt32) { return false; }
Handle IHostBoundServices::GetBoxesInGroup(SInt32) { return nullptr; }
SInt32 IHostBoundServices::GetDocumentValue() { return 0; }
bool IHostBoundServices::HasDocumentWindow() { return false; }
SInt16 IHostBoundServices::GetToolMode() { return 0; }
bool IHostBoundServices::InMasterPageMode() { return false; }
SInt16 IHostBoundServices::GetSpread(SInt32) { return 0; }
SInt16 IHostBoundServices::GetItemsOnSpread(SInt16) { return 0; }
bool IHostBoundServices::CanHoldPicture(SInt32) { return false; }
bool IHostBoundServices::IsEmptyPictureBox(SInt32) { return true; }
bool IHostBoundServices::IsOwnImage(SInt32) { return false; }
bool IHostBoundServices::GetPictureSnapshot(SInt32, UInt8*) { return false; }
bool IHostBoundServices::GetBoxGeometry(SInt32, SHostBoxGeometry&) { return false; }
// Exact comparison, without tolerance; a host may override it with a looser one.
bool IHostBoundServices::EqualFixedRects(const SInt32 a[4], const SInt32 b[4]) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}
// Answering true makes ActivateIdleEvents leave the callback alone, so with the neutral host
// nothing is installed and nothing is later removed.
bool IHostBoundServices::IsIdleCallbackInstalled() { return true; }
void IHostBoundServices::InstallIdleCallback() {}
void IHostBoundServices::RemoveIdleCallback() {}
void IHostBoundServices::OpenChildDialog(XDialogBoss*, UInt32, UInt32) {}
// Doing nothing leaves the close request pending, which XDialogBoss::Destroy detects and then
// finishes by itself.
void IHostBoundServices::CloseHostWindow(XDialogBoss*) {}
void IHostBoundServices::BossDeleted(XDialogBoss*) {}
void IHostBoundServices::TabJoined(XDialogBoss*, SInt32) {}
void IHostBoundServices::TabLeft(XDialogBoss*, SInt32) {}
void IHostBoundServices::TabBecameCurrent(XDialogBoss*, SInt32) {}
bool IHostBoundServices::HandOverTornOffTab(SInt32) { return false; }
std::string IHostBoundServices::GetPaletteStreamName(const XDialogBoss*) { return std::string(); }
void IHostBoundServices::PaletteSaved() {}

IHostBoundServices& HostBoundServices() { return *sServices; }
// The pointer is kept, not the object: services must stay alive until others, or null, are
// installed. Bosses deleted later still call BossDeleted through whatever is installed then.
void SetHostBoundServices(IHostBoundServices* services) {
  sServices = services != nullptr ? services : &sNeutralServices;
}

void RegisterXDialogBossClass(UInt32 classID, void* (*boss)(LStream*), XDialogBoss* (*hostBound)(LStream*)) {
  // A second registration under the same id replaces the earlier host-bound factory.
  HostBoundClasses()[classID] = hostBound;
  URegistrar::RegisterClass(classID, boss);
}

XDialogBoss* CreateXDialogBoss(UInt32 classID, LStream* stream) {
  const auto& classes = HostBoundClasses();
  const auto it = classes.find(classID);
  // Looking up with find rather than the index operator keeps unknown ids from being added to the
  // map. A class stored with a null factory is treated as not registered.
  if (it == classes.end() || it->second == nullptr) return nullptr;
  return it->second(stream);
}

bool IsXDialogBossClass(UInt32 classID) {
  const auto& classes = HostBoundClasses();
  const auto it = classes.find(classID);
  return it != classes.end() && it->second != nullptr;
}

// ---------------------------------------------------------------------------
// The notification record (native order: it never leaves the process)

namespace {

// Bytes 0-1 of data take the new value and 2-3 the old, so the record must be read with the short
// getters. PutShorts(rec, 7, 3, 2) gives GetNewShort() 3 and GetOldShort() 2.
void PutShorts(TNotificationRec& rec, SInt32 kind, SInt16 now, SInt16 old) {
  rec.kind = kind;
  std::memcpy(rec.data, &now, 2);
  std::memcpy(rec.data + 2, &old, 2);
}

// Here each value takes four bytes, new first, so only the long getters read it correctly. The
// kind tells the receiver which pair to use.
void PutLongs(TNotificationRec& rec, SInt32 kind, SInt32 now, SInt32 old) {
  rec.kind = kind;
  std::memcpy(rec.data, &now, 4);
  std::memcpy(rec.data + 4, &old, 4);
}

}  // namespace

SInt16 TNotificationRec::GetNewShort() const {
  SInt16 v;
  std::memcpy(&v, data, 2);
  return v;
}
SInt16 TNotificationRec::GetOldShort() const {
  SInt16 v;
  std::memcpy(&v, data + 2, 2);
  return v;
}
SInt32 TNotificationRec::GetNewLong() const {
  SInt32 v;
  std::memcpy(&v, data, 4);
  return v;
}
SInt32 TNotificationRec::GetOldLong() const {
  SInt32 v;
  std::memcpy(&v, data + 4, 4);
  return v;
}

// ---------------------------------------------------------------------------
// Life

XDialogBoss::XDialogBoss(UInt32 dialogRefClassID, const std::string& title)
    : CDialogBoss(dialogRefClassID, title) {
  InitXDialogBoss();
}

XDialogBoss::XDialogBoss(LStream* stream) : CDialogBoss(stream) { InitXDialogBoss(); }

void XDialogBoss::InitXDialogBoss() {
  mPictureSnapshot = NewHandleClear(kPictureSnapshotSize);
  // The test comes before the increment, so only the first boss alive switches idle events on; the
  // destructor mirrors this by testing after its decrement.
  if (mReferenceCount == 0) ActivateIdleEvents(true);
  ++mReferenceCount;
  // The host supplies the window.
  mOwnsWindow = false;
}

XDialogBoss::~XDialogBoss() {
  // The host is told first, while this part of the object and its snapshot handle are still
  // intact.
  HostBoundServices().BossDeleted(this);
  --mReferenceCount;
  if (mReferenceCount == 0) ActivateIdleEvents(false);
  if (mPictureSnapshot != nullptr) DisposeHandle(mPictureSnapshot);
}

void XDialogBoss::Init() {
  LHandleStream empty(LStream::kHostEndian);
  // Goes through the virtual stream version with an empty stream, so a subclass overriding that
  // version is reached from both entry points.
  Init(empty);
}

void XDialogBoss::Init(LStream& stream) {
  CDialogBoss::Init(stream);
  PositionWindow();
}

void XDialogBoss::Destroy() {
  // Without a pending close request this is an ordinary teardown, also when the host's closing
  // message calls back in after clearing the flag.
  if (!mCloseRequested) {
    CDialogBoss::Destroy();
    return;
  }
  // The user's close: the host's dialog manager closes the window and sends
  // its closing message, which clears the flag and destroys the boss.
  HostBoundServices().CloseHostWindow(this);
  // The member is read after the host call, so whatever runs inside CloseHostWindow may take the
  // boss down but must not delete the object. A cleared flag means the teardown has already
  // happened.
  if (mCloseRequested) {
    // The host did not close the window: the boss is still taken down, so
    // that the close handling that deletes it leaves nothing registered.
    mCloseRequested = false;
    CDialogBoss::Destroy();
  }
}

CDialogBoss* XDialogBoss::OpenChildDialogBoss(UInt32 bossClassID, UInt32 dialogRefClassID) {
  // The host opens the child's window and the host interface builds it.
  HostBoundServices().OpenChildDialog(this, bossClassID, dialogRefClassID);
  // Null is the normal answer here, not a sign of failure; callers cannot get the child from this
  // call.
  return nullptr;
}

// ---------------------------------------------------------------------------
// Focus

bool XDialogBoss::keyswitchout() {
  CDialogRef* dialog = GetCurrentDialogRef();
  if (dialog == nullptr) return true;
  // The container vetoes by writing false through the pointer. One that ignores the message, like
  // a missing container, lets the focus go.
  bool mayLeave = true;
  dialog->ListenToMessage(kMayFocusLeaveMessage, &mayLeave);
  return mayLeave;
}

bool XDialogBoss::lostfocus() {
  if (CDialogRef* dialog = GetCurrentDialogRef()) dialog->ListenToMessage(kFocusLostMessage, nullptr);
  return true;
}

// ---------------------------------------------------------------------------
// Subscriptions

void XDialogBoss::RequestNotification(const CDialogRef* container, TNotification kind) {
  const TNotificationList entry{kind, container};
  for (const TNotificationList& listed : mNotificationList)
    if (listed == entry) return;
  mNotificationList.push_back(entry);
}

void XDialogBoss::RemoveNotification(const CDialogRef* container, TNotification kind) {
  const TNotificationList entry{kind, container};
  for (auto it = mNotificationList.begin(); it != mNotificationList.end(); ++it)
    if (*it == entry) {
      mNotificationList.erase(it);
      return;
    }
}

// ---------------------------------------------------------------------------
// The document-state check

void XDialogBoss::chgdocstat() {
  CDialogRef* current = GetCurrentDialogRef();
  if (current == nullptr) return;
  CSavePort port;
  bool sent = false;
  // A container may change the list while it hears the message: walk a copy.
  const std::list<TNotificationList> subscriptions = mNotificationList;
  for (const TNotificationList& entry : subscriptions) {
    // Subscriptions of other containers, such as tabs not in front, are skipped without being
    // evaluated, so their kinds do not update the stored state.
    if (entry.mDialogRef != current) continue;
    TNotificationRec rec;
    std::memset(&rec, 0, sizeof rec);
    CheckNotification(entry.mNotification, rec);
    // The loop goes on after sending, because evaluating a kind also stores its new state. Later
    // changes found in the same check are thereby absorbed and not reported at the next one. If
    // tool mode and spread both change, the kind listed first is sent and the other is just
    // stored.
    if (rec.kind != 0 && !sent) {
      sent = true;
      current->ListenToMessage(kHostChangedMessage, &rec);
      // The container may have closed the dialog while it heard the message.
      if (GetCurrentDialogRef() != current) return;
    }
  }
}

// Reveals a change of group members while the group's box id stays the same. A box that is no
// group and a null id list both give 0, while an empty list gives 1. The handle is owned here and
// is disposed of only after its bytes are summed.
SInt32 XDialogBoss::GroupChecksum(SInt32 box) {
  IHostBoundServices& host = HostBoundServices();
  if (!host.IsGroup(box)) return 0;
  Handle ids = host.GetBoxesInGroup(box);
  const UInt32 sum = yorm::CalcCheckSum(ids);
  if (ids != nullptr) DisposeHandle(ids);
  return static_cast<SInt32>(sum);
}

// Expects a zeroed record and leaves kind at 0 when nothing is to be reported. The stored values
// are shared between kinds and by all containers of the boss, so evaluating one kind can settle a
// difference another would have reported.
void XDialogBoss::CheckNotification(TNotification kind, TNotificationRec& rec) {
  IHostBoundServices& host = HostBoundServices();
  const bool hasDocument = host.GetFrontDocument() >= 0;
  switch (kind) {
    case kDocumentNotification:
      // This kind keeps no state: it reports on every check while a document is open, and then
      // takes the message from kinds listed after it.
      if (hasDocument) rec.kind = kDocumentNotification;
      break;

    case kCurdocNotification: {
      const SInt16 doc = host.GetFrontDocument();
      // Closing the last document counts as a change: going from document 2 to none reports new
      // -1, old 2. A boss that has seen no document starts at -1 and stays quiet.
      if (doc != mCurrentDoc) {
        PutShorts(rec, kCurdocNotification, doc, mCurrentDoc);
        mCurrentDoc = doc;
        // Taking over the new document's spread here keeps a spread subscription evaluated later
        // from reporting the document switch again.
        mCurrentSpread = host.GetSpread(0);
      }
      break;
    }

    case kCurboxNotification: {
      if (!hasDocument) {
        // Both values are 0 in this case, so the record does not tell which box was selected
        // before.
        if (mCurrentBox != 0) PutLongs(rec, kCurboxNotification, 0, 0);
        mGroupChecksum = 0;
        mMultipleSelection = false;
        mCurrentBox = 0;
        break;
      }
      const SInt32 box = host.GetSelectedBox();
      // The stored id starts at -1, so the first check with a document reports even an empty
      // selection, as new 0, old -1.
      if (box != mCurrentBox) {
        PutLongs(rec, kCurboxNotification, box, mCurrentBox);
        mCurrentBox = box;
        mMultipleSelection = box != 0 ? host.IsMultipleSelection(box) : false;
        mGroupChecksum = static_cast<UInt32>(GroupChecksum(box));
      } else if (box == 0) {
        mGroupChecksum = 0;
      } else {
        const bool multiple = host.IsMultipleSelection(box);
        if (multiple != mMultipleSelection) {
          // The same id as new and old tells the container that the box stayed selected but the
          // selection around it changed.
          PutLongs(rec, kCurboxNotification, box, box);
          mGroupChecksum = static_cast<UInt32>(GroupChecksum(box));
          mMultipleSelection = multiple;
        } else {
          const UInt32 sum = static_cast<UInt32>(GroupChecksum(box));
          if (sum != mGroupChecksum) {
            mGroupChecksum = sum;
            PutLongs(rec, kCurboxNotification, box, box);
          }
        }
      }
      break;
    }

    case kDocValueNotification: {
      const SInt32 value = host.GetDocumentValue();
      // Only crossings are reported: 1 to 3 gives flag 1 and 3 to 1 gives flag 0, while 2 to 3 or
      // 0 to 2 is stored silently.
      if (value == mDocValue) break;
      if (value <= 1) {
        rec.kind = kDocValueNotification;
        rec.data[0] = 0;
      } else if (mDocValue == 1) {
        rec.kind = kDocValueNotification;
        rec.data[0] = 1;
      }
      mDocValue = static_cast<SInt16>(value);
      if (host.HasDocumentWindow()) mCurrentSpread = host.GetSpread(0);
      break;
    }

    case kToolModeNotification: {
      const SInt16 mode = host.GetToolMode();
      // Evaluated without asking for a document. The stored mode starts at -1, so the first check
      // reports any other mode.
      if (mode != mToolMode) {
        PutShorts(rec, kToolModeNotification, mode, mToolMode);
        mToolMode = mode;
      }
      break;
    }

    case kMasterPageNotification:
      // Without a document the last known mode is kept, and the next document is compared against
      // it. The record carries the kind alone, so a container has to ask for the mode itself.
      if (hasDocument) {
        const bool master = host.InMasterPageMode();
        if (master != mMasterPageMode) {
          rec.kind = kMasterPageNotification;
          mMasterPageMode = master;
        }
      }
      break;

    case kSpreadNotification: {
      if (!hasDocument) {
        // Losing the document resets the spread silently; the next document's spread is then
        // compared with 0.
        mCurrentSpread = 0;
        break;
      }
      const SInt16 spread = host.GetSpread(0);
      if (spread != mCurrentSpread) {
        PutShorts(rec, kSpreadNotification, spread, mCurrentSpread);
        mCurrentSpread = spread;
      }
      break;
    }

    case kItemsOnSpreadNotification: {
      if (!hasDocument) {
        mBoxSpread = 0;
        mItemsOnSpread = 0;
        break;
      }
      const SInt16 spread = host.GetSpread(host.GetSelectedBox());
      const SInt16 count = host.GetItemsOnSpread(spread);
      // Forces a report when the box's spread changes even if the counts agree: moving between two
      // spreads of 5 items each reports new 5, old -1.
      if (spread != mBoxSpread) mItemsOnSpread = -1;
      if (count != mItemsOnSpread) {
        PutShorts(rec, kItemsOnSpreadNotification, count, mItemsOnSpread);
        mItemsOnSpread = count;
      }
      mBoxSpread = spread;
      break;
    }

    case kPictureContentNotification: {
      const SInt32 box = hasDocument ? host.GetSelectedBox() : 0;
      // The state is cleared without a report when no picture box is selected. Moving from one
      // filled picture box directly to another is also silent if both have the same ownership
      // answer, since the box id is not compared.
      if (box == 0 || !host.CanHoldPicture(box)) {
        mHasPicture = 0;
        mIsOwnImage = 0;
        break;
      }
      const SInt32 full = host.IsEmptyPictureBox(box) ? 0 : 1;
      if (full != mHasPicture) {
        mHasPicture = full;
        rec.kind = kPictureContentNotification;
      }
      if (full != 0) {
        const SInt32 own = host.IsOwnImage(box) ? 1 : 0;
        if (own != mIsOwnImage) {
          mIsOwnImage = own;
          rec.kind = kPictureContentNotification;
        }
      } else {
        // An empty box has no image of its own, so the next picture put in is compared against 0.
        mIsOwnImage = 0;
      }
      break;
    }

    case kPictureAttributesNotification: {
      const SInt32 box = hasDocument ? host.GetSelectedBox() : 0;
      if (mPictureSnapshot == nullptr || box == 0 || !host.CanHoldPicture(box)) {
        mSnapshotChecksum = 0;
        break;
      }
      HLock(mPictureSnapshot);
      // The host fills a local buffer first, so a failed read leaves the former bytes in the
      // handle instead of a partly written snapshot.
      std::array<UInt8, kPictureSnapshotSize> snapshot{};
      const bool read = host.GetPictureSnapshot(box, snapshot.data());
      if (read && GetHandleSize(mPictureSnapshot) >= kPictureSnapshotSize)
        std::memcpy(*mPictureSnapshot, snapshot.data(), snapshot.size());
      HUnlock(mPictureSnapshot);
      const UInt32 sum = yorm::CalcCheckSum(mPictureSnapshot);
      if (sum != mSnapshotChecksum) {
        mSnapshotChecksum = sum;
        rec.kind = kPictureAttributesNotification;
      }
      break;
    }

    case kBoxGeometryNotification: {
      const SInt32 box = hasDocument ? host.GetSelectedBox() : 0;
      SHostBoxGeometry geometry;
      if (box == 0) {
        // The box is gone: the state is stored first, so nothing differs.
        mBoxShapeValue = 0;
        // 255 and the zeros equal the defaults of SHostBoxGeometry, which the untouched local
        // still holds, so the comparisons below find no difference.
        mBoxType = 255;
        mShapeChecksum = 0;
        std::memset(mBoxBounds, 0, sizeof mBoxBounds);
      } else if (!host.GetBoxGeometry(box, geometry)) {
        // An unreadable box leaves the stored geometry as it was, to be compared at a later check.
        break;
      }
      // All four parts are compared and stored even after the first difference, so one change of
      // several parts makes one report instead of one per check.
      if (geometry.type != mBoxType) {
        mBoxType = geometry.type;
        rec.kind = kBoxGeometryNotification;
      }
      if (geometry.shapeValue != mBoxShapeValue) {
        mBoxShapeValue = geometry.shapeValue;
        rec.kind = kBoxGeometryNotification;
      }
      if (geometry.shapeChecksum != mShapeChecksum) {
        mShapeChecksum = geometry.shapeChecksum;
        rec.kind = kBoxGeometryNotification;
      }
      // Bounds the host calls equal are not stored, so with a tolerant host small moves are
      // measured against the last stored bounds rather than the previous check.
      if (!host.EqualFixedRects(geometry.bounds, mBoxBounds)) {
        std::memcpy(mBoxBounds, geometry.bounds, sizeof mBoxBounds);
        rec.kind = kBoxGeometryNotification;
      }
      break;
    }

    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// The host's idle callback

void XDialogBoss::ActivateIdleEvents(bool on) {
  IHostBoundServices& host = HostBoundServices();
  if (on) {
    if (!host.IsIdleCallbackInstalled()) {
      host.InstallIdleCallback();
      // Remembers that the callback was put in from here; one the host already had is left in
      // place when the last boss goes.
      mRemoveQZIdle = true;
    }
  } else if (mRemoveQZIdle) {
    host.RemoveIdleCallback();
    mRemoveQZIdle = false;
  }
}

// ---------------------------------------------------------------------------
// The modal kind

XModalDialogBoss::XModalDialogBoss(UInt32 dialogRefClassID, const std::string& title)
    : CDialogBoss(dialogRefClassID, title), XDialogBoss(dialogRefClassID, title) {}

// CDialogBoss is a virtual base, so the most derived class constructs it and the initialiser
// inside XDialogBoss is skipped. The stream therefore reaches the CDialogBoss constructor once,
// and a further subclass must name CDialogBoss itself.
XModalDialogBoss::XModalDialogBoss(LStream* stream) : CDialogBoss(stream), XDialogBoss(stream) {}

// ---------------------------------------------------------------------------
// Checksums

namespace yorm {

namespace {

std::array<UInt32, 256> MakeCRCTable() {
  // The reflected polynomial from its terms 0, 1, 2, 4, 5, 7, 8, 10, 11,
  // 12, 16, 22, 23, 26.
  static const int kTerms[] = {0, 1, 2, 4, 5, 7, 8, 10, 11, 12, 16, 22, 23, 26};
  UInt32 poly = 0;
  // Reflected order puts term 0 in the top bit: term 0 sets bit 31 and term 26 sets bit 5.
  for (int term : kTerms) poly |= 1u << (31 - term);
  std::array<UInt32, 256> table{};
  for (UInt32 n = 0; n < 256; ++n) {
    UInt32 c = n;
    // Eight shifts run one byte through the register. For n = 128 the first seven only move the
    // bit down to 1 and the eighth yields the polynomial itself, so table[128] is 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? poly ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

}  // namespace

// Inverting on entry and exit makes calls chainable: summing a block, then passing the result as
// previous for the next, equals summing both together. Null data or a length of 0 returns previous
// unchanged.
UInt32 CRCCheckSum(const char* data, SInt32 length, UInt32 previous) {
  static const std::array<UInt32, 256> kTable = MakeCRCTable();
  UInt32 reg = ~previous;
  if (data != nullptr)
    for (SInt32 i = 0; i < length; ++i)
      reg = kTable[(reg ^ static_cast<UInt8>(data[i])) & 0xFFu] ^ (reg >> 8);
  return ~reg;
}

UInt32 CalcCheckSum(char** handle) {
  if (handle == nullptr) return 0;
  const Size size = GetHandleSize(handle);
  if (size <= 0 || *handle == nullptr) return CRCCheckSum(nullptr, 0, 1);
  // The length parameter is a signed 32-bit value, so for a larger handle only the first
  // 0x7FFFFFFF bytes are summed.
  const SInt32 length = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<SInt32>(size);
  return CRCCheckSum(*handle, length, 1);
}

}  // namespace yorm
