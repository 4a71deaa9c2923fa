/*
 * Loads and saves an arbitrary-map record; read gathers everything in locals and assigns the
 * members last, so a throw part-way leaves the old record whole.
 */
#include "photoshop/PSArbitraryCurve.h"

#include "foundation/CException.h"
#include "foundation/LStream.h"

arbitraryCurve::~arbitraryCurve() = default;

void arbitraryCurve::read(LStream& in) {
  SInt16 a = 0, b = 0;
  SInt32 c = 0, n = 0;
  in >> a >> b >> c >> n;
  // The product is taken in 64 bits, since 8388608 tables of 256 bytes already exceed a signed
  // 32-bit value.
  if (n < 0 || SInt64(n) * 256 > SInt64(in.GetLength()) - in.GetMarker())
    throw CLoggingException("read", "%d tables of an arbitrary map run past the data", int(n));
  std::vector<std::vector<unsigned char>> read(static_cast<size_t>(n), std::vector<unsigned char>(256));
  for (auto& table : read) in.ReadData(table.data(), 256);
  first = a;
  second = b;
  third = c;
  tables = std::move(read);
}

void arbitraryCurve::write(LStream& out) const {
  if (tables.empty()) throw CLoggingException("write", "called when arbitraryMap has not been initialised");
  out << first << second << third << SInt32(tables.size());
  for (const auto& table : tables) out.WriteData(table.data(), 256);
}
