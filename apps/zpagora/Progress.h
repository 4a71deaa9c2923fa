// A progress bar on the terminal: drawn on the standard error stream when it
// is a terminal, silent otherwise (logs and pipes stay clean).
#pragma once

#include <string>

class ProgressBar {
 public:
  explicit ProgressBar(std::string label);
  ~ProgressBar();
  // Shows done out of total, after the label.
  void Update(int done, int total);
  // The same with another text in place of the label (the label comes back
  // when the text is empty) and a note after the figures.
  void Update(int done, int total, const std::string& text, const std::string& note);
  // Ends the bar's line.
  void Finish();

 private:
  std::string mLabel;
  bool mTerminal = false;
  bool mShown = false;
};
