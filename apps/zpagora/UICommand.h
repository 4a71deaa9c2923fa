// zpagora ui DOC --script FILE --shots DIR [--bundle BUNDLE]
#pragma once

#include <string>
#include <vector>

// Runs a scripted session (see hostapp/UISession.h); answers the exit
// status.  Throws what the session throws.
int RunUICommand(const std::vector<std::string>& args);
