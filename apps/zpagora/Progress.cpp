/*
 * Keeps one line of standard error up to date by starting each drawing with a carriage return, and
 * leaves it open until a newline ends it. Both forms of Update set mShown, which Finish reads and
 * clears.
 */
#include "Progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

ProgressBar::ProgressBar(std::string label) : mLabel(std::move(label)), mTerminal(isatty(STDERR_FILENO) != 0) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(int done, int total) {
  if (!mTerminal || total <= 0) return;
  constexpr int kWidth = 30;
  // 1 of 4 gives 30 / 4 = 7 marks and 23 blanks; the clamp keeps a done outside 0 to total within
  // the bar.
  const int filled = std::clamp(done * kWidth / total, 0, kWidth);
  std::fprintf(stderr, "\r%s [%.*s%*s] %d/%d", mLabel.c_str(), filled, "##############################",
               kWidth - filled, "", done, total);
  std::fflush(stderr);
  mShown = true;
}

void ProgressBar::Update(int done, int total, const std::string& text, const std::string& note) {
  // A total of 0 must stop here, before the divisions.
  if (!mTerminal || total <= 0) return;
  constexpr int kWidth = 30;
  const int filled = std::clamp(int(int64_t(done) * kWidth / total), 0, kWidth);
  const int percent = std::clamp(int(int64_t(done) * 100 / total), 0, 100);
  // The line is rewritten in place; what a longer text left is erased.
  std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%%s%s\x1b[K", text.empty() ? mLabel.c_str() : text.c_str(), filled,
               "##############################", kWidth - filled, "", percent, note.empty() ? "" : "  ",
               note.c_str());
  std::fflush(stderr);
  mShown = true;
}

void ProgressBar::Finish() {
  if (mShown) std::fprintf(stderr, "\n");
  // Cleared so that the destructor adds no second newline after an explicit Finish.
  mShown = false;
}
