// Objects that read and write themselves through a byte stream.
#pragma once

class LStream;

class LStreamable {
public:
  LStreamable() = default;
  // The streamable part holds nothing: copying or assigning it copies nothing.
  LStreamable(const LStreamable&) {}
  LStreamable& operator=(const LStreamable&) { return *this; }
  virtual ~LStreamable();

  virtual void read(LStream& in) = 0;
  virtual void write(LStream& out) const = 0;
};

// stream >> object calls object.read(stream); stream << object calls
// object.write(stream).  Both answer the stream so that calls chain.
LStream& operator>>(LStream& stream, LStreamable& object);
LStream& operator<<(LStream& stream, const LStreamable& object);
