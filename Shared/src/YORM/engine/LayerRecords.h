// The document-layer records an engine layer exchanges with layered
// documents: the layer record (LayerInfo), the text-layer record
// (TypeLayerInfo) and the blend-if ranges (BlendingRange) with their lookup
// tables.  The layered-document reader fills and reads these; the engine's
// layers keep, stream and transfer them.
#pragma once

#include <string>

#include "photoshop/PSLayerBlocks.h"
#include "photoshop/PSLayerRecords.h"
#include "toolbox/MacTypes.h"

// The text (type tool) data of a document layer (TypeLayerInfo), owned by
// the layer that holds it, is the type-layer record of the Photoshop reader.

