/*
 * Checks how language numbers become Mac text encodings, first through the direct mapping and then
 * through the installed dialog host. Unmapped languages give 0, and the host alone decides the
 * application's encoding.
 */
#include <gtest/gtest.h>

#include "dialogs/DialogHost.h"
#include "dialogs/ResourceUtils.h"
#include "foundation/CSession.h"

TEST(MacEncoding, LanguagesMapToTheirScripts) {
  struct Case { UInt32 language, encoding; };
  const Case cases[] = {{0, 0},   {20, 6},  {24, 35}, {42, 29}, {43, 29}, {56, 29}, {57, 29},
                        {49, 7},  {62, 7},  {65, 7},  {72, 7},  {68, 36}, {1, 0},   {21, 0},
                        {48, 0},  {66, 0},  {0xFFFFFFFFu, 0}};
  for (const Case& c : cases) EXPECT_EQ(GetMacEncoding(c.language), c.encoding) << c.language;
}

namespace {

// A host whose current language is Greek.
class GreekHost : public IDialogHost {
public:
  UInt32 GetLanguage() const override { return 20; }
};

}  // namespace

TEST(MacEncoding, TheApplicationsEncodingIsTheHostsLanguage) {
  // The session's own language says nothing of the host's.
  CSession* session = CSession::Instance();
  const SInt32 saved = session != nullptr ? session->GetLanguageID() : 0;
  // Language 24 maps to 35, so a result taken from the session would differ from both expected
  // values, 0 and 6.
  if (session != nullptr) session->SetLanguageID(24);
  EXPECT_EQ(GetCurrentApplicationTextEncoding(), 0u);  // the neutral host: language 0, Roman
  GreekHost greek;
  SetDialogHost(&greek);
  EXPECT_EQ(GetCurrentApplicationTextEncoding(), 6u);
  // The host is a local object, so it must be uninstalled before the test returns and destroys it.
  SetDialogHost(nullptr);
  if (session != nullptr) session->SetLanguageID(saved);
}
