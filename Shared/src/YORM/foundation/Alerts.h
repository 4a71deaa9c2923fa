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

// How many messages ShowMessage has shown since the process started (it
// wraps).  Work that runs without anyone watching (the published
// compositing function) compares it before and after: a failure reported
// meanwhile means the result is not what was asked for.
UInt32 MessagesShown();

namespace util {

void ErrorAlert(const std::string& text);
void MessageAlert(const std::string& text);
// Shows the text the same way and answers false: a question always
// receives the answer no.
bool QuestionAlert(const std::string& text);

}  // namespace util
