/*
 * Adds nothing to the base class, which does all the chaining.
 */
#include "ui/ZelvoFilterObj.h"

ZelvoFilterObj::ZelvoFilterObj() = default;

ZelvoFilterObj::~ZelvoFilterObj() = default;
