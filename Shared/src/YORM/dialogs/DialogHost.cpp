/*
 * Gives the host interface its neutral answers and keeps one shared pointer to the host in use.
 * The pointer starts at a static neutral host and returns to it when null is installed, so the
 * reference handed out can be used without a check.
 */
#include "dialogs/DialogHost.h"

namespace {
IDialogHost sNeutralHost;
IDialogHost* sHost = &sNeutralHost;
}  // namespace

IDialogHost::~IDialogHost() = default;
bool IDialogHost::ManagesKeyboardFocus(OpaqueWindowPtr*) const { return false; }
bool IDialogHost::IsHostDialogWindow(OpaqueWindowPtr*) const { return false; }
OpaqueWindowPtr* IDialogHost::GetWindowWithKeyboardFocus() const { return nullptr; }
void IDialogHost::SetWindowWithKeyboardFocus(OpaqueWindowPtr*) {}
bool IDialogHost::ReleaseHostDialogFocus(OpaqueWindowPtr*) { return true; }
bool IDialogHost::MouseDownGoesToToolkit() const { return true; }
OpaqueWindowPtr* IDialogHost::GetFrontmostHostWindow() const { return nullptr; }
void IDialogHost::SetHostWindowActive(OpaqueWindowPtr*, bool) {}
void IDialogHost::CloseBoxClicked(CDialogBoss*) {}
UInt32 IDialogHost::GetDeveloperID() const { return 'KLVN'; }
SInt16 IDialogHost::GetModuleResourceFile() const { return 0; }
UInt32 IDialogHost::GetLanguage() const { return 0; }
void IDialogHost::SaveTabbedWindowList() {}

IDialogHost& DialogHost() { return *sHost; }
// Just the address is kept, so a host must be replaced here before it is destroyed.
void SetDialogHost(IDialogHost* host) { sHost = host != nullptr ? host : &sNeutralHost; }
