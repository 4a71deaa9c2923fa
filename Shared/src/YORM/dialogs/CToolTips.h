// Help tags of one dialog window: items (and list action cells) register a
// short text; when the pointer rests over an enabled item for the show
// delay the tag appears, and it goes when the hide delay from the entry has
// passed, when the pointer leaves the item or goes over another window.
// The manager is an idle task; all times are in ticks.
#pragma once

#include <string>
#include <vector>

#include "foundation/CRect.h"
#include "foundation/LPeriodical.h"
#include "foundation/UString.h"
#include "toolbox/QDPictures.h"

class CDialogItemRef;
class CListAction;
struct OpaqueWindowPtr;

class CToolTips : public LPeriodical {
public:
  // One registered tip; the entry owns neither the item nor the action.
  struct ToolTipItem {
    ToolTipItem() = default;
    ToolTipItem(const ToolTipItem&) = default;
    ToolTipItem& operator=(const ToolTipItem&) = default;
    ~ToolTipItem() = default;
    // The action's bounds when there is an action, else the item's; the
    // rectangle is left as it is when there is neither.
    void GetBoundsRect(CRect& r) const;

    const CListAction* mAction = nullptr;
    const CDialogItemRef* mItem = nullptr;
    UString mText;
  };

  explicit CToolTips(OpaqueWindowPtr* window);
  ~CToolTips() override;

  CToolTips(const CToolTips&) = delete;
  CToolTips& operator=(const CToolTips&) = delete;

  void SpendTime(const CTrackerRef& tracker) override;
  virtual void PurgeToolTips();
  virtual void RemoveToolTip(const CListAction* action);
  virtual void RemoveToolTip(const CDialogItemRef* item);
  virtual void AddToolTip(const CDialogItemRef* item, const std::string& text);
  virtual void AddToolTip(const CDialogItemRef* item, const CListAction* action, const std::string& text);
  virtual bool AreToolTipsEnabled() const;
  virtual void EnableToolTips(bool on);
  virtual void SetToolTipDelay(SInt32 show, SInt32 hide);
  virtual void KillToolTips();
  virtual void EraseToolTips();
  virtual void TrackToolTips(const CPoint& point);
  virtual void DeleteTip(ToolTipItem& tip);

  void SetupActiveItem(const CPoint& point, UInt32* ticks);
  void ClearActiveItem();
  void BlitTipToScreen();
  // Moves the rectangle back inside the screen that holds it.
  void MoveRectOnDesktop(CRect& rect);
  // A picture of the tip's text in a pale yellow box; the caller owns it.
  PicHandle CreateToolTipImage(const std::string& text);

  // Every entry of the item goes (the item is about to be deleted).
  void ForgetItem(const CDialogItemRef* item);

  bool IsTipShown() const { return mTipShown; }
  UInt32 GetStartTicks() const { return mStartTicks; }
  const CRect& GetActiveBounds() const { return mActiveBounds; }
  const std::vector<ToolTipItem>& GetTips() const { return mTips; }
  SInt32 GetShowDelay() const { return mShowDelay; }
  SInt32 GetHideDelay() const { return mHideDelay; }

private:
  UString mTipText;
  bool mTipShown = false;
  CRect mActiveBounds;
  UInt32 mStartTicks = 0;
  SInt32 mShowDelay = 50;
  SInt32 mHideDelay = 400;
  OpaqueWindowPtr* mWindow = nullptr;
  std::vector<ToolTipItem> mTips;
};
