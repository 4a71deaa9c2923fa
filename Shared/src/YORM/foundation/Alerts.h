// The error notification through which every failure that reaches the user
// is shown: a system alert at stop level headed "Zelvo Orvell Error Alert",
// with the text as its message and a single OK button.
#pragma once

#include <string>

#include "toolbox/MacTypes.h"

// Shows the text (Mac Roman) and waits until the user dismisses the alert.
// The second argument is not used.  Never throws for ordinary text: callers
// use it inside their catch clauses.
void ShowMessage(const std::string& text, SInt32 unused = 0);

namespace util {

void ErrorAlert(const std::string& text);
void MessageAlert(const std::string& text);
// Shows the text the same way and answers false: a question always
// receives the answer no.
bool QuestionAlert(const std::string& text);

}  // namespace util
