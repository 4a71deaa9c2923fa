// Test knobs of the File Manager stand-in (included by toolbox/testing.h).
#pragma once

namespace tbtest {

// Puts the File Manager knobs back to their defaults; called by tbtest::Reset().
void ResetFileKnobs();

}  // namespace tbtest
