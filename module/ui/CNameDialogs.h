// The two small modal dialogs that ask for a name.  Neither changes
// anything itself: the opener reads the name from item 4 when the toolkit
// tells it that the child dialog was confirmed.
//   CNameDialog ('name', dialog 26000) names a layer; the name to edit
//   reaches it through the preference database's record 'name' 20000.
//   CNameStyleDialog ('nstl', dialog 26200) names a new effect style (opened
//   from the effects dialog) or gives an existing one a new name (opened
//   from the effect styles dialog), and refuses a name another style has.
#pragma once

#include <string>

#include "dialogs/CDialogRef.h"
#include "foundation/LStreamable.h"

class EffectsDialogBoss;

// Items of both name dialogs.
enum : SInt32 { kNameOKItem = 1, kNameCancelItem = 2, kNameFieldItem = 4 };

// The longest name that can be typed.
constexpr UInt32 kMaxNameLength = 31;

// The layer name handed to the name dialog: record 'name' 20000 of the
// preference database, a string (long length, then the bytes).
class CNameRecord : public LStreamable {
public:
  // The four characters taken as the type as they are, without the byte
  // swap that other database keys get.
  static constexpr UInt32 kType = 0x6E616D65;
  static constexpr SInt32 kID = 20000;

  CNameRecord() = default;
  explicit CNameRecord(std::string name) : mName(std::move(name)) {}
  const std::string& GetName() const { return mName; }
  void read(LStream& in) override;
  void write(LStream& out) const override;

private:
  std::string mName;
};

class CNameDialog : public CDialogRef {
public:
  static constexpr UInt32 kClassID = 'name';
  static constexpr SInt32 kDialogID = 26000;

  explicit CNameDialog(LStream* stream);
  ~CNameDialog() override;

  void ListenToMessage(SInt32 message, void* parameter) override;
  UInt32 GetClassID() const override { return kClassID; }
  SInt32 GetDialogID() const override { return kDialogID; }
  void InitSelf() override;

  // Hands the name over through the preference database and opens the
  // dialog as a modal child of the opener.
  static void OpenNameDialog(const std::string& name, CDialogRef* opener);
};

class CNameStyleDialog : public CDialogRef {
public:
  static constexpr UInt32 kClassID = 'nstl';
  static constexpr SInt32 kDialogID = 26200;

  explicit CNameStyleDialog(LStream* stream);
  ~CNameStyleDialog() override;

  void ListenToMessage(SInt32 message, void* parameter) override;
  UInt32 GetClassID() const override { return kClassID; }
  SInt32 GetDialogID() const override { return kDialogID; }
  void InitSelf() override;
  using CDialogRef::Verify;
  bool Verify() override;

  // True when the dialog gives an existing style a new name.
  bool IsRenaming() const { return mRename; }

private:
  bool mRename = false;
};

namespace namedialogs {

// OK follows the name field: disabled when an edit empties the name,
// enabled again when it is not empty.  Shared by both dialogs.
void FollowNameField(CDialogRef& dialog, SInt32 message, void* parameter);

// The effects dialog when it is the boss that opened `dialog`, else null.
EffectsDialogBoss* GetOpeningEffectsDialog(const CDialogRef& dialog);

}  // namespace namedialogs
