#include "Progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

ProgressBar::ProgressBar(std::string label) : mLabel(std::move(label)), mTerminal(isatty(STDERR_FILENO) != 0) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(int done, int total) {
  if (!mTerminal || total <= 0) return;
  constexpr int kWidth = 30;
  const int filled = std::clamp(done * kWidth / total, 0, kWidth);
  std::fprintf(stderr, "\r%s [%.*s%*s] %d/%d", mLabel.c_str(), filled, "##############################",
               kWidth - filled, "", done, total);
  std::fflush(stderr);
  mShown = true;
}

void ProgressBar::Finish() {
  if (mShown) std::fprintf(stderr, "\n");
  mShown = false;
}
