// CPixelEngineOwnership: the scope guard that every public operation of the
// image engine takes on its pixel engine.  While it lives the engine is
// owned by 'SELF', so that a screen-drawing pass that owns it is stopped
// first and a second operation does not run into the first.
#pragma once

#include "toolbox/MacTypes.h"

class CPixelEngine;

class CPixelEngineOwnership {
public:
  // Free engine: taken as 'SELF' (waiting through at most 101 yields for an
  // owner to let go).  Owned by 'DRAW': the drawing's tile run is stopped,
  // then the engine is taken.  Owned by any other tag (an outer guard):
  // nothing is claimed.
  explicit CPixelEngineOwnership(CPixelEngine* engine);
  // Frees the engine when 'SELF' owns it (also under an outer guard of the
  // same engine) or it is free; another owner keeps it.
  ~CPixelEngineOwnership();

  CPixelEngineOwnership(const CPixelEngineOwnership&) = delete;
  CPixelEngineOwnership& operator=(const CPixelEngineOwnership&) = delete;

private:
  CPixelEngine* mEngine;
};
