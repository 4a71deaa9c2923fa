/*
 * Defines the type-layer record's destructor, which adds no cleanup itself.
 */
#include "engine/LayerRecords.h"

TypeLayerInfo::~TypeLayerInfo() = default;
