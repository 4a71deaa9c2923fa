/*
 * Runs the two dialogs that ask for a layer name or a style name. A layer name travels through a
 * preference database record: OpenNameDialog writes it before the child dialog opens, and InitSelf
 * reads it back. The style dialog takes its first text from the module's style list instead, and
 * the kind of boss that opened it decides whether it names a new style or renames one. Both
 * dialogs fill the field through SetUpNameField and pass their messages to FollowNameField; only
 * the style dialog checks the name in Verify.
 */
#include "module/ui/CNameDialogs.h"

#include "dialogs/CDialogBoss.h"
#include "dialogs/CDialogItemRef.h"
#include "dialogs/CTextEdit.h"
#include "foundation/CDatabase.h"
#include "foundation/CException.h"
#include "foundation/CSession.h"
#include "foundation/LStream.h"
#include "module/KelvaneObj.h"
#include "module/styles/CEffectSettings.h"
#include "module/styles/TStyleObj.h"
#include "module/ui/EffectsDialogBoss.h"

namespace {

constexpr UInt32 kModalBossClass = 'xbs1';
constexpr SInt32 kTitleStrings = 20200;
constexpr SInt32 kLayerNameTitle = 7;
constexpr SInt32 kNewStyleTitle = 11;
constexpr SInt32 kRenameStyleTitle = 12;

// Without the module object the title is an empty string, so callers need no check of their own.
std::string TitleString(SInt32 index) {
  KelvaneObj* obj = KelvaneObj::GetKelvaneObj();
  return obj != nullptr ? obj->GetStringByIndex(kTitleStrings, index) : std::string();
}

void SetBossTitle(CDialogRef& dialog, const std::string& title) {
  if (CDialogBoss* boss = dialog.GetDialogBoss()) boss->SetTitle(title);
}

// Puts the name into the field, listens to it, limits its length and makes
// it the target with all of its text selected.
void SetUpNameField(CDialogRef& dialog, CTextEdit& field, const std::string& name) {
  // The text goes in before the dialog starts to listen, so filling the field cannot reach
  // ListenToMessage as if the user had typed.
  field.SetText(name);
  field.AddListener(&dialog);
  field.SetMaximumTextLength(kMaxNameLength);
  dialog.SetTarget(&field, true);
  field.SelectAll();
}

}  // namespace

void CNameRecord::read(LStream& in) { in >> mName; }
void CNameRecord::write(LStream& out) const { out << mName; }

namespace namedialogs {

// Acts only on a hit whose sender is the very item the dialog holds as its name field. Enable is
// called only when the state has to change: typing a second letter leaves an enabled OK alone,
// while deleting the last letter disables it.
void FollowNameField(CDialogRef& dialog, SInt32 message, void* parameter) {
  if (message != kYORMItemHitMessage || parameter == nullptr) return;
  auto* item = static_cast<CDialogItemRef*>(parameter);
  if (item != dialog.GetItem(kNameFieldItem)) return;
  CDialogItemRef* ok = dialog.GetItem(kNameOKItem);
  if (ok == nullptr) return;
  const bool empty = item->GetText().empty();
  if (ok->IsEnabled() && empty) ok->Enable(0);
  else if (!ok->IsEnabled() && !empty) ok->Enable(1);
}

// Tells the openers apart by the type of the parent boss. Null covers both a dialog without a boss
// and a parent of another type, and CNameStyleDialog takes either as a rename.
EffectsDialogBoss* GetOpeningEffectsDialog(const CDialogRef& dialog) {
  const CDialogBoss* boss = dialog.GetDialogBoss();
  return boss != nullptr ? dynamic_cast<EffectsDialogBoss*>(boss->GetParentDialogBoss()) : nullptr;
}

}  // namespace namedialogs

// ---------------------------------------------------------------------------
// The layer name dialog

CNameDialog::CNameDialog(LStream* stream) : CDialogRef(stream) {}
CNameDialog::~CNameDialog() = default;

// The record must be stored before the child opens, because InitSelf fetches the name from there.
// With no opener the record is still written, but no dialog appears.
void CNameDialog::OpenNameDialog(const std::string& name, CDialogRef* opener) {
  CNameRecord record(name);
  CSession::Instance()->GetPreferenceDatabase()->PutData(CNameRecord::kType, CNameRecord::kID, record);
  if (opener != nullptr) opener->OpenChildDialogBoss(kModalBossClass, kClassID);
}

void CNameDialog::InitSelf() {
  SetDefaultItem(GetItem(kNameOKItem));
  SetCancelItem(GetItem(kNameCancelItem));
  SetBossTitle(*this, TitleString(kLayerNameTitle));
  // The record is written and read in the database's own byte order, so
  // that it reads back whatever the processor's order.  A missing or
  // damaged record gives an empty name.
  CNameRecord record;
  try {
    CSession::Instance()->GetPreferenceDatabase()->GetData(CNameRecord::kType, CNameRecord::kID, record, false,
                                                            LStream::kHostEndian);
  } catch (const CException&) {
    // Starting afresh drops whatever a failed read may have left in the record.
    record = CNameRecord();
  }
  if (auto* field = dynamic_cast<CTextEdit*>(GetItem(kNameFieldItem)))
    SetUpNameField(*this, *field, record.GetName());
}

void CNameDialog::ListenToMessage(SInt32 message, void* parameter) {
  namedialogs::FollowNameField(*this, message, parameter);
}

// ---------------------------------------------------------------------------
// The style name dialog

CNameStyleDialog::CNameStyleDialog(LStream* stream) : CDialogRef(stream) {}
CNameStyleDialog::~CNameStyleDialog() = default;

void CNameStyleDialog::InitSelf() {
  SetDefaultItem(GetItem(kNameOKItem));
  SetCancelItem(GetItem(kNameCancelItem));
  // The mode is settled before the early return below, so IsRenaming answers correctly even when
  // the field or the style list is missing.
  if (namedialogs::GetOpeningEffectsDialog(*this) != nullptr) {
    SetBossTitle(*this, TitleString(kNewStyleTitle));
    mRename = false;
  } else {
    SetBossTitle(*this, TitleString(kRenameStyleTitle));
    mRename = true;
  }
  auto* field = dynamic_cast<CTextEdit*>(GetItem(kNameFieldItem));
  KelvaneObj* obj = KelvaneObj::GetKelvaneObj();
  TStyleObj<CEffectSettings>* styles = obj != nullptr ? obj->GetStyles() : nullptr;
  if (field == nullptr || styles == nullptr) return;
  std::string name;
  if (mRename) styles->GetLastUsedStyleName(name);
  else styles->GetUntitledStyleName(name);
  SetUpNameField(*this, *field, name);
}

void CNameStyleDialog::ListenToMessage(SInt32 message, void* parameter) {
  namedialogs::FollowNameField(*this, message, parameter);
}

// True accepts the name, false refuses it. Without a style list there is nothing to compare with,
// so the name passes; a missing field counts as an empty name.
bool CNameStyleDialog::Verify() {
  KelvaneObj* obj = KelvaneObj::GetKelvaneObj();
  TStyleObj<CEffectSettings>* styles = obj != nullptr ? obj->GetStyles() : nullptr;
  if (styles == nullptr) return true;
  CDialogItemRef* field = GetItem(kNameFieldItem);
  const std::string name = field != nullptr ? field->GetText() : std::string();
  if (mRename) {
    // The style's own name, unchanged, is no duplicate.
    std::string current;
    // When renaming "Glow", leaving "Glow" in the field passes here, though IsStylePresent would
    // find it. Typing the name of another style goes on to the check below.
    styles->GetLastUsedStyleName(current);
    if (name == current) return true;
  }
  if (styles->IsStylePresent(name)) {
    // The module object cannot be null here, since the style list was obtained from it.
    obj->DisplayDuplicateStyleNameError();
    return false;
  }
  return true;
}
