// CTabbedDialogBoss: tabs under a strip, their saved state, and tab drags.
#include "dialogs/CTabbedDialogBoss.h"

#include <algorithm>
#include <map>

#include "dialogs/CDialogItemRef.h"
#include "dialogs/CDialogRef.h"
#include "dialogs/CDrawer.h"
#include "dialogs/CPopUpMenu.h"
#include "dialogs/CTabStrip.h"
#include "dialogs/URegistrar.h"
#include "dialogs/WindowUtils.h"
#include "foundation/CException.h"
#include "foundation/DrawingGuards.h"
#include "foundation/LHandleStream.h"
#include "foundation/SystemChecks.h"
#include "foundation/UCursor.h"
#include "foundation/Utilities.h"
#include "toolbox/Appearance.h"
#include "toolbox/MacWindows.h"

namespace {

// The strip's rectangle: 20 high on Mac OS X, 17 otherwise.
CRect DockRect() {
  // The rectangle starts at -1, -1, one pixel above and left of the content, so it is 21 or 18
  // units tall while only 20 or 17 lie inside the window. The right edge is just a starting value:
  // PositionPrivateItems widens the strip to the window.
  const double edge = util::IsMacOSX() ? 20 : 17;
  return CRect(-1, -1, edge, edge);
}

// A stream holding the window reference, as containers made through the
// registry read it (a pointer-size value), positioned at its start.
void WriteWindow(LHandleStream& stream, OpaqueWindowPtr* window) {
  stream.SetLength(0);
  stream.SetMarker(0, LStream::kFromStart);
  const SInt64 value = static_cast<SInt64>(reinterpret_cast<uintptr_t>(window));
  stream.WriteData(&value, sizeof(value));
  stream.SetMarker(0, LStream::kFromStart);
}

// A copy of the whole of a stream's bytes, positioned at its start.
std::unique_ptr<LDataStream> CopyOf(LStream& source) {
  // The source's marker is put back after the copy, so a stream that is being read elsewhere can
  // be copied at any moment. A source of length zero gives an empty stream, not null.
  const SInt32 length = source.GetLength();
  const SInt32 marker = source.GetMarker();
  auto copy = std::make_unique<LDataStream>(std::max<SInt32>(length, 0), LStream::kHostEndian);
  if (length > 0) {
    std::vector<char> bytes(size_t(length), 0);
    source.SetMarker(0, LStream::kFromStart);
    source.ReadData(bytes.data(), length);
    copy->WriteData(bytes.data(), length);
  }
  source.SetMarker(marker, LStream::kFromStart);
  copy->SetMarker(0, LStream::kFromStart);
  return copy;
}

// The minimum is tested first, so it wins if the two limits cross: a value of 150 with minimum 200
// and maximum 100 gives 200.
SInt32 Clamp(double value, double minimum, double maximum) {
  if (minimum > value) return tolong(minimum);
  if (value > maximum) return tolong(maximum);
  return tolong(value);
}

// A count of 4-byte class ids must fit in what the stream has left.
bool CountFits(const LStream& s, SInt32 count) {
  // Worked out in 64 bits so that a huge count cannot wrap round and pass. With 10 bytes left, a
  // count of 2 fits (8 bytes) and 3 does not (12 bytes).
  const SInt64 left = SInt64(s.GetLength()) - SInt64(s.GetMarker());
  return count >= 0 && SInt64(count) * 4 <= left;
}

}  // namespace

// ---------------------------------------------------------------------------
// CTabbedDialogBossPrefs

CTabbedDialogBossPrefs::~CTabbedDialogBossPrefs() = default;

// The fields come in exactly the order write() puts them: current tab, then top, left, bottom,
// right. Changing either side alone breaks saved states and the stream TabWasDragged builds.
void CTabbedDialogBossPrefs::read(LStream& in) {
  in >> mCurrentTab;
  double top, left, bottom, right;
  in >> top >> left >> bottom >> right;
  // Saved bounds are screen coordinates: anything a QuickDraw rectangle
  // cannot hold (or not a number) is no size at all.
  bool usable = true;
  // The test is written as a negated "in range" because comparisons with NaN are false: a NaN
  // fails it and is caught, which "v < -32768 || v > 32767" would let through.
  for (const double v : {top, left, bottom, right})
    if (!(v >= -32768 && v <= 32767)) usable = false;
  // An empty rectangle tells Init to take the size from the current tab's container instead.
  mBounds = usable ? CRect(top, left, bottom, right) : CRect();
}

void CTabbedDialogBossPrefs::write(LStream& out) const {
  out << mCurrentTab << mBounds.top << mBounds.left << mBounds.bottom << mBounds.right;
}

// ---------------------------------------------------------------------------
// DialogRefInfo

CTabbedDialogBoss::DialogRefInfo::DialogRefInfo(const DialogRefInfo& other)
    : mClassID(other.mClassID), mMinSize(other.mMinSize), mMaxSize(other.mMaxSize) {
  // The stored state is a stream held by unique_ptr, so a copy needs its own stream; two records
  // never share a marker or an owner.
  if (other.mPreferences) mPreferences = CopyOf(*other.mPreferences);
}

CTabbedDialogBoss::DialogRefInfo& CTabbedDialogBoss::DialogRefInfo::operator=(const DialogRefInfo& other) {
  if (this != &other) {
    mClassID = other.mClassID;
    mMinSize = other.mMinSize;
    mMaxSize = other.mMaxSize;
    mPreferences = other.mPreferences ? CopyOf(*other.mPreferences) : nullptr;
  }
  return *this;
}

// ---------------------------------------------------------------------------
// Making

CTabbedDialogBoss::CTabbedDialogBoss(SInt32 dialogRefClassID, const std::string& title)
    : CDialogBoss(UInt32(dialogRefClassID), title) {
  // Room for nine tabs before the vector has to move its records; it is not a limit. References
  // into the list do not survive growth beyond the capacity.
  mDialogRefInfoList.reserve(9);
  mDialogRefInfoList.emplace_back(dialogRefClassID);
}

CTabbedDialogBoss::CTabbedDialogBoss(LStream* stream) : CDialogBoss(stream) {
  mDialogRefInfoList.reserve(9);
  // The first tab is the boss's own dialog class (the stream's first 32-bit value).
  mDialogRefInfoList.emplace_back(SInt32(GetDialogRefClassID()));
  // The list of further tabs is optional. A stream that ends after what the base constructor reads
  // describes a boss with a single tab.
  if (stream && !stream->AtEnd()) {
    SInt32 count = 0;
    *stream >> count;
    // Checked before the loop, so a damaged count ends in an exception and not in a long run of
    // reads and records.
    if (!CountFits(*stream, count))
      throw CException("CTabbedDialogBoss: the tab count exceeds the stream", count);
    for (SInt32 i = 0; i < count; ++i) {
      SInt32 id = 0;
      *stream >> id;
      mDialogRefInfoList.emplace_back(id);
    }
  }
}

// The container goes first: DisposeContainer has to hand a fly-out pop-up back to its tab, and
// that needs the private dialog still alive. After Destroy() the private dialog is already null
// and its part is skipped.
CTabbedDialogBoss::~CTabbedDialogBoss() {
  DisposeContainer();
  if (mPrivateDialogRef) {
    mPrivateDialogRef->Destroy();
    delete mPrivateDialogRef;
    mPrivateDialogRef = nullptr;
    mTabDock = nullptr;
  }
}

// Returns null when the registry cannot make the class, and otherwise a container the caller must
// dispose of. The cast is unchecked, so the class id has to name a CDialogRef class.
CDialogRef* CTabbedDialogBoss::MakeContainer(SInt32 classID) const {
  LHandleStream stream(LStream::kHostEndian);
  WriteWindow(stream, mWindow);
  return static_cast<CDialogRef*>(URegistrar::CreateObject(UInt32(classID), &stream));
}

// Replaces the record's stored state with what the live container saves now. It has to run before
// the container is disposed of, since afterwards nothing holds the tab's current settings.
void CTabbedDialogBoss::StoreState(DialogRefInfo& info, CDialogRef* container) {
  LHandleStream scratch(LStream::kHostEndian);
  container->Save(scratch);
  info.mPreferences = CopyOf(scratch);
}

// The order matters: the pop-up is released while tab and private dialog both exist, the container
// is destroyed while the boss still refers to it, and the boss's pointer is cleared before the
// memory goes.
void CTabbedDialogBoss::DisposeContainer() {
  if (!mDialogRef) return;
  CDialogRef* container = mDialogRef;
  ReleaseFlyOutMenuOf(container);
  container->Destroy();
  SetDialogRef(nullptr);
  delete container;
}

CDialogItemRef* CTabbedDialogBoss::GetFlyOutMenuOf(CDialogRef* container) const {
  if (container == nullptr) return nullptr;
  CFlyOutPopUp* menu = container->GetFlyOutMenu();
  return menu != nullptr ? static_cast<CDialogItemRef*>(menu) : nullptr;
}

void CTabbedDialogBoss::ReleaseFlyOutMenuOf(CDialogRef* container) {
  // The boss only shows a tab's fly-out pop-up: the tab made it and deletes
  // it.  Before the tab goes, the pop-up leaves the boss's own items and
  // belongs to the tab again, so that neither deletes what the other still
  // uses.
  if (container == nullptr || !mPrivateDialogRef) return;
  CDialogItemRef* menu = GetFlyOutMenuOf(container);
  // Only a pop-up that is installed at this moment is released; another tab's menu in the same
  // slot is left alone.
  if (menu == nullptr || mPrivateDialogRef->GetItem(kFlyOutItemID) != menu) return;
  mPrivateDialogRef->ReleaseDialogItem(kFlyOutItemID);
  menu->SetItemID(0, container, container->GetDialogID());
}

void CTabbedDialogBoss::Init() {
  LHandleStream empty(LStream::kHostEndian);
  Init(empty);
}

// Restores the tabs from a stream laid out as Save writes it, or starts them fresh if the stream
// is empty, stale or damaged. Each tab's container is made once here, asked for its title, limits
// and state, and disposed of again; then only the current tab is installed.
void CTabbedDialogBoss::Init(LStream& s) {
  bool restored = false;
  // Whether the boss base has made (or adopted) the window and its dialog.
  bool baseMade = false;
  if (s.GetLength() != 0) {
    SInt32 version = 0;
    bool readable = true;
    SInt32 p2 = 0;
    try {
      s >> version;
      if (version == kTabbedBossStreamVersion) {
        mPrefs.read(s);
        // The boss prefs are read into a scratch object just to learn where they end. p1 is their
        // start, to which the stream returns so that the base can read them itself; p2 is their
        // end, where the first tab's state begins.
        const SInt32 p1 = s.GetMarker();
        CDialogBossPrefs scratch;
        scratch.read(s);
        p2 = s.GetMarker();
        s.SetMarker(p1, LStream::kFromStart);
      }
    } catch (const LStream::Exception&) {
      readable = false;
    }
    if (readable && version == kTabbedBossStreamVersion) {
      CDialogBoss::Init(s);
      baseMade = true;
      std::vector<DialogRefInfo> records;
      // Starts with the boss's own tab, which is the whole list when the stream carries no count.
      records.emplace_back(SInt32(GetDialogRefClassID()));
      restored = true;
      if (s.AtEnd()) {
        // One tab: its state, read again below, follows the boss prefs.
        s.SetMarker(p2, LStream::kFromStart);
      } else {
        SInt32 count = -1;
        try {
          s >> count;
        } catch (const LStream::Exception&) {
          count = -1;
        }
        // A boss has at least its own tab: a list of none is damaged too.
        if (count >= 1 && CountFits(s, count)) {
          // The list in the stream names the boss's own tab too, so the record made above must go
          // or that tab would appear twice.
          records.clear();
          // All the ids come before any of the states. After this loop the marker stands at the
          // first tab's state, and the loop that makes the containers reads the states one after
          // another in the same order.
          for (SInt32 i = 0; i < count; ++i) {
            SInt32 id = 0;
            s >> id;
            records.emplace_back(id);
          }
        } else {
          // A damaged list: every tab of the boss starts fresh.
          restored = false;
        }
      }
      if (restored) mDialogRefInfoList = std::move(records);
    } else {
      // A stale or damaged state is dropped: every tab starts fresh.
      s.SetLength(0);
      mPrefs = CTabbedDialogBossPrefs();
    }
  }
  if (!baseMade) {
    mPrefs = CTabbedDialogBossPrefs();
    LHandleStream empty(LStream::kHostEndian);
    CDialogBoss::Init(empty);
  }
  {
    CSavePort port(mWindow);
    CSaveFont font;
    // The private dialog holds the items that belong to the boss and not to a tab: the strip and,
    // while a tab has one, its fly-out pop-up. It outlives the tab containers that come and go
    // below it.
    mPrivateDialogRef = new CEmptyDialogRef(mWindow);
    mTabDock = new CTabDock(mPrivateDialogRef, DockRect());
    mPrivateDialogRef->SetItem(mTabDock, kTabDockItemID);
    mTabDock->AddListener(this);
  }
  // The container the boss base made goes; the tabs are made one by one.
  DisposeContainer();
  // Records are collected anew so that the list ends up with the same tabs in the same order as
  // the strip; an index into one is used for the other throughout.
  std::vector<DialogRefInfo> made;
  for (DialogRefInfo& info : mDialogRefInfoList) {
    CDialogRef* container = MakeContainer(info.mClassID);
    if (!container) continue;  // a class the registry cannot make has no tab
    SetDialogRef(container);
    if (restored)
      container->Init(s);
    else
      container->Init();
    InstallFlyOutMenu(GetFlyOutMenuOf(container));
    // Limits can be asked only of a live container. They are kept in the record so that
    // GetContentBoundsRect can size the window for a tab by its index alone.
    info.mMinSize = CPoint(container->GetMinWidth(), container->GetMinHeight());
    info.mMaxSize = CPoint(container->GetMaxWidth(), container->GetMaxHeight());
    // The state is stored before the container goes, so that InstallDialogRef can later make the
    // tab again as it was.
    StoreState(info, container);
    mTabDock->AddTab(container->GetTitle());
    DisposeContainer();
    // The record is moved from here, so nothing after this line in the loop may use info.
    made.push_back(std::move(info));
  }
  mDialogRefInfoList = std::move(made);
  // A current tab the list does not have is the first one.
  if (mPrefs.mCurrentTab < 0 || mPrefs.mCurrentTab >= SInt32(mDialogRefInfoList.size())) mPrefs.mCurrentTab = 0;
  if (!mDialogRefInfoList.empty()) InstallDialogRef(mDialogRefInfoList[size_t(mPrefs.mCurrentTab)].mClassID);
  // Without usable saved bounds the window takes the container's own size plus the strip: a pane
  // 200 high becomes 220 on Mac OS X.
  if (mPrefs.mBounds.IsEmpty()) {
    CRect r;
    if (mDialogRef) mDialogRef->GetCustomSize(r);
    r.bottom += DockRect().bottom;
    CDialogBoss::Size(tolong(r.Width()), tolong(r.Height()));
  } else {
    CDialogBoss::Size(tolong(mPrefs.mBounds.Width()), tolong(mPrefs.mBounds.Height()));
  }
  mTabDock->SetValue(mDialogRefInfoList.empty() ? -1 : mPrefs.mCurrentTab);
  // A second sizing, now against the limits of the current tab, since saved bounds may lie outside
  // them.
  if (!mDialogRefInfoList.empty()) {
    CRect r;
    GetContentBoundsRect(r, mPrefs.mCurrentTab);
    CDialogBoss::Size(tolong(r.Width()), tolong(r.Height()));
  }
}

// ---------------------------------------------------------------------------
// Saving

void CTabbedDialogBoss::Save(LStream& s) {
  // A zoomed window stores its present content bounds, any other the container's custom size. With
  // no container and no zoom the bounds read or stored earlier are kept.
  if (IsZoomed())
    GetContentBoundsRect(mPrefs.mBounds);
  else if (mDialogRef)
    mDialogRef->GetCustomSize(mPrefs.mBounds);
  s << SInt32(kTabbedBossStreamVersion);
  mPrefs.write(s);
  {
    // The base saves into a scratch stream from which only its prefs are read back and passed on.
    // The tabs' states are written separately below, in the layout Init expects.
    LHandleStream scratch(LStream::kHostEndian);
    CDialogBoss::Save(scratch);
    scratch.SetMarker(0, LStream::kFromStart);
    CDialogBossPrefs prefs;
    prefs.read(scratch);
    prefs.write(s);
  }
  // The live container is asked for the current tab's state because the stored copy is renewed
  // only at certain moments, such as a tab change. The other tabs' bytes are copied as stored; a
  // tab without any writes nothing.
  auto writeState = [&](const DialogRefInfo& info, bool live) {
    if (live && mDialogRef) {
      mDialogRef->Save(s);
    } else if (info.mPreferences && info.mPreferences->GetLength() > 0) {
      const SInt32 length = info.mPreferences->GetLength();
      std::vector<char> bytes(size_t(length), 0);
      info.mPreferences->SetMarker(0, LStream::kFromStart);
      info.mPreferences->ReadData(bytes.data(), length);
      // The stored stream is rewound so that its next reader starts at the beginning, although the
      // record itself is passed as const.
      info.mPreferences->SetMarker(0, LStream::kFromStart);
      s.WriteData(bytes.data(), length);
    }
  };
  const SInt32 count = SInt32(mDialogRefInfoList.size());
  const SInt32 currentID = count > 0 && mPrefs.mCurrentTab >= 0 && mPrefs.mCurrentTab < count
                               ? mDialogRefInfoList[size_t(mPrefs.mCurrentTab)].mClassID
                               : -1;
  // The first tab's state is written twice: here, where the base's Init and a one-tab stream look
  // for it, and again in the list. For tabs A and B the stream runs: version, prefs, boss prefs,
  // state A, 2, A, B, state A, state B.
  if (count > 0) writeState(mDialogRefInfoList[0], GetCurrentTabClassID() == mDialogRefInfoList[0].mClassID);
  s << count;
  for (const DialogRefInfo& info : mDialogRefInfoList) s << info.mClassID;
  for (const DialogRefInfo& info : mDialogRefInfoList) writeState(info, info.mClassID == currentID);
}

// ---------------------------------------------------------------------------
// Tabs

SInt32 CTabbedDialogBoss::GetTabCount() const { return SInt32(mDialogRefInfoList.size()); }

SInt32 CTabbedDialogBoss::GetTabClassID(SInt32 index) const {
  // An index outside the list, such as the strip's -1 for no tab, gives class id 0 and not an
  // error.
  if (index < 0 || index >= GetTabCount()) return 0;
  return mDialogRefInfoList[size_t(index)].mClassID;
}

// Asks the strip, not mPrefs.mCurrentTab. The two differ briefly after a click, when the strip
// already has its new value and ChangeTab has not run yet.
SInt32 CTabbedDialogBoss::GetCurrentTabClassID() const {
  if (!mTabDock) return 0;
  return GetTabClassID(mTabDock->GetValue());
}

// Tabs are looked up by class id and the first match wins, so an id should occur once in a boss.
// An unknown id throws, unlike a bad index given to ChangeTab, which is ignored.
void CTabbedDialogBoss::ChangeTabByClassID(SInt32 classID) {
  for (SInt32 i = 0; i < GetTabCount(); ++i)
    if (mDialogRefInfoList[size_t(i)].mClassID == classID) {
      ChangeTab(i);
      return;
    }
  throw CException("CTabbedDialogBoss::ChangeTabByClassID(): classID not found", 0);
}

std::string CTabbedDialogBoss::GetTabTitle(SInt32 index) const {
  return mTabDock ? mTabDock->GetTabTitle(index) : std::string();
}

void CTabbedDialogBoss::SetTabTitle(SInt32 index, const std::string& title) {
  if (mTabDock) mTabDock->SetTabTitle(index, title);
}

// The caller owns the returned stream, which stands at its start. Null means that the class has no
// tab here; a tab without stored state gives an empty stream.
LStream* CTabbedDialogBoss::GetTabPreferences(SInt32 classID) const {
  const DialogRefInfo* found = nullptr;
  for (const DialogRefInfo& info : mDialogRefInfoList)
    if (info.mClassID == classID) {
      found = &info;
      break;
    }
  if (!found) return nullptr;
  const SInt32 count = GetTabCount();
  const bool current = mPrefs.mCurrentTab >= 0 && mPrefs.mCurrentTab < count &&
                       mDialogRefInfoList[size_t(mPrefs.mCurrentTab)].mClassID == classID;
  if (current && mDialogRef) {
    auto* live = new LHandleStream(LStream::kHostEndian);
    mDialogRef->Save(*live);
    live->SetMarker(0, LStream::kFromStart);
    return live;
  }
  // A copy is handed out so that the caller may read, move or delete it without disturbing the
  // record.
  if (found->mPreferences) return CopyOf(*found->mPreferences).release();
  return new LDataStream(LStream::kHostEndian);
}

// Expects the previous container to be gone already, since SetDialogRef replaces the pointer. The
// window is not sized here; callers do that afterwards. If the class cannot be made, the boss is
// left without a container.
void CTabbedDialogBoss::InstallDialogRef(SInt32 classID) {
  CSavePort port(mWindow);
  CDialogRef* container = MakeContainer(classID);
  if (!container) return;
  SetDialogRef(container);
  DialogRefInfo* info = nullptr;
  for (DialogRefInfo& i : mDialogRefInfoList)
    if (i.mClassID == classID) {
      info = &i;
      break;
    }
  // A non-empty stored state is replayed from its start and then rewound for the next use; an
  // empty one means a fresh start.
  if (info && info->mPreferences && info->mPreferences->GetLength() != 0) {
    info->mPreferences->SetMarker(0, LStream::kFromStart);
    container->Init(*info->mPreferences);
    info->mPreferences->SetMarker(0, LStream::kFromStart);
  } else {
    container->Init();
  }
  InstallFlyOutMenu(GetFlyOutMenuOf(container));
  {
    // Below the strip without drawing.
    const CRegion visible = GetWindowVisibleRegion(mWindow);
    CSaveUpdateRgn update(mWindow);
    // With an empty visible region nothing the move draws can reach the screen. The real region
    // must be restored before the invalidation below, which is what brings the pane up.
    SetWindowVisibleRegion(mWindow, CRegion());
    container->Move(0, DockBottom());
    SetWindowVisibleRegion(mWindow, visible);
  }
  CRect local;
  container->GetLocalRect(local);
  // The strip's part is cut off so that only the pane is redrawn.
  local.top = DockBottom();
  CDialogBoss::Invalidate(local);
}

// Clears the pane and disposes of its container without saving its state. Whoever needs that state
// has to store it first, as ChangeTab does, or fetch it, as TabWasDragged does.
void CTabbedDialogBoss::UnInstallDialogRef() {
  if (!mDialogRef) return;
  CSavePort port(mWindow);
  mDialogRef->SetTarget(nullptr, true);
  CRect content;
  GetContentBoundsRect(content);
  if (mPrivateDialogRef) mPrivateDialogRef->ScreenToLocalRect(content);
  // Keeps the strip out of the erased area, so that it does not flicker when tabs change.
  content.top += DockBottom();
  {
    CDrawer drawer(GetWindowPort(mWindow));
    CSaveGraphicState save(&drawer);
    if (util::IsMacOSX())
      SetThemeWindowBackground(mWindow, kThemeBrushDialogBackgroundActive, false);
    else
      drawer.SetRGBBackColor(kYORMBackgroundColor);
    drawer.Erase(content);
  }
  DisposeContainer();
}

// Choosing the current tab again does nothing, so its container is not remade. An index outside
// the list is ignored.
void CTabbedDialogBoss::ChangeTab(SInt32 index) {
  if (index == mPrefs.mCurrentTab) return;
  if (index < 0 || index >= GetTabCount()) return;
  if (mDialogRef && mPrefs.mCurrentTab >= 0 && mPrefs.mCurrentTab < GetTabCount()) {
    // The old tab's state is stored while mCurrentTab still names it and its container still
    // lives; both change just below.
    DialogRefInfo& current = mDialogRefInfoList[size_t(mPrefs.mCurrentTab)];
    current.mPreferences.reset();
    StoreState(current, mDialogRef);
  }
  UnInstallDialogRef();
  mPrefs.mCurrentTab = index;
  InstallDialogRef(mDialogRefInfoList[size_t(index)].mClassID);
  CRect custom;
  CDialogBoss::GetCustomSize(custom);
  // The window may not be lower than the new tab allows. With a custom height of 200 and a pane
  // minimum of 230 under a strip of 20, the bottom moves to top + 250.
  if (GetMinHeight() > custom.Height()) custom.bottom = custom.top + GetMinHeight();
  CDialogBoss::Size(tolong(custom.Width()), tolong(custom.Height()));
  CDialogBoss::Invalidate();
  // After a click the strip has this value already; after a call from ChangeTabByClassID it has
  // not.
  if (mTabDock) mTabDock->SetValue(mPrefs.mCurrentTab);
}

void CTabbedDialogBoss::AddTab(SInt32 classID) {
  LHandleStream empty(LStream::kHostEndian);
  AddTab(classID, empty);
}

// The whole of the given state is copied, wherever its marker stands, so the caller keeps its
// stream. The record must be in the list before InstallDialogRef runs, as that looks up the state
// by class id.
void CTabbedDialogBoss::AddTab(SInt32 classID, LStream& state) {
  UnInstallDialogRef();
  DialogRefInfo info(classID);
  info.mPreferences = CopyOf(state);
  mDialogRefInfoList.push_back(std::move(info));
  InstallDialogRef(classID);
  // Taken after push_back, which may move the records; nothing below adds to the list.
  DialogRefInfo& last = mDialogRefInfoList.back();
  if (mDialogRef) {
    last.mMinSize = CPoint(mDialogRef->GetMinWidth(), mDialogRef->GetMinHeight());
    last.mMaxSize = CPoint(mDialogRef->GetMaxWidth(), mDialogRef->GetMaxHeight());
    // A tab added without state gets what its fresh container saves, so that the record is not
    // left empty.
    if (state.GetLength() == 0) StoreState(last, mDialogRef);
  }
  if (mTabDock) {
    mTabDock->AddTab(mDialogRef ? mDialogRef->GetTitle() : std::string());
    mPrefs.mCurrentTab = mTabDock->GetValue();
  } else {
    mPrefs.mCurrentTab = GetTabCount() - 1;
  }
  CRect r;
  GetContentBoundsRect(r, mPrefs.mCurrentTab);
  CDialogBoss::Size(tolong(r.Width()), tolong(r.Height()));
}

void CTabbedDialogBoss::RemoveTab(SInt32 index) {
  if (index < 0 || index >= GetTabCount()) return;
  // For the current tab the strip goes first and picks its new value. Then the container is
  // disposed of and the record erased, after which the strip's value is a valid index into the
  // list again and names the tab to install.
  if (mTabDock && index == mTabDock->GetValue()) {
    mTabDock->RemoveTab(index);
    UnInstallDialogRef();
    mDialogRefInfoList.erase(mDialogRefInfoList.begin() + index);
    if (mTabDock->GetTabCount() > 0)
      InstallDialogRef(mDialogRefInfoList[size_t(mTabDock->GetValue())].mClassID);
  } else {
    if (mTabDock) mTabDock->RemoveTab(index);
    // The current container stays as it is when another tab goes.
    mDialogRefInfoList.erase(mDialogRefInfoList.begin() + index);
  }
  // Read back from the strip even if another tab was removed, because indices after the removed
  // one have moved down by one.
  mPrefs.mCurrentTab = mTabDock ? mTabDock->GetValue() : -1;
  if (mPrefs.mCurrentTab >= 0) {
    CRect r;
    GetContentBoundsRect(r, mPrefs.mCurrentTab);
    CDialogBoss::Size(tolong(r.Width()), tolong(r.Height()));
  }
}

// ---------------------------------------------------------------------------
// Geometry

SInt32 CTabbedDialogBoss::DockAllowance() const {
  if (!mTabDock) return 0;
  // One is taken off for the line that lies above the content at -1: a strip 21 tall uses up 20 of
  // the window's height.
  return tolong(mTabDock->GetBounds().Height() - 1);
}

SInt32 CTabbedDialogBoss::DockBottom() const {
  return mTabDock ? tolong(mTabDock->GetBounds().bottom) : tolong(DockRect().bottom);
}

SInt32 CTabbedDialogBoss::GetMinHeight() const {
  // The limits cover the whole content, strip included, while the container knows only its own
  // pane. Without a container the strip alone counts.
  return DockAllowance() + (mDialogRef ? mDialogRef->GetMinHeight() : 0);
}

SInt32 CTabbedDialogBoss::GetMaxHeight() const {
  return DockAllowance() + (mDialogRef ? mDialogRef->GetMaxHeight() : 0);
}

void CTabbedDialogBoss::GetDockBoundsRect(CRect& r) const {
  if (mTabDock) mTabDock->GetBoundsRect(r);
}

void CTabbedDialogBoss::GetContentBoundsRect(CRect& r) const {
  if (mDialogRef) {
    CDialogBoss::GetContentBoundsRect(r);
  } else if (mWindow) {
    // Without a current tab the window's content is still there.
    Rect content{0, 0, 0, 0};
    GetWindowBounds(mWindow, kWindowContentRgn, &content);
    r = CRect(content);
  }
}

// Gives the content rectangle the window would need for a tab, with the top-left corner unchanged.
// An index outside the list uses the present size as both limits, which leaves the size as it is.
void CTabbedDialogBoss::GetContentBoundsRect(CRect& r, SInt32 tab) const {
  CRect c;
  GetContentBoundsRect(c);
  const SInt32 a = DockAllowance();
  c.bottom -= a;
  CPoint minimum, maximum;
  if (tab >= 0 && tab < GetTabCount()) {
    minimum = mDialogRefInfoList[size_t(tab)].mMinSize;
    maximum = mDialogRefInfoList[size_t(tab)].mMaxSize;
  } else {
    minimum = CPoint(c.Width(), c.Height());
    maximum = minimum;
  }
  // The limits apply to the pane, so the strip is taken off before clamping and added after. A
  // content height of 220 with a strip of 20 leaves 200; a minimum of 250 raises that to 250 and
  // the result is 270.
  r = CRect(0, 0, Clamp(c.Height(), minimum.y, maximum.y) + a, Clamp(c.Width(), minimum.x, maximum.x));
  r.Offset(c.left, c.top);
}

void CTabbedDialogBoss::GetStructureBoundsRect(CRect& r) const { CDialogBoss::GetStructureBoundsRect(r); }

void CTabbedDialogBoss::GetStructureBoundsRect(CRect& r, SInt32 tab) const {
  CRect s, t, c;
  CDialogBoss::GetStructureBoundsRect(s);
  GetContentBoundsRect(t, tab);
  GetContentBoundsRect(c);
  // Each side is moved by the window frame's present thickness there. If the structure starts at
  // 78 and the content at 100, the tab's top moves up by 22.
  t.top += tolong(s.top - c.top);
  t.left += tolong(s.left - c.left);
  t.bottom += tolong(s.bottom - c.bottom);
  t.right += tolong(s.right - c.right);
  r = t;
}

void CTabbedDialogBoss::IncrementDimensions(SInt32& w, SInt32& h) {
  // The strip's height does not take part in the size steps: with h = 220 and a strip of 20, the
  // base works on 200, and if it answers 208 the result is 228.
  const SInt32 a = DockAllowance();
  h -= a;
  CDialogBoss::IncrementDimensions(w, h);
  h += a;
}

void CTabbedDialogBoss::SizeItems(SInt32 w, SInt32 h) {
  CDialogBoss::SizeItems(w, h);
  PositionPrivateItems(w, h);
}

void CTabbedDialogBoss::PositionPrivateItems(SInt32 width, SInt32 height) {
  (void)height;
  if (!mTabDock || !mPrivateDialogRef) return;
  SInt32 m = 0;
  GetThemeMetric(kThemeMetricScrollBarWidth, &m);
  CDialogItemRef* flyOut = mPrivateDialogRef->GetItem(kFlyOutItemID);
  const CRect dock = mTabDock->GetBounds();
  // Held to what a 16-bit QuickDraw coordinate can take before the strip's width is derived from
  // it.
  width = std::clamp<SInt32>(width, 0, 32767);
  // The strip starts at -1, hence the extra one. A window 300 wide gives a strip of 301; a pop-up
  // 15 wide leaves 286, so the strip ends at 285 and the pop-up fills 285 to 300.
  const SInt32 stripWidth = width + 1 - (flyOut ? m : 0);
  if (tolong(dock.Width()) != stripWidth) mTabDock->Size(stripWidth, tolong(dock.Height()));
  if (flyOut) {
    const CRect strip = mTabDock->GetBounds();
    const CRect f = flyOut->GetBounds();
    const SInt32 dx = tolong(strip.right - f.left), dy = tolong(-1 - f.top);
    if (dx != 0 || dy != 0) {
      // Invalidated before and after the move, so that both the place it leaves and the one it
      // takes are redrawn.
      flyOut->Invalidate(0);
      flyOut->Move(dx, dy);
      flyOut->Size(m, tolong(strip.Height()));
      flyOut->Invalidate(0);
    }
  }
}

void CTabbedDialogBoss::PositionPrivateItems() {
  CRect r;
  GetContentBoundsRect(r);
  PositionPrivateItems(tolong(r.Width()), tolong(r.Height()));
}

// A pop-up that appears or disappears changes the strip's width by that of a scroll bar, so those
// two cases lay out the private items again. A pop-up that is already installed is left alone.
void CTabbedDialogBoss::InstallFlyOutMenu(CDialogItemRef* popUp) {
  if (!mPrivateDialogRef) return;
  CDialogItemRef* old = mPrivateDialogRef->GetItem(kFlyOutItemID);
  if (!old && popUp) {
    mPrivateDialogRef->SetItem(popUp, kFlyOutItemID);
    PositionPrivateItems();
  } else if (old && popUp) {
    if (old != popUp) mPrivateDialogRef->SetItem(popUp, kFlyOutItemID);
  } else if (old && !popUp) {
    mPrivateDialogRef->RemoveDialogItem(kFlyOutItemID);
    PositionPrivateItems();
  }
}

// ---------------------------------------------------------------------------
// Collapsing

bool CTabbedDialogBoss::IsCollapsed() const {
  // Collapsing applies to bosses that are also floating dialogs, which the cross-cast finds out at
  // run time; for others this is false and Collapse does nothing.
  if (dynamic_cast<const CFloatingDialog*>(this) == nullptr || !mTabDock) return false;
  CRect c;
  GetContentBoundsRect(c);
  const CRect dock = mTabDock->GetBounds();
  // Height plus top is the strip's bottom edge: 21 - 1 = 20. A content no taller than that shows
  // nothing but the strip.
  return dock.Height() + dock.top >= c.Height();
}

void CTabbedDialogBoss::Collapse(bool collapse) {
  if (dynamic_cast<CFloatingDialog*>(this) == nullptr || !mWindow || !mTabDock) return;
  CRect c;
  GetContentBoundsRect(c);
  if (collapse) {
    WindowAttributes attributes = 0;
    GetWindowAttributes(mWindow, &attributes);
    // A collapsed window must not be resized by the user, so the attribute is taken away and
    // remembered. Expanding gives it back only to a window that had it.
    if (attributes & kWindowResizableAttribute) {
      mWasResizable = true;
      ChangeWindowAttributes(mWindow, 0, kWindowResizableAttribute);
    }
    const CRect dock = mTabDock->GetBounds();
    // Shrinks the window itself without going through CDialogBoss::Size. Expanding asks
    // GetCustomSize for the height to return to and keeps the width of the moment.
    SizeWindow(mWindow, SInt16(tolong(c.Width())), SInt16(tolong(dock.Height()) + tolong(dock.top)), true);
  } else {
    if (mWasResizable) {
      mWasResizable = false;
      ChangeWindowAttributes(mWindow, kWindowResizableAttribute, 0);
    }
    CRect custom;
    CDialogBoss::GetCustomSize(custom);
    CDialogBoss::Size(tolong(c.Width()), tolong(custom.Height()));
  }
}

void CTabbedDialogBoss::Zoom() {
  if (IsCollapsed()) Collapse(false);
  CDialogBoss::Zoom();
}

void CTabbedDialogBoss::Drag(CTrackerRef& tracker) {
  if (mPrivateDialogRef && tracker.IsDoubleClick()) {
    // The double click is used up here, so that it toggles the window once and does not start a
    // drag.
    tracker.RemoveDoubleClick();
    Collapse(!IsCollapsed());
    return;
  }
  CDialogBoss::Drag(tracker);
}

// ---------------------------------------------------------------------------
// Drawing and events

void CTabbedDialogBoss::Draw() {
  if (mPrivateDialogRef) mPrivateDialogRef->Draw();
  CDialogBoss::Draw();
}

void CTabbedDialogBoss::Activate() {
  CDialogBoss::Activate();
  if (mPrivateDialogRef) mPrivateDialogRef->Activate();
}

void CTabbedDialogBoss::DeActivate() {
  CDialogBoss::DeActivate();
  if (mPrivateDialogRef) mPrivateDialogRef->DeActivate();
}

void CTabbedDialogBoss::SwitchIn() {
  CDialogBoss::SwitchIn();
  if (mPrivateDialogRef) mPrivateDialogRef->SwitchIn();
}

void CTabbedDialogBoss::SwitchOut() {
  CDialogBoss::SwitchOut();
  if (mPrivateDialogRef) mPrivateDialogRef->SwitchOut();
}

bool CTabbedDialogBoss::AdjustCursor(CTrackerRef& tracker) {
  // The strip and pop-up are asked before the tab; the arrow is set only when neither claims the
  // cursor.
  if (mPrivateDialogRef && mPrivateDialogRef->AdjustCursor(tracker)) return true;
  if (mDialogRef && mDialogRef->AdjustCursor(tracker)) return true;
  UCursor::SetArrow();
  return false;
}

void CTabbedDialogBoss::Destroy() {
  // The current tab's pop-up goes back to the tab before the boss's own
  // items are deleted.
  ReleaseFlyOutMenuOf(mDialogRef);
  // With these pointers null, later calls to ReleaseFlyOutMenuOf, DockAllowance and the destructor
  // skip the strip.
  if (mPrivateDialogRef) {
    mPrivateDialogRef->Destroy();
    delete mPrivateDialogRef;
    mPrivateDialogRef = nullptr;
    mTabDock = nullptr;
  }
  CDialogBoss::Destroy();
}

bool CTabbedDialogBoss::Track(CTrackerRef& tracker) {
  if (mPrivateDialogRef && mPrivateDialogRef->Track(tracker)) return true;
  // Tested after the private dialog's Track has returned, because a drag inside it can remove the
  // last tab while the strip's code is still running. After "delete this" no member may be
  // touched, by this method or by its caller.
  if (mTabDock && mTabDock->GetTabCount() == 0) {
    // The last tab was dragged away: the boss closes itself.
    mCloseRequested = true;
    Destroy();
    delete this;
    return false;
  }
  // While an item follows the mouse, the mouse is its alone.  Keys are
  // not part of that: they go to the target even when a click elsewhere is
  // still being tracked (a modal tab dialog opened by a double click runs
  // inside that click's tracking).
  if (tracker.mTrackedItem && !tracker.IsKeyStroke()) return false;
  return CDialogBoss::Track(tracker);
}

void CTabbedDialogBoss::DrawHilitedWindow(bool hilite) {
  if (!mDialogRef || !mWindow) return;
  CRect r;
  mDialogRef->GetBoundsRect(r);
  if (mPrivateDialogRef) mPrivateDialogRef->ScreenToLocalRect(r);
  r.top += DockBottom();
  // The highlight is a ring two pixels wide: the pane's rectangle less the same rectangle inset by
  // two.
  CRegion frame{r};
  CRect inner = r;
  inner.Inset(2, 2);
  frame -= CRegion(inner);
  mDialogRef->BeginDrawHilitedWindow(hilite);
  if (hilite) {
    CSavePort port(mWindow);
    CSavePen pen;
    SetThemePen(kThemeBrushDragHilite, GetMinWindowDepth(mWindow), true);
    PaintRgn(frame);
  } else {
    CSavePort port(mWindow);
    // The window's update region is in the port's local coordinates.
    CRegion update = GetWindowUpdateRegion(mWindow);
    update += frame;
    // The base's drawing is steered to the erased ring by lending it a local region. The saved
    // pointer must go back before this block ends, since the local region dies with it.
    CRegion* saved = GetUpdateRegion();
    SetUpdateRegion(&update);
    EraseRgn(frame);
    Draw();
    SetUpdateRegion(saved);
  }
  mDialogRef->EndDrawHilitedWindow(hilite);
}

// ---------------------------------------------------------------------------
// The strip's messages

void CTabbedDialogBoss::TabBecameCurrent(SInt32) {}
// TabLeft is called after the tab has been removed from its old boss, and TabJoined after the new
// boss has installed it. Both do nothing here and are there to be overridden.
void CTabbedDialogBoss::TabLeft(SInt32) {}
void CTabbedDialogBoss::TabJoined(SInt32) {}
// An override that returns true has taken the tab over. TabWasDragged then destroys the new boss
// at once, so the pointer must not be kept.
bool CTabbedDialogBoss::HandOverTornOffTab(SInt32, CTabbedDialogBoss*) { return false; }

// Makes a boss of this one's own class through the registered factory. The result is null if the
// class id is not registered, and a torn-off tab then gets no window.
CTabbedDialogBoss* CTabbedDialogBoss::MakeTornOffBoss(LStream& stream) {
  return CreateTabbedDialogBoss(GetClassID(), &stream);
}

namespace {

std::map<UInt32, CTabbedDialogBoss* (*)(LStream*)>& TabbedFactories() {
  // An object, not a block on the heap: a bundle that registers its classes
  // and is unloaded takes the table with it.
  static std::map<UInt32, CTabbedDialogBoss* (*)(LStream*)> factories;
  return factories;
}

}  // namespace

// Registering an id again replaces its factory, and a null factory removes the entry.
void RegisterTabbedDialogBossClass(UInt32 classID, CTabbedDialogBoss* (*factory)(LStream*)) {
  if (factory)
    TabbedFactories()[classID] = factory;
  else
    TabbedFactories().erase(classID);
}

CTabbedDialogBoss* CreateTabbedDialogBoss(UInt32 classID, LStream* stream) {
  const auto it = TabbedFactories().find(classID);
  return it == TabbedFactories().end() ? nullptr : it->second(stream);
}

void CTabbedDialogBoss::ListenToMessage(SInt32 message, void* parameter) {
  switch (message) {
    case kTabDockMoveWindow:
      if (parameter) {
        const CPoint& p = *static_cast<CPoint*>(parameter);
        CDialogBoss::Move(tolong(p.x), tolong(p.y));
      }
      break;
    case kTabDockTabChanged:
      if (mTabDock) {
        // ChangeTab returns early if the tab is current already, but TabBecameCurrent is called in
        // either case.
        ChangeTab(mTabDock->GetValue());
        TabBecameCurrent(GetCurrentTabClassID());
      }
      break;
    case kTabDockTabWasDragged:
      if (parameter) {
        const STabWasDragged dragged = *static_cast<STabWasDragged*>(parameter);
        TabWasDragged(dragged.mTab, dragged.mWhere, dragged.mWindow);
      }
      break;
    default:
      break;
  }
}

void CTabbedDialogBoss::TabWasDragged(SInt32 index, const CPoint& where, OpaqueWindowPtr* window) {
  if (index < 0 || index >= GetTabCount()) return;
  const SInt32 id = mDialogRefInfoList[size_t(index)].mClassID;
  // The state is fetched before anything is removed, since RemoveTab disposes of the container and
  // the record. From here on this stream is the tab's only state.
  std::unique_ptr<LStream> state(GetTabPreferences(id));
  if (!state) return;
  if (window) {
    auto* target = dynamic_cast<CTabbedDialogBoss*>(GetDialogBossFromWindow(window));
    // Nothing has been changed yet, so a drop on a window without a tabbed boss, or on this one,
    // leaves the tab where it is.
    if (!target || target == this) return;
    // Has to be asked before RemoveTab. A boss losing its last tab has its saved stream deleted
    // and is not saved again below; Track closes it later.
    if (GetTabCount() == 1) DeleteBossStream(this);
    RemoveTab(index);
    state->SetMarker(0, LStream::kFromStart);
    target->AddTab(id, *state);
    TabLeft(id);
    target->TabJoined(id);
    if (GetTabCount() > 0) SaveBossStream(this);
    SaveBossStream(target);
    target->Invalidate();
    return;
  }
  // Torn off onto empty screen: a palette of its own, of this window's
  // content size once the tab has gone.
  RemoveTab(index);
  CRect content;
  GetContentBoundsRect(content);
  LHandleStream scratch(LStream::kHostEndian);
  // A class id and a title with no tab count: the constructor then makes a boss with this one tab.
  scratch << id << GetTitle();
  scratch.SetMarker(0, LStream::kFromStart);
  TabLeft(id);
  CTabbedDialogBoss* torn = MakeTornOffBoss(scratch);
  if (!torn) return;
  try {
    // The stream is reused for the state that Init reads: version, prefs, default boss prefs and
    // the tab's bytes. No list follows, so Init takes its one-tab branch.
    scratch.SetLength(0);
    scratch.SetMarker(0, LStream::kFromStart);
    scratch << SInt32(kTabbedBossStreamVersion);
    CTabbedDialogBossPrefs prefs;
    prefs.mCurrentTab = 0;
    prefs.mBounds = content;
    prefs.write(scratch);
    CDialogBossPrefs().write(scratch);
    const SInt32 length = state->GetLength();
    if (length > 0) {
      std::vector<char> bytes(size_t(length), 0);
      state->SetMarker(0, LStream::kFromStart);
      state->ReadData(bytes.data(), length);
      scratch.WriteData(bytes.data(), length);
    }
    scratch.SetMarker(0, LStream::kFromStart);
    torn->Init(scratch);
    torn->CDialogBoss::Move(tolong(where.x), tolong(where.y));
    SaveBossStream(torn);
  } catch (...) {
    // The new boss is not shown or handed over yet, so it is disposed of here before the exception
    // goes on.
    torn->Destroy();
    delete torn;
    throw;
  }
  if (HandOverTornOffTab(id, torn)) {
    torn->Destroy();
    delete torn;
  } else {
    torn->Show();
  }
  if (GetTabCount() > 0) SaveBossStream(this);
}
