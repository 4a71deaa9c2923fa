// The Photoshop image-resource block: a sequence of '8BIM' records, each of
// id (16 bits), a Pascal name padded to an even length, a 32-bit size and
// the data padded to an even length, all big-endian.
#pragma once

#include <functional>
#include <string>

#include "toolbox/MacTypes.h"

class LStream;

namespace ps {

// Called with each record: id, name, size, and data from mem::alloc that
// the callee takes over.
using ImageResourceSink = std::function<void(SInt16 id, const std::string& name, SInt32 size, char* data)>;

// Reads the block of `length` bytes at `offset` of the stream (big-endian
// whatever the stream's order); the stream's marker and byte order are
// restored.  Every record must lie within the block and within the stream;
// a record that does not ends the block with CLoggingException
// "ReadImageResources".
void ReadImageResources(LStream& stream, UInt32 offset, SInt32 length, const ImageResourceSink& sink);

}  // namespace ps
