/*
 * Streams the resolution record's six fields; both directions must keep the same field order.
 */
#include "imagefiles/PSLayerSource.h"

#include "foundation/LStream.h"

void ResolutionInfo::write(LStream& out) const {
  out << hRes << hResUnit << widthUnit << vRes << vResUnit << heightUnit;
}

void ResolutionInfo::read(LStream& in) {
  in >> hRes >> hResUnit >> widthUnit >> vRes >> vResUnit >> heightUnit;
}
