/*
 * Runs one dialog window from opening to disposal and links it to its container, the CDialogRef
 * that holds the contents. Init builds the window from templates, installs the Carbon handler,
 * registers the boss, creates the container and feeds it the saved state; Show then places the
 * window and reveals it. Events arrive through the static handler, which either calls the boss
 * directly or passes them to EventDispatcher. Sizes and positions pass between the window, the
 * container's custom size and mPrefs, which Save writes and Init reads back. Destroy must run
 * before the boss is deleted, since the destructor frees neither container nor window.
 */
#include "dialogs/CDialogBoss.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dialogs/CDialogRef.h"
#include "dialogs/DialogHost.h"
#include "dialogs/EventDispatcher.h"
#include "dialogs/ResourceUtils.h"
#include "dialogs/URegistrar.h"
#include "dialogs/WindowUtils.h"
#include "foundation/CException.h"
#include "foundation/CUniString.h"
#include "foundation/DrawingGuards.h"
#include "foundation/LHandleStream.h"
#include "foundation/StringUtils.h"
#include "foundation/UCursor.h"
#include "foundation/Utilities.h"
#include "toolbox/Dialogs.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Memory.h"
#include "toolbox/ResourceTemplates.h"
#include "toolbox/Resources.h"

namespace {

// Window event kinds and parameters the handler takes that the Carbon
// event header does not name.
constexpr UInt32 kEventWindowGetGrowImageRegionKind = 1012;
constexpr EventParamName kEventParamRgnHandleName = 'rgnh';
constexpr EventParamType typeQDRgnHandleType = 'rgnh';
// Marks a bounds change made by the user's own resizing; the handler lets only those reach Size.
constexpr UInt32 kWindowBoundsChangeUserResizeFlag = 1u << 1;

UInt32 sNextBossID = 1;

// Window calls take 16-bit values: 40000 becomes 32767 here, where a plain cast would give -25536.
SInt16 Clamp16(SInt32 v) { return static_cast<SInt16>(std::clamp<SInt32>(v, -32768, 32767)); }

// A 'DLOG' read out of its handle by the checked template reader.
bool ParseDLOG(Handle h, restmpl::DialogTemplate& t) {
  // A purged resource leaves a valid handle with a null master pointer, so both levels are tested.
  // The handle's size is passed on as the limit for the reader.
  if (h == nullptr || *h == nullptr) return false;
  const Size size = GetHandleSize(h);
  if (size <= 0) return false;
  return restmpl::ParseDLOG(reinterpret_cast<const UInt8*>(*h), static_cast<size_t>(size), &t);
}

// A length-prefixed copy of a title of at most 255 characters.
void PascalTitle(const std::string& text, Str255 out) {
  // Cut to 255 before the cast, because the length has to fit in the first byte.
  out[0] = static_cast<UInt8>(std::min<size_t>(text.size(), 255));
  std::memcpy(out + 1, text.data(), out[0]);
}

// The module's localised resource (type, id), loaded from the file that
// holds it, or null.
Handle LoadLocalized(UInt32 type, SInt32 id) {
  // The search may replace the id: 200 with session language 5 becomes 205 when the session
  // reports that resource. The load below must use the replaced id.
  SInt32 found = id;
  const SInt16 file = ResourceUtils::FindLocalizedResourceRefContaining(type, found);
  if (file == 0) return nullptr;
  // Get1Resource looks only in the current file, so the file that was found is made current until
  // the return.
  CSaveResFile save(file);
  return Get1Resource(type, static_cast<SInt16>(found));
}

}  // namespace

// Shared by all bosses: record name to id, filled at the first request by GetBossStreamResourceID
// and emptied when another database is named.
std::map<std::string, SInt32> CDialogBoss::mResourceHashMap;

CDialogBoss* GetDialogBossFromWindow(OpaqueWindowPtr* const& window) {
  return EventDispatcher::GetDialogBoss(window);
}

CDialogBoss::CDialogBoss(UInt32 dialogRefClassID, const std::string& title) {
  InitCDialogBoss(dialogRefClassID, title);
}

// Reads the class id and then the title, in the order in which OpenChildDialogBoss writes them. A
// null stream gives class id 0 and an empty title.
CDialogBoss::CDialogBoss(LStream* stream) {
  UInt32 classID = 0;
  std::string title;
  if (stream != nullptr) *stream >> classID >> title;
  InitCDialogBoss(classID, title);
}

void CDialogBoss::InitCDialogBoss(UInt32 dialogRefClassID, const std::string& title) {
  mTitle = title;
  mDialogRefClassID = dialogRefClassID;
  mWindow = nullptr;
  mDialogRef = nullptr;
  mUpdateRegion = nullptr;
  mParentDialogBoss = nullptr;
  mPositionOnShow = true;
  // Init creates a window only while this is true. A boss that does not own its window needs
  // mWindow set before Init, and Destroy then leaves that window alone.
  mOwnsWindow = true;
  mCloseRequested = false;
  mWindowHandlerUPP = nullptr;
  mPrefs = CDialogBossPrefs();
  // Ids start at 1, and 0 is skipped when the counter wraps around.
  mBossID = sNextBossID++;
  if (sNextBossID == 0) sNextBossID = 1;
}

CDialogBoss::~CDialogBoss() {
  // A boss deleted without Destroy leaves no registration behind.
  EventDispatcher::UnRegisterDialogBoss(this);
  // The handler was installed with this boss as its data, so it must go before the boss does, and
  // before the UPP it is called through. After Destroy of an owned window the reference is null
  // and only the UPP remains to be freed.
  if (mWindowHandlerRef != nullptr) RemoveEventHandler(mWindowHandlerRef);
  if (mWindowHandlerUPP != nullptr) DisposeEventHandlerUPP(mWindowHandlerUPP);
}

Handle CDialogBoss::LoadTemplate(UInt32 type, SInt32 id) const { return LoadLocalized(type, id); }

// ---------------------------------------------------------------------------
// Opening

void CDialogBoss::Init() {
  // A stream of length 0 makes Init take the container's defaults.
  LHandleStream empty(LStream::kHostEndian);
  Init(empty);
}

// Opens the dialog in a fixed order: window, handlers, registration, container, modality, saved
// state. The stream must stand at the window preferences, followed by the container's own data, as
// Save writes them.
void CDialogBoss::Init(LStream& stream) {
  // Restores the current resource file on the way out, also when an exception leaves the method.
  CSaveResFile resFile;
  if (mOwnsWindow) {
    UInt32 flags = 0;
    if (Handle dlgx = LoadTemplate('dlgx', GetDialogID())) {
      if (*dlgx != nullptr && GetHandleSize(dlgx) >= 6) {
        const UInt8* p = reinterpret_cast<const UInt8*>(*dlgx);
        // The flags are bytes 2 to 5, most significant first: 00 00 00 0A gives 10. Putting them
        // together byte by byte gives the same value on either processor byte order. A missing or
        // shorter resource leaves the flags at 0.
        flags = (UInt32(p[2]) << 24) | (UInt32(p[3]) << 16) | (UInt32(p[4]) << 8) | UInt32(p[5]);
      }
      ReleaseResource(dlgx);
    }
    Handle dlog = LoadTemplate('DLOG', GetDialogID());
    if (dlog == nullptr)
      throw CException("There is a missing dialog resource : CDialogBoss::Init failed.", 0);
    restmpl::DialogTemplate t;
    const bool parsed = ParseDLOG(dlog, t);
    ReleaseResource(dlog);
    if (!parsed) throw CException("Could not get DialogTemplate", ResError());
    // The old floating-window definition opens as the current one.
    if (t.procID == 1990) t.procID = 1989;
    Str255 title{};
    PascalTitle(t.title, title);
    // Created invisible, so that the window can be sized and placed before Show reveals it.
    DialogRef dialog = NewFeaturesDialog(nullptr, &t.bounds, title, false, t.procID, nullptr,
                                         t.goAwayFlag, 0, nullptr, flags);
    if (dialog == nullptr) throw CException("NewFeaturesDialog returned a nil DialogRef", ResError());
    mWindow = GetDialogWindow(dialog);
    if (mWindow == nullptr) throw CException("CDialogBoss failed", static_cast<SInt32>(mDialogRefClassID));
  }
  if (mWindow == nullptr) throw CException("CDialogBoss failed", static_cast<SInt32>(mDialogRefClassID));

  WindowAttributes attributes = 0;
  GetWindowAttributes(mWindow, &attributes);
  // Installed only when the window lacks the attribute, so the standard handler is not added
  // twice.
  if ((attributes & kWindowStandardHandlerAttribute) == 0)
    InstallStandardEventHandler(GetWindowEventTarget(mWindow));
  // The UPP also serves as the sign that the handler is already installed.
  if (mWindowHandlerUPP == nullptr) {
    mWindowHandlerUPP = NewEventHandlerUPP(&CarbonEventWindowHandler);
    const EventTypeSpec types[] = {
        {kEventClassMouse, kEventMouseUp},          {kEventClassMouse, kEventMouseMoved},
        {kEventClassMouse, kEventMouseDown},        {kEventClassKeyboard, kEventRawKeyUp},
        {kEventClassKeyboard, kEventRawKeyDown},    {kEventClassKeyboard, kEventRawKeyRepeat},
        {kEventClassKeyboard, kEventRawKeyModifiersChanged},
        {kEventClassWindow, kEventWindowUpdate},    {kEventClassWindow, kEventWindowDrawContent},
        {kEventClassWindow, kEventWindowBoundsChanging},
        {kEventClassWindow, kEventWindowGetGrowImageRegionKind}};
    // The count must match the table: three mouse, four keyboard and four window kinds make 11.
    // Handlers on one target run with the latest first, so this one sees an event before the
    // standard handler installed above.
    InstallEventHandler(GetWindowEventTarget(mWindow), mWindowHandlerUPP, 11, types, this,
                        &mWindowHandlerRef);
  }
  SetPortWindowPort(mWindow);
  {
    // The boss's own title replaces the one from the template.
    Str255 title{};
    PascalTitle(mTitle, title);
    SetWTitle(mWindow, title);
  }
  // The container learns its window from the stream, as a pointer-size value.
  LHandleStream windowStream(LStream::kHostEndian);
  // Widened to 64 bits, so the stream holds eight bytes whatever the pointer size; the container
  // has to read it at that width.
  const SInt64 windowValue = static_cast<SInt64>(reinterpret_cast<uintptr_t>(mWindow));
  windowStream.WriteData(&windowValue, sizeof(windowValue));
  // Writing left the marker at the end; the container reads from the start.
  windowStream.SetMarker(0, LStream::kFromStart);

  // Registered before the container exists, so a lookup by window made during its creation already
  // finds this boss.
  EventDispatcher::RegisterDialogBoss(this);
  try {
    mDialogRef = static_cast<CDialogRef*>(URegistrar::CreateObject(mDialogRefClassID, &windowStream));
    if (mDialogRef == nullptr) {
      const std::string text = "CDialogBoss could not create classID '" +
                               util::ResTypeToString(mDialogRefClassID) +
                               "'... did you forget to register it in InitDialogs?";
      EventDispatcher::UnRegisterDialogBoss(this);
      throw CException(text, 0);
    }

    {
      // The container may name a different template from the boss. When it can be read, this one
      // decides the final attributes and size; a missing one makes the opening fail.
      Handle dlog = LoadTemplate('DLOG', mDialogRef->GetDialogID());
      if (dlog == nullptr)
        throw CException("There is a missing dialog resource : CDialogBoss::Init failed.", 0);
      restmpl::DialogTemplate t;
      const bool parsed = ParseDLOG(dlog, t);
      ReleaseResource(dlog);
      if (parsed) {
        // Clears the five low attribute bits first, so that only those added below remain. With
        // procID 8 and a go-away flag, a boss that is not floating ends up with 0x16 plus the
        // close box bit, 0x17.
        ChangeWindowAttributes(mWindow, 0, 0x1F);
        if (t.goAwayFlag) ChangeWindowAttributes(mWindow, kWindowCloseBoxAttribute, 0);
        if (dynamic_cast<CFloatingDialog*>(this) != nullptr)
          ChangeWindowAttributes(mWindow, 0x17, 0);
        else if (t.procID == 8)
          ChangeWindowAttributes(mWindow, 0x16, 0);
        else if (t.procID == 12)
          ChangeWindowAttributes(mWindow, 0x06, 0);
        SizeWindow(mWindow, Clamp16(tolong(CRect(t.bounds).Width())),
                   Clamp16(tolong(CRect(t.bounds).Height())), false);
      }
    }

    if (dynamic_cast<CModalDialog*>(this) != nullptr) {
      SetWindowModality(mWindow, kWindowModalityAppModal, nullptr);
      SetWindowActivationScope(mWindow, kWindowActivationScopeAll);
      WindowClass windowClass = 0;
      GetWindowClass(mWindow, &windowClass);
      if (windowClass != kMovableModalWindowClass) {
        HIWindowChangeClass(mWindow, kMovableModalWindowClass);
        // Kept in step with the change just made, because the window group below is chosen from
        // this variable.
        windowClass = kMovableModalWindowClass;
      }
      SetWindowGroup(mWindow, GetWindowGroupOfClass(windowClass));
      SelectWindow(mWindow);
    }

    // An empty stream means there is no saved state.
    if (stream.GetLength() == 0) {
      mDialogRef->Init();
    } else {
      // A damaged record opens the dialog with its defaults.
      bool readable = true;
      try {
        // The preferences come first in the record. A failure in them falls back to defaults,
        // whereas an exception from the container's own Init below goes to the outer catch and
        // ends the opening.
        mPrefs.read(stream);
      } catch (const LStream::Exception&) {
        mPrefs = CDialogBossPrefs();
        readable = false;
      }
      if (readable)
        mDialogRef->Init(stream);
      else
        mDialogRef->Init();
    }
  } catch (...) {
    // A boss that failed to open leaves no registration behind, and no
    // container: whoever deletes the boss need not know how far it got.
    if (mDialogRef != nullptr) {
      CDialogRef* container = mDialogRef;
      // Cleared before the teardown, so calls that come back to the boss meanwhile find no
      // container.
      mDialogRef = nullptr;
      try {
        container->Destroy();
      } catch (...) {
        // The container goes all the same; the first failure is the one
        // reported.
      }
      delete container;
    }
    // The window is not disposed here: whoever catches the exception still has to call Destroy, as
    // OpenChildDialogBoss does.
    EventDispatcher::UnRegisterDialogBoss(this);
    throw;
  }
}

// ---------------------------------------------------------------------------
// The window's Carbon handler

OSStatus CDialogBoss::CarbonEventWindowHandler(EventHandlerCallRef callRef, EventRef event,
                                               void* data) {
  auto* boss = static_cast<CDialogBoss*>(data);
  // Kinds not taken below keep this result, which lets Carbon offer the event to the next handler.
  OSStatus result = eventNotHandledErr;
  try {
    CSaveResFile resFile;
    // The module's resource file is current while the event is handled; the guard restores the
    // former one at the end.
    if (const SInt16 file = DialogHost().GetModuleResourceFile(); file > 0) resFile.Use(file);
    const UInt32 eventClass = GetEventClass(event);
    const UInt32 kind = GetEventKind(event);
    // Shared by mouse moves and modifier key changes, since either can call for another cursor.
    // The event counts as handled even when it cannot be converted to a record.
    auto adjustCursor = [&]() {
      EventRecord record{};
      if (boss != nullptr && ConvertEventRefToEventRecord(event, &record)) {
        CTrackerRef tracker(record);
        boss->AdjustCursor(tracker);
      }
      result = noErr;
    };
    if (eventClass == kEventClassMouse) {
      if (kind == kEventMouseDown) {
        result = noErr;
        // The result is already noErr, so Carbon will not pass the press on by itself. When the
        // toolkit does not take it, the next handler has to be called explicitly.
        if (DialogHost().MouseDownGoesToToolkit())
          EventDispatcher::CarbonEventHook(event);
        else
          CallNextEventHandler(callRef, event);
      } else if (kind == kEventMouseUp) {
        result = noErr;
        EventDispatcher::CarbonEventHook(event);
      } else if (kind == kEventMouseMoved) {
        adjustCursor();
      }
    } else if (eventClass == kEventClassKeyboard) {
      // Key events return the hook's own answer, so a key it leaves unhandled travels on.
      if (kind == kEventRawKeyDown || kind == kEventRawKeyRepeat || kind == kEventRawKeyUp)
        result = EventDispatcher::CarbonEventHook(event);
      else if (kind == kEventRawKeyModifiersChanged)
        adjustCursor();
    } else if (eventClass == kEventClassWindow) {
      if (kind == kEventWindowUpdate) {
        result = noErr;
        EventDispatcher::CarbonEventHook(event);
      } else if (kind == kEventWindowDrawContent) {
        result = noErr;
        if (boss != nullptr) boss->Draw();
      } else if (kind == kEventWindowBoundsChanging) {
        UInt32 attributes = 0;
        Rect bounds{};
        // Both variables start at zero, so a missing attributes parameter simply means no resize.
        GetEventParameter(event, kEventParamAttributes, typeUInt32, nullptr, sizeof(attributes),
                          nullptr, &attributes);
        GetEventParameter(event, kEventParamCurrentBounds, typeQDRectangle, nullptr, sizeof(bounds),
                          nullptr, &bounds);
        // Changes made by the program, such as SizeWindow within Size, lack the user bit and do
        // not start another Size from here.
        if ((attributes & kWindowBoundsChangeUserResizeFlag) != 0 && boss != nullptr)
          boss->Size(bounds.right - bounds.left, bounds.bottom - bounds.top);
      } else if (kind == kEventWindowGetGrowImageRegionKind) {
        RgnHandle rgn = nullptr;
        if (GetEventParameter(event, kEventParamRgnHandleName, typeQDRgnHandleType, nullptr,
                              sizeof(rgn), nullptr, &rgn) == noErr &&
            rgn != nullptr) {
          // A region of one pixel far outside the window keeps the system's grow image out of
          // sight.
          const Rect offScreen{-1001, -1001, -1000, -1000};
          RectRgn(rgn, &offScreen);
          result = noErr;
        }
      }
    }
  } catch (...) {
    // Nothing leaves a Carbon handler.
  }
  // After an exception this is the value set before the throw, so an event may still be reported
  // as handled.
  return result;
}

// ---------------------------------------------------------------------------
// Life

void CDialogBoss::Show() {
  // Placement happens once, and before the window becomes visible. An earlier Move clears the
  // flag, so a window placed explicitly is not moved again.
  if (mPositionOnShow) {
    PositionWindow();
    mPositionOnShow = false;
  }
  if (mWindow != nullptr) ShowWindow(mWindow);
}

void CDialogBoss::Hide() {
  if (mWindow != nullptr) HideWindow(mWindow);
}

bool CDialogBoss::Verify() {
  // Without a container nothing can object to closing.
  if (mDialogRef == nullptr) return true;
  const bool agreed = mDialogRef->Verify();
  // The parent hears of the closing only after the container has agreed, and works with its own
  // window as the current port.
  if (agreed && mParentDialogBoss != nullptr && mParentDialogBoss->GetDialogRef() != nullptr) {
    CSavePort port(mParentDialogBoss->GetWindowRef());
    mParentDialogBoss->GetDialogRef()->ChildDialogBossIsClosing(this);
  }
  return agreed;
}

void CDialogBoss::SaveCurrentWindowPosition() {
  // Without a container the stored position stays as it was; the zoom state is recorded in either
  // case.
  if (mDialogRef != nullptr) {
    CRect content;
    mDialogRef->GetBoundsRect(content);
    mPrefs.mLeft = tolong(content.left);
    mPrefs.mTop = tolong(content.top);
  }
  mPrefs.mZoomed = IsZoomed();
}

// Writes the preferences and then the container's data, the order Init expects. SaveBossStream
// puts the record's name in front, and RestoreBossStream strips it again.
void CDialogBoss::Save(LStream& stream) {
  SaveCurrentWindowPosition();
  mPrefs.write(stream);
  if (mDialogRef != nullptr) mDialogRef->Save(stream);
}

void CDialogBoss::Destroy() {
  if (mDialogRef != nullptr) {
    // The container goes first, while its window still exists.
    mDialogRef->Destroy();
    delete mDialogRef;
    mDialogRef = nullptr;
  }
  EventDispatcher::UnRegisterDialogBoss(this);
  if (mOwnsWindow && mWindow != nullptr) {
    // Removed before the window is disposed, so events sent during the disposal no longer reach
    // this boss. For a window that is not owned, the destructor does this instead.
    if (mWindowHandlerRef != nullptr) {
      RemoveEventHandler(mWindowHandlerRef);
      mWindowHandlerRef = nullptr;
    }
    // A window made as a dialog must be disposed as one, so that its dialog data goes too.
    if (DialogRef dialog = GetDialogFromWindow(mWindow))
      DisposeDialog(dialog);
    else
      DisposeWindow(mWindow);
    // With the pointers cleared, a second call finds nothing left to dispose.
    mWindow = nullptr;
  }
}

void CDialogBoss::Draw() {
  // Events can arrive while the container is still being set up; until it is initialised they are
  // dropped, as in the activation and switching methods below.
  if (mDialogRef != nullptr && mDialogRef->IsInitialized()) mDialogRef->Draw();
}

void CDialogBoss::Activate() {
  if (mDialogRef != nullptr && mDialogRef->IsInitialized()) mDialogRef->Activate();
}

void CDialogBoss::DeActivate() {
  if (mDialogRef != nullptr && mDialogRef->IsInitialized()) mDialogRef->DeActivate();
}

void CDialogBoss::SwitchIn() {
  if (mDialogRef == nullptr || !mDialogRef->IsInitialized()) return;
  CSavePort port(mWindow);
  mDialogRef->SwitchIn();
}

void CDialogBoss::SwitchOut() {
  if (mDialogRef == nullptr || !mDialogRef->IsInitialized()) return;
  CSavePort port(mWindow);
  mDialogRef->SwitchOut();
}

void CDialogBoss::Invalidate() {
  if (mDialogRef == nullptr) return;
  CRect local;
  mDialogRef->GetLocalRect(local);
  Invalidate(local);
}

void CDialogBoss::Invalidate(const CRect& r) {
  if (mWindow == nullptr) return;
  CSavePort port(mWindow);
  InvalWindowRect(mWindow, r);
}

// ---------------------------------------------------------------------------
// Forwarded to the container

SInt32 CDialogBoss::GetMinWidth() const { return mDialogRef ? mDialogRef->GetMinWidth() : 0; }
SInt32 CDialogBoss::GetMaxWidth() const { return mDialogRef ? mDialogRef->GetMaxWidth() : 0; }
SInt32 CDialogBoss::GetMinHeight() const { return mDialogRef ? mDialogRef->GetMinHeight() : 0; }
SInt32 CDialogBoss::GetMaxHeight() const { return mDialogRef ? mDialogRef->GetMaxHeight() : 0; }

void CDialogBoss::GetCustomSize(CRect& r) const {
  // Without a container the caller's rectangle is left unchanged.
  if (mDialogRef != nullptr) mDialogRef->GetCustomSize(r);
}

void CDialogBoss::SetCustomSize(CRect& r) {
  if (mDialogRef != nullptr) mDialogRef->SetCustomSize(r);
}

void CDialogBoss::GetContentBoundsRect(CRect& r) const {
  if (mDialogRef != nullptr) mDialogRef->GetBoundsRect(r);
}

void CDialogBoss::GetStructureBoundsRect(CRect& r) const {
  if (mWindow == nullptr) return;
  // The structure region includes title bar and borders, so Zoom can work out their thickness by
  // comparing it with the content.
  GetWindowStructRegion(mWindow).GetBoundsRect(r);
}

void CDialogBoss::SetTitle(const std::string& title) {
  mTitle = title;
  // Before the window exists the title is only stored, and Init puts it on later.
  if (mWindow == nullptr) return;
  CUniString text(title, CUniString::FromHostEncoding(GetMacEncoding(DialogHost().GetLanguage())));
  SetWindowTitleWithCFString(mWindow, text);
}

// A position of 0, 0 counts as none: PositionWindow then centres the window.
void CDialogBoss::SetDefaultPosition(SInt32 left, SInt32 top) {
  mPrefs.mLeft = left;
  mPrefs.mTop = top;
}

// ---------------------------------------------------------------------------
// Geometry

void CDialogBoss::IncrementDimensions(SInt32& w, SInt32& h) {
  if (mDialogRef == nullptr) return;
  const SInt32 hs = mDialogRef->GetHorizontalIncrement();
  const SInt32 vs = mDialogRef->GetVerticalIncrement();
  // Rounds down to a multiple of the container's step: a width of 205 with a step of 8 becomes
  // 200. Steps of 0 and 1 change nothing.
  if (hs > 1 && w != 0 && w % hs != 0) w -= w % hs;
  if (vs >= 2 && h != 0 && h % vs != 0) h -= h % vs;
}

void CDialogBoss::Size(SInt32 w, SInt32 h) {
  IncrementDimensions(w, h);
  CRect content;
  GetContentBoundsRect(content);
  // Read before the items are sized. At the first call they are laid out even when the window
  // already has the wanted size; later such a call leaves them alone.
  const bool first = mDialogRef != nullptr && mDialogRef->IsFirstSizeCall();
  if (content.Width() == w && content.Height() == h) {
    if (first) SizeItems(w, h);
  } else {
    if (mWindow != nullptr) SizeWindow(mWindow, Clamp16(w), Clamp16(h), true);
    // Must follow SizeWindow, because SizeItems reads the window's new content size.
    SizeItems(w, h);
  }
  // Sizing ends the zoomed state, so Zoom has to set its own state after calling this.
  SetZoomedState(false);
  if (mDialogRef != nullptr) mDialogRef->SetFirstSizeCall(false);
}

void CDialogBoss::SizeItems(SInt32 w, SInt32 h) {
  CRect custom;
  GetCustomSize(custom);
  CRect content;
  GetContentBoundsRect(content);
  // The custom rectangle keeps its corner and takes only width and height from the window.
  custom.right = custom.left + content.Width();
  custom.bottom = custom.top + content.Height();
  SetCustomSize(custom);
  if (mDialogRef != nullptr) {
    mDialogRef->Size(w, h);
    // Set after the container has sized itself, so during that call the last dimensions are still
    // the previous ones.
    mDialogRef->SetLastDialogDimensions(CPoint(w, h));
  }
}

void CDialogBoss::Move(SInt32 left, SInt32 top) {
  // An explicit position replaces the automatic placement at the first Show.
  mPositionOnShow = false;
  if (mWindow != nullptr) MoveWindow(mWindow, Clamp16(left), Clamp16(top), false);
}

void CDialogBoss::Drag(CTrackerRef& tracker) {
  if (mWindow == nullptr) return;
  CPoint p;
  tracker.GetPoint(p);
  Rect limit{};
  // Limits the drag to the area of the window's screen that is left free by the menu bar and the
  // Dock.
  GetAvailableWindowPositioningBounds(GetDeviceForWindow(mWindow), &limit);
  const Point start = p;
  DragWindow(mWindow, start, &limit);
}

void CDialogBoss::PositionWindow() {
  if (mWindow == nullptr) return;
  CRect custom;
  GetCustomSize(custom);
  // Sized before it is placed, because centring depends on the final size.
  Size(tolong(custom.Width()), tolong(custom.Height()));
  if (mPrefs.mLeft != 0 || mPrefs.mTop != 0)
    Move(mPrefs.mLeft, mPrefs.mTop);
  else
    CenterAWindow(mWindow, 0x8000, 0x1999, false);
  // A saved position may belong to a screen that is no longer attached.
  if (!IsWindowOnDesktop(mWindow)) MoveWindowOnDesktop(mWindow);
  Rect screenRect{};
  GetScreenContainingWindow(mWindow, screenRect);
  CRect screen(screenRect);
  screen.top += GetMBarHeight();
  GetCustomSize(custom);
  bool cut = false;
  // A width of 1400 on a screen 1280 wide is cut to 1280; the height is compared after the menu
  // bar has been taken off. The window is sized again only if something was cut.
  if (custom.Width() > screen.Width()) {
    custom.right = custom.left + screen.Width();
    cut = true;
  }
  if (custom.Height() > screen.Height()) {
    custom.bottom = custom.top + screen.Height();
    cut = true;
  }
  if (cut) {
    SetCustomSize(custom);
    Size(tolong(custom.Width()), tolong(custom.Height()));
  }
  CRect content;
  GetContentBoundsRect(content);
  // Stores the rectangle actually reached, corner included, as the one Zoom goes back to.
  SetCustomSize(content);
}

void CDialogBoss::Zoom() {
  if (mWindow == nullptr) return;
  // Remembered now, because Size below clears the state that the last lines have to reverse.
  const bool zoomed = IsZoomed();
  CRect saved;
  GetCustomSize(saved);
  CRect current;
  GetContentBoundsRect(current);
  if (zoomed) {
    // Going back, the window is moved and sized only where it differs from the saved rectangle,
    // and it is hidden while it moves.
    if (saved.left != current.left || saved.top != current.top) {
      HideWindow(mWindow);
      Move(tolong(saved.left), tolong(saved.top));
    }
    if (saved.Width() != current.Width() || saved.Height() != current.Height())
      Size(tolong(saved.Width()), tolong(saved.Height()));
    ShowWindow(mWindow);
    SelectWindow(mWindow);
  } else {
    // The present rectangle is the one to come back to. It is held here and stored at the end,
    // because Size overwrites the custom dimensions on the way.
    saved = current;
    CRect structure;
    GetStructureBoundsRect(structure);
    const double topBorder = current.top - structure.top;
    const double leftBorder = current.left - structure.left;
    const double bottomBorder = structure.bottom - current.bottom;
    const double rightBorder = structure.right - current.right;
    CTrackerRef tracker;
    EventDispatcher::GetTrackerRef(tracker);
    CPoint where;
    tracker.GetPoint(where);
    const Point pt = where;
    Rect screenRect{};
    // The window zooms on the screen that holds the pointer, which need not be the one it is on
    // now.
    GetScreenContainingPoint(pt, screenRect);
    CRect screen(screenRect);
    Rect mainRect{};
    GetMainScreen(mainRect);
    // Only the main screen gives up height for the menu bar.
    const double menuBar = PtInRect(pt, &mainRect) ? GetMBarHeight() : 0;
    // A screen 1280 wide with borders of 1 on each side leaves 1280 - (1 + 1 + 4) = 1274, unless
    // the container's maximum is smaller.
    SInt32 w = tolong(screen.Width() - (leftBorder + rightBorder + 4));
    w = std::min(w, GetMaxWidth());
    SInt32 h = tolong(screen.Height() - (menuBar + topBorder + bottomBorder + 4));
    h = std::min(h, GetMaxHeight());
    CRect frame;
    GetStructureBoundsRect(frame);
    if (w != current.Width() || h != current.Height()) {
      HideWindow(mWindow);
      Size(w, h);
      // The outer frame grows by the same amount as the content, which shows whether it would run
      // past the screen.
      frame.right += w - current.Width();
      frame.bottom += h - current.Height();
    }
    // Move places the content, not the frame, so the left border enters the sum. With a frame
    // right of 1300, a screen right of 1280 and a border of 1, dx is 21 and the frame ends at
    // 1278, two pixels inside the screen.
    const double dx = frame.right > screen.right ? frame.right - (screen.right + leftBorder - 2) : 0;
    const double dy = frame.bottom > screen.bottom ? frame.bottom - (screen.bottom - 2) : 0;
    if (dx != 0 || dy != 0) Move(tolong(frame.left - dx), tolong(frame.top - dy + topBorder));
    ShowWindow(mWindow);
    SelectWindow(mWindow);
  }
  SetZoomedState(!zoomed);
  SetCustomSize(saved);
}

// ---------------------------------------------------------------------------
// Events

bool CDialogBoss::Track(CTrackerRef& tracker) {
  if (mDialogRef == nullptr) return false;
  if (dynamic_cast<CModalDialog*>(this) != nullptr && mWindow != nullptr) {
    WindowAttributes attributes = 0;
    GetWindowAttributes(mWindow, &attributes);
    const UInt8 ch = tracker.GetCharacter();
    // A modal dialog with a close box also closes on the menu key with w or W. The key is used up
    // here and does not reach the container.
    if ((attributes & kWindowCloseBoxAttribute) != 0 && tracker.IsKeyStroke() &&
        tracker.DidMenuKeyGoDown() && (ch == 'w' || ch == 'W')) {
      mDialogRef->Close(dynamic_cast<CFloatingDialog*>(this) == nullptr);
      return true;
    }
  }
  return mDialogRef->Track(tracker);
}

bool CDialogBoss::AdjustCursor(CTrackerRef& tracker) {
  // The container chooses first; if it sets no cursor, or is not ready yet, the arrow is shown.
  if (mDialogRef != nullptr && mDialogRef->IsInitialized() && mDialogRef->AdjustCursor(tracker))
    return true;
  UCursor::SetArrow();
  return false;
}

CDialogBoss* CDialogBoss::OpenChildDialogBoss(UInt32 bossClassID, UInt32 dialogRefClassID) {
  LHandleStream stream(LStream::kHostEndian);
  // Class id and title in the order the stream constructor reads them, with the marker then set
  // back to the start.
  stream << dialogRefClassID << std::string("Untitled");
  stream.SetMarker(0, LStream::kFromStart);
  auto* child = static_cast<CDialogBoss*>(URegistrar::CreateObject(bossClassID, &stream));
  if (child == nullptr) {
    const std::string text = "CDialogBoss could not create classID '" +
                             util::ResTypeToString(bossClassID) +
                             "'... did you forget to register it in InitDialogs?";
    throw CException(text, 0);
  }
  // Set before Init, so the child's container can already find the parent while it opens.
  child->SetParentDialogBoss(this);
  // Null when no readable record bears the child's name, and the child then opens with its
  // defaults. The stream belongs to this method and is freed on return.
  std::unique_ptr<LDataStream> state(RestoreBossStream(child));
  try {
    if (state)
      child->Init(*state);
    else
      child->Init();
  } catch (...) {
    // Init has already removed the container after a late failure; Destroy still disposes the
    // window, and the exception goes on to the caller.
    child->Destroy();
    delete child;
    throw;
  }
  child->Show();
  return child;
}
