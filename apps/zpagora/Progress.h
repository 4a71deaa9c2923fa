// A progress bar on the terminal: drawn on the standard error stream when it
// is a terminal, silent otherwise (logs and pipes stay clean).
#pragma once

#include <string>

class ProgressBar {
 public:
  explicit ProgressBar(std::string label);
  ~ProgressBar();
  // Shows done out of total.
  void Update(int done, int total);
  // Ends the bar's line.
  void Finish();

 private:
  std::string mLabel;
  bool mTerminal = false;
  bool mShown = false;
};
