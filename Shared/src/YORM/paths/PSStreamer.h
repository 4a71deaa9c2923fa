// The callback data of CPath::StreamToPostScript: the text being written and
// the count of segments written in the current contour (a contour's first
// segment also writes its moveto).
#pragma once

#include <string>

#include "toolbox/MacTypes.h"

class PSStreamer {
public:
  explicit PSStreamer(std::string& text);
  void ResetSegmentCounter() { mSegmentCounter = 0; }
  SInt32 SegmentCounter() const { return mSegmentCounter; }

  // Path-walk procedures (CPath::Draw); data is the PSStreamer.
  static void newsubPath(void* data);
  static void lineDrawProc(double x0, double y0, double x1, double y1, void* data);
  static void cubicDrawProc(double x0, double y0, double x1, double y1, double x2, double y2,
                            double x3, double y3, void* data);

private:
  std::string* mOutput;
  SInt32 mSegmentCounter;
};
