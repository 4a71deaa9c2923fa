/*
 * Turns a big-endian stream of tagged values into a tree of objects and writes such trees back. An
 * item is a key, either a four-byte code or a name, followed by a type code and data laid out by
 * that type. Containers read a count and then their items through MakeObject or ReadEnumeration,
 * and own the results as children. Types without a class of their own are walked only to find
 * their end and kept as bytes. Writers put out a count that must match the children they then
 * write, and typed getters search the children for a usable value.
 */
#include "effects/DescriptorObj.h"

#include <cmath>
#include <cstring>

#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "foundation/MemoryServices.h"
#include "paths/TypeWarp.h"
#include "pixels/CColorInfo.h"

namespace {

// Puts the first character in the top byte, so "long" becomes 0x6C6F6E67, the same number
// ReadUInt32 gives for those four bytes in the stream. Being constexpr, it can serve as a case
// label, and the array reference takes only literals of exactly four characters.
constexpr UInt32 Code(const char (&s)[5]) {
  return (UInt32(UInt8(s[0])) << 24) | (UInt32(UInt8(s[1])) << 16) | (UInt32(UInt8(s[2])) << 8) |
         UInt32(UInt8(s[3]));
}

// Descriptors nest objects and lists; a crafted stream must not run the
// readers' recursion down the stack.
constexpr SInt32 kMaxNesting = 100;
// One depth count for each thread, shared by ReadEnumeration and RawValueReader::Value, so mixed
// nesting of built objects and kept bytes draws on the same limit. A kept value met by
// ReadEnumeration takes two levels, one from each.
thread_local SInt32 sNesting = 0;

class NestingGuard {
public:
  NestingGuard() {
    // Throws before the increment: the destructor does not run for a guard whose constructor
    // failed, so the count stays balanced.
    if (sNesting >= kMaxNesting) throw CLoggingException("MakeObject", "descriptor nested too deeply");
    ++sNesting;
  }
  ~NestingGuard() { --sNesting; }
  // A copied guard would count down twice for one count up.
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};

// A double truncated toward zero into 32 bits, held to the range (NaN 0).
SInt32 TruncateToSInt32(double v) {
  // NaN compares false with both bounds below and would reach the cast, so it is sorted out first.
  // Casting NaN or a value out of range to an integer is undefined in C++; in range, 2.9 gives 2
  // and -2.9 gives -2.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return SInt32(-2147483647 - 1);
  return SInt32(v);
}

// Undoes Code and adds the closing zero. A code holding a zero byte prints short, and key 0 prints
// as an empty string.
void CodeText(UInt32 code, char out[5]) {
  out[0] = char(code >> 24);
  out[1] = char(code >> 16);
  out[2] = char(code >> 8);
  out[3] = char(code);
  out[4] = 0;
}

void Tabs(FILE* file, SInt32 indent) {
  for (SInt32 i = 0; i < indent; ++i) std::fputc('\t', file);
}

}  // namespace

namespace descriptorio {

void WriteUInt32(LStream& out, UInt32 v) {
  // Built by shifts, not copied from memory, so the stream order is the same whatever the byte
  // order of the host.
  const UInt8 b[4] = {UInt8(v >> 24), UInt8(v >> 16), UInt8(v >> 8), UInt8(v)};
  out.WriteData(b, 4);
}

void WriteUInt16(LStream& out, UInt16 v) {
  const UInt8 b[2] = {UInt8(v >> 8), UInt8(v)};
  out.WriteData(b, 2);
}

void WriteByte(LStream& out, UInt8 v) { out.WriteData(&v, 1); }

// Copies the bit pattern and sends the high half first: 1.0 goes out as 3F F0 and six zero bytes.
void WriteDouble(LStream& out, double v) {
  UInt64 bits = 0;
  std::memcpy(&bits, &v, 8);
  WriteUInt32(out, UInt32(bits >> 32));
  WriteUInt32(out, UInt32(bits));
}

// The leading zero stands where a name would have its length and tells DescriptorObj::read that a
// four-byte code follows.
void WriteID(LStream& out, UInt32 code) {
  WriteUInt32(out, 0);
  WriteUInt32(out, code);
}

// No terminator is written; the length alone ends the name. An empty id would leave a bare zero,
// which a reader takes as the mark of a code, so callers pass only names they have found
// non-empty.
void WriteStringID(LStream& out, const std::string& id) {
  WriteUInt32(out, UInt32(id.size()));
  if (!id.empty()) out.WriteData(id.data(), SInt32(id.size()));
}

// One zero unit, six bytes in all. Objc::read stops at that unit and gets the empty name back.
void WriteEmptyName(LStream& out) {
  WriteUInt32(out, 1);
  WriteUInt16(out, 0);
}

UInt32 ReadUInt32(LStream& in) {
  UInt8 b[4];
  in.ReadData(b, 4);
  return (UInt32(b[0]) << 24) | (UInt32(b[1]) << 16) | (UInt32(b[2]) << 8) | UInt32(b[3]);
}

// Keeps the bits, so FF FF FF FF comes back as -1; callers see an oversized length as a negative
// one.
SInt32 ReadSInt32(LStream& in) { return SInt32(ReadUInt32(in)); }

UInt16 ReadUInt16(LStream& in) {
  UInt8 b[2];
  in.ReadData(b, 2);
  return UInt16((UInt32(b[0]) << 8) | UInt32(b[1]));
}

double ReadDouble(LStream& in) {
  // The halves are read in separate statements because the order of two calls inside one
  // expression is not fixed, and the high half comes first in the stream.
  const UInt64 hi = ReadUInt32(in);
  const UInt64 lo = ReadUInt32(in);
  const UInt64 bits = (hi << 32) | lo;
  double v = 0.0;
  std::memcpy(&v, &bits, 8);
  return v;
}

}  // namespace descriptorio

using namespace descriptorio;

// Uses the byte order of ReadUInt32, so the result can be compared directly with a Code value.
UInt32 Peek4(LStream& in) {
  UInt8 b[4];
  in.PeekData(b, 4);
  return (UInt32(b[0]) << 24) | (UInt32(b[1]) << 16) | (UInt32(b[2]) << 8) | UInt32(b[3]);
}

// ---- DescriptorObj -----------------------------------------------------------

DescriptorObj::DescriptorObj() = default;
DescriptorObj::DescriptorObj(UInt32 key) : mKey(key) {}
// Reads a key and nothing after it. Other readers build a temporary this way to take the next key
// off the stream.
DescriptorObj::DescriptorObj(LStream& in) { DescriptorObj::read(in); }

DescriptorObj::DescriptorObj(const DescriptorObj& other) : LStreamable(other) {
  mChildren.reserve(other.mChildren.size());
  // Each child is cloned through SpawnSelf, so the copy owns its own tree. Null slots are copied
  // as null to keep child indexes the same.
  for (const auto& child : other.mChildren) mChildren.emplace_back(child ? child->SpawnSelf() : nullptr);
  mKey = other.mKey;
  std::memcpy(mName, other.mName, sizeof(mName));
  mLongName = other.mLongName;
}

// Copies only the key and names; the target keeps its own children. KeptItemDescriptorObj uses
// this to take over the key it is given.
DescriptorObj& DescriptorObj::operator=(const DescriptorObj& other) {
  if (this != &other) {
    mKey = other.mKey;
    std::memcpy(mName, other.mName, sizeof(mName));
    mLongName = other.mLongName;
  }
  return *this;
}

DescriptorObj::~DescriptorObj() = default;

// Clears the whole buffer first, so the cut copy always ends in a zero. The long name must go as
// well, since write prefers it and would still put out the old one. A null name clears both, and
// write then falls back to mKey.
void DescriptorObj::SetName(const char* name) {
  std::memset(mName, 0, sizeof(mName));
  if (name) std::strncpy(mName, name, kNameCapacity - 1);
  mLongName.clear();
}

// Reads a length and then either a code, when the length is 0, or that many name bytes. Both name
// fields are reset before the branch so that nothing of an earlier key survives.
void DescriptorObj::read(LStream& in) {
  const SInt32 length = ReadSInt32(in);
  std::memset(mName, 0, sizeof(mName));
  mLongName.clear();
  if (length == 0) {
    mKey = ReadUInt32(in);
    return;
  }
  if (length < 0) throw CLoggingException("read", "descriptor key of negative length %d", int(length));
  // Comes before the string is allocated, so a large false length is tested against the stream
  // before it costs memory.
  in.CheckReadable(length, "descriptor key");
  std::string name(size_t(length), '\0');
  in.ReadData(name.data(), length);
  // The name buffer keeps 31 characters; a name it cannot give back whole
  // (a longer one, or one holding a NUL) is kept as read for writing.
  const SInt32 kept = length < kNameCapacity - 1 ? length : kNameCapacity - 1;
  std::memcpy(mName, name.data(), size_t(kept));
  // A 40-byte name leaves its first 31 bytes in mName and all 40 here. A three-byte name with a
  // zero in the middle fits the buffer but is kept here too, because mName read as a C string
  // would end early.
  if (length > kept || name.find('\0') != std::string::npos) mLongName = std::move(name);
  // A key is a code or a name, not both, so a code from an earlier read is dropped.
  mKey = 0;
}

// The order matters: a long name also fills mName, so testing mName first would write the cut
// version.
void DescriptorObj::write(LStream& out) const {
  if (!mLongName.empty()) {
    WriteStringID(out, mLongName);
  } else if (mName[0] != 0) {
    WriteStringID(out, mName);
  } else {
    WriteID(out, mKey);
  }
}

DescriptorObj* DescriptorObj::SpawnSelf() const { return new DescriptorObj(*this); }

void DescriptorObj::ExtraDump(FILE*, SInt32) const {}

// Prints the line common to all nodes, then calls ExtraDump, where the value types add a line of
// their own.
void DescriptorObj::DumpIndent(FILE* file, SInt32 indent) const {
  char key[5];
  CodeText(mKey, key);
  Tabs(file, indent);
  std::fprintf(file, "Key:\t[%s].Name[\"%s\"]. Children:\t[%d]\n", key, mName, int(size()));
  ExtraDump(file, indent);
}

void DescriptorObj::Dump(FILE* file, SInt32 indent) const {
  DumpIndent(file, indent);
  for (const auto& child : mChildren)
    if (child) child->Dump(file, indent + 1);
}

// The pointer still belongs to this object. Null means an index out of range or a slot whose item
// was read as empty.
DescriptorObj* DescriptorObj::getChild(SInt32 index) const {
  if (index < 0 || index >= size()) return nullptr;
  return mChildren[size_t(index)].get();
}

// Returns the first match only. Children whose key was read as a name have key 0 and are to be
// looked up by name.
DescriptorObj* DescriptorObj::findChildByKey(UInt32 key) const {
  for (const auto& child : mChildren)
    if (child && child->mKey == key) return child.get();
  return nullptr;
}

DescriptorObj* DescriptorObj::findChildByName(const char* name) const {
  if (!name) return nullptr;
  // Compares the name buffer, so a name too long for it is found by its first 31 characters.
  for (const auto& child : mChildren)
    if (child && std::strcmp(child->mName, name) == 0) return child.get();
  return nullptr;
}

// Takes ownership of the child and returns its index. A null child is accepted and uses up a slot,
// which the writers later pass over.
SInt32 DescriptorObj::addChild(DescriptorObj* child) {
  mChildren.emplace_back(child);
  return size() - 1;
}

void DescriptorObj::WriteChildren(LStream& out) const {
  for (const auto& child : mChildren)
    if (child) child->write(out);
}

// Must skip the same slots as WriteChildren. Containers write this number ahead of the items, and
// size() would promise items that never come when a slot is null.
UInt32 DescriptorObj::CountWritten() const {
  UInt32 n = 0;
  for (const auto& child : mChildren)
    if (child) ++n;
  return n;
}

// Each item is a key, then whatever MakeObject builds for it from the stream. With keepEmpty a
// null result still takes a slot, so child indexes follow item positions; without it they close
// up. A count of zero or less reads nothing.
void DescriptorObj::ReadItems(LStream& in, SInt32 count, bool keepEmpty) {
  for (SInt32 i = 0; i < count; ++i) {
    DescriptorObj key(in);
    DescriptorObj* item = MakeObject(key, in);
    if (item || keepEmpty) addChild(item);
  }
}

// Reads a value that has a type code but no key. The code is taken here, so the constructors
// called below start at the data. The guard is needed because an Objc or VlLs value can lead back
// into this method.
void DescriptorObj::ReadEnumeration(LStream& in) {
  NestingGuard guard;
  const UInt32 type = ReadUInt32(in);
  DescriptorObj* value = nullptr;
  switch (type) {
    case Code("Objc"): value = new ReferenceObj(in); break;
    case Code("TEXT"): value = new TextObj(in); break;
    case Code("UntF"): value = new UnitObj(in); break;
    case Code("VlLs"): value = new VirtualListDescriptorObj(in); break;
    case Code("bool"): value = new BoolObj(in); break;
    case Code("doub"): value = new DoubleObj(in); break;
    case Code("enum"): value = new EnumeratedObj(in); break;
    case Code("long"): value = new LongObj(in); break;
    // The other types of the layout are kept as their bytes; a type outside
    // it is refused, since nothing would say where its data ends.
    default: value = new RawValueObj(type, in); break;
  }
  addChild(value);
}

void DescriptorObj::Enumerate(LStream& in) {
  DescriptorObj key(in);
  addChild(MakeObject(key, in));
}

// ---- typed getters -----------------------------------------------------------

double DescriptorObj::GetDoubleValue() const {
  // A double or unit value ends the search, while a long is only remembered in case neither
  // follows: children 3 (long) and 2.5 (double) give 2.5. With longs alone the last one counts,
  // and with no number the result is 0.0.
  double result = 0.0;
  for (const auto& child : mChildren) {
    if (!child) continue;
    if (auto* d = dynamic_cast<const DoubleObj*>(child.get())) return d->GetValue();
    if (auto* l = dynamic_cast<const LongObj*>(child.get())) result = double(l->GetValue());
    if (auto* u = dynamic_cast<const UnitObj*>(child.get())) return u->GetAbsoluteValue();
  }
  return result;
}

SInt32 DescriptorObj::GetLongValue() const {
  // Here a long ends the search and the other types are the fallback. A double gets 0.5 added
  // before truncation, so 2.5 gives 3, while a unit value is truncated as it is: a stored 250
  // percent is 2.5 and gives 2.
  SInt32 result = 0;
  for (const auto& child : mChildren) {
    if (!child) continue;
    if (auto* d = dynamic_cast<const DoubleObj*>(child.get())) result = TruncateToSInt32(d->GetValue() + 0.5);
    if (auto* l = dynamic_cast<const LongObj*>(child.get())) return l->GetValue();
    if (auto* u = dynamic_cast<const UnitObj*>(child.get())) result = TruncateToSInt32(u->GetAbsoluteValue());
  }
  return result;
}

bool DescriptorObj::GetBoolValue() const {
  bool result = false;
  for (const auto& child : mChildren) {
    if (!child) continue;
    if (auto* b = dynamic_cast<const BoolObj*>(child.get())) return b->GetValue();
    if (auto* l = dynamic_cast<const LongObj*>(child.get())) result = l->GetValue() != 0;
    // Follows the rounding of GetLongValue: 0.4 becomes 0.9, truncates to 0 and is false, while
    // 0.5 reaches 1 and is true.
    if (auto* d = dynamic_cast<const DoubleObj*>(child.get())) result = TruncateToSInt32(d->GetValue() + 0.5) != 0;
    if (auto* u = dynamic_cast<const UnitObj*>(child.get())) {
      const double v = u->GetAbsoluteValue();
      result = std::isnan(v) || v != 0.0;
    }
  }
  return result;
}

// Null slots need no test, since dynamic_cast of a null pointer gives null. Without a text child
// the caller's string is left as it was.
void DescriptorObj::GetTextValue(std::wstring& text) const {
  for (const auto& child : mChildren)
    if (auto* t = dynamic_cast<const TextObj*>(child.get())) {
      t->GetString(text);
      return;
    }
}

void DescriptorObj::GetTextValue(std::string& text) const {
  // The narrow GetString appends, so a caller that wants only this text has to pass an empty
  // string.
  for (const auto& child : mChildren)
    if (auto* t = dynamic_cast<const TextObj*>(child.get())) {
      t->GetString(text);
      return;
    }
}

// ---- value objects -----------------------------------------------------------

BoolObj::BoolObj(bool value) : DescriptorObj(Code("bool")), mValue(value ? 1 : 0) {}
// The byte is stored as read, so write returns the same byte even if it is neither 0 nor 1.
BoolObj::BoolObj(LStream& in) : DescriptorObj(Code("bool")) { in.ReadData(&mValue, 1); }
// Puts back the type code that ReadEnumeration took before it called the stream constructor. The
// long, double, unit and text values follow the same pattern.
void BoolObj::write(LStream& out) const {
  WriteUInt32(out, Code("bool"));
  WriteByte(out, mValue);
}

LongObj::LongObj(SInt32 value) : DescriptorObj(Code("long")), mValue(value) {}
LongObj::LongObj(LStream& in) : DescriptorObj(Code("long")), mValue(ReadSInt32(in)) {}
void LongObj::write(LStream& out) const {
  WriteUInt32(out, Code("long"));
  WriteUInt32(out, UInt32(mValue));
}
void LongObj::ExtraDump(FILE* file, SInt32 indent) const {
  Tabs(file, indent);
  std::fprintf(file, "Long value = [%d]\n", int(mValue));
}

DoubleObj::DoubleObj(double value) : DescriptorObj(Code("doub")), mValue(value) {}
DoubleObj::DoubleObj(LStream& in) : DescriptorObj(Code("doub")), mValue(ReadDouble(in)) {}
void DoubleObj::write(LStream& out) const {
  WriteUInt32(out, Code("doub"));
  WriteDouble(out, mValue);
}

UnitObj::UnitObj() : DescriptorObj(Code("UntF")) {}
UnitObj::UnitObj(UInt32 unit, double value, TValueRangeType range) : DescriptorObj(Code("UntF")), mUnit(unit) {
  SetUnitValue(unit, value, range);
}
UnitObj::UnitObj(LStream& in) : DescriptorObj(Code("UntF")) {
  mUnit = ReadUInt32(in);
  mValue = ReadDouble(in);
}
void UnitObj::SetUnitValue(UInt32 unit, double value, TValueRangeType range) {
  // Percentages are stored on a scale of 100. A fraction of 0.25 is kept as 25, and
  // GetAbsoluteValue divides it back to 0.25; given in another range, the value is stored as it
  // is.
  mValue = (unit == Code("#Prc") && range == kValueRangeFraction) ? value * 100.0 : value;
}
double UnitObj::GetAbsoluteValue() const { return mUnit == Code("#Ang") ? 0.0 : mValue / 100.0; }
void UnitObj::write(LStream& out) const {
  WriteUInt32(out, Code("UntF"));
  WriteUInt32(out, mUnit);
  WriteDouble(out, mValue);
}
void UnitObj::ExtraDump(FILE* file, SInt32 indent) const {
  char unit[5];
  CodeText(mUnit, unit);
  Tabs(file, indent);
  std::fprintf(file, "Unit = [%s:][%f]\n", unit, mValue);
}

TextObj::TextObj(const std::wstring& text) : DescriptorObj(Code("TEXT")), mText(text) {}
TextObj::TextObj(const std::string& text) : DescriptorObj(Code("TEXT")) {
  // The cast makes the result independent of whether plain char is signed. Byte 0xE9 is
  // sign-extended, but its low byte stays 0xE9, which is what the narrow GetString gives back.
  for (char c : text) mText.push_back(wchar_t(SInt8(c)));
}
TextObj::TextObj(LStream& in) : DescriptorObj(Code("TEXT")) {
  const SInt32 count = ReadSInt32(in);
  if (count < 0) throw CLoggingException("read", "text of negative length %d", int(count));
  // Widened before doubling, because a count above 1073741823 would overflow 32 bits.
  in.CheckReadable(SInt64(count) * 2, "descriptor text");
  for (SInt32 i = 0; i < count; ++i) {
    const UInt16 unit = ReadUInt16(in);
    // Drops zero units, the terminator among them. Four units "abc" and zero are held as three,
    // and write adds the zero and counts four again.
    if (unit != 0) mText.push_back(wchar_t(unit));
  }
}
void TextObj::GetString(std::string& text) const {
  // Keeps the low byte of each character, so characters above 0xFF do not survive the narrowing.
  for (wchar_t c : mText) text.push_back(char(UInt8(UInt32(c) & 0xFF)));
}
void TextObj::write(LStream& out) const {
  WriteUInt32(out, Code("TEXT"));
  // Text handed in by a caller may already end in a zero, which must not be doubled. Empty text
  // still gets one and goes out with a count of 1.
  const bool terminate = mText.empty() || mText.back() != 0;
  WriteUInt32(out, UInt32(mText.size() + (terminate ? 1 : 0)));
  for (wchar_t c : mText) WriteUInt16(out, UInt16(UInt32(c) & 0xFFFF));
  if (terminate) WriteUInt16(out, 0);
}

// Two keys in a row: the first becomes this object's own key, the second is held in mValue. The
// type code must already be off the stream.
EnumeratedObj::EnumeratedObj(LStream& in) {
  DescriptorObj::read(in);
  mValue = std::make_unique<DescriptorObj>(in);
}
// Dereferences mValue without a test, so a constructor of this type has to set it.
EnumeratedObj::EnumeratedObj(const EnumeratedObj& other)
    : DescriptorObj(other), mValue(std::make_unique<DescriptorObj>(*other.mValue)) {}
void EnumeratedObj::write(LStream& out) const {
  DescriptorObj::write(out);
  mValue->DescriptorObj::write(out);
}
void EnumeratedObj::Dump(FILE* file, SInt32 indent) const {
  DumpIndent(file, indent + 1);
  mValue->Dump(file, indent + 1);
}
EnumeratedObj* EnumeratedObj::MakeObject(const EnumeratedObj&, LStream& in) { return new EnumeratedObj(in); }

// ---- kept values and items -----------------------------------------------------

namespace {

// Walks one value by the descriptor layout and keeps every byte it reads.
// Every length and count is checked against the stream before use, so a
// value can keep no more bytes than the stream holds.
class RawValueReader {
public:
  RawValueReader(LStream& in, std::vector<UInt8>& out) : mIn(in), mOut(out) {}

  // The type code has been read by the caller. For nested values Long has put it into the kept
  // bytes; for the outermost value it is not there, and RawValueObj::write supplies it from mKey.
  void Value(UInt32 type) {
    NestingGuard guard;
    // IsDescriptorType and the switch below must list the same types. One added only there would
    // fall to the default case, take no bytes and leave the stream standing at the start of its
    // data.
    if (!RawValueObj::IsDescriptorType(type)) {
      char text[5];
      CodeText(type, text);
      // Keeps control bytes out of the message. Zero bytes stay and end the text early, so the
      // number is printed in hex beside it.
      for (char& c : text)
        if (c != 0 && (UInt8(c) < 0x20 || UInt8(c) > 0x7E)) c = '?';
      throw CLoggingException("MakeObject", "descriptor value of unknown type '%s' (0x%08X)", text,
                              unsigned(type));
    }
    switch (type) {
      case Code("Objc"):
      case Code("GlbO"): Body(); break;
      case Code("ObAr"):
        Take(4);  // the object count
        Body();
        break;
      case Code("VlLs"):
      case Code("obj "): {
        const SInt32 count = Count("descriptor list");
        // Long runs before the call, so the element's type is kept ahead of its data. A list of
        // two bools keeps 4 + 2 * (4 + 1) = 14 bytes.
        for (SInt32 i = 0; i < count; ++i) Value(Long());
        break;
      }
      case Code("doub"):
      case Code("comp"): Take(8); break;
      // Four bytes of unit and eight of double.
      case Code("UntF"): Take(12); break;
      case Code("UnFl"):
        Take(4);  // the unit
        Take(SInt64(Count("descriptor unit values")) * 8);
        break;
      case Code("TEXT"): Unicode(); break;
      case Code("enum"):
        Key();
        Key();
        break;
      case Code("long"):
      case Code("Idnt"):
      case Code("indx"): Take(4); break;
      case Code("bool"): Take(1); break;
      case Code("type"):
      case Code("GlbC"):
      case Code("Clss"):
        Unicode();
        Key();
        break;
      case Code("alis"):
      case Code("tdta"):
      case Code("Pth "): Take(Count("descriptor data")); break;
      case Code("prop"):
        Unicode();
        Key();
        Key();
        break;
      case Code("Enmr"):
        Unicode();
        Key();
        Key();
        Key();
        break;
      case Code("rele"):
        Unicode();
        Key();
        Take(4);
        break;
      case Code("name"):
        Unicode();
        Key();
        Unicode();
        break;
      default: break;
    }
  }

private:
  // The place is remembered as an offset, since resize may move the buffer. Zero bytes is a valid
  // request and leaves both stream and buffer alone.
  void Take(SInt64 n) {
    if (n <= 0) return;
    mIn.CheckReadable(n, "descriptor value");
    const size_t at = mOut.size();
    mOut.resize(at + size_t(n));
    mIn.ReadData(mOut.data() + at, SInt32(n));
  }
  // Appends the four bytes first and decodes them from the buffer, so a count or type steers the
  // walk and is also kept exactly as read.
  UInt32 Long() {
    const size_t at = mOut.size();
    Take(4);
    return (UInt32(mOut[at]) << 24) | (UInt32(mOut[at + 1]) << 16) | (UInt32(mOut[at + 2]) << 8) |
           UInt32(mOut[at + 3]);
  }
  SInt32 Count(const char* what) {
    const SInt32 n = SInt32(Long());
    if (n < 0) throw CLoggingException("MakeObject", "%s of negative length %d", what, int(n));
    return n;
  }
  // A key: 0 and a code, or a name's length and bytes.
  void Key() {
    const SInt32 length = Count("descriptor key");
    Take(length == 0 ? 4 : length);
  }
  void Unicode() { Take(SInt64(Count("descriptor text")) * 2); }
  // Class name, class identifier, item count, then each item's key, type
  // and value.
  void Body() {
    Unicode();
    Key();
    const SInt32 count = Count("descriptor object");
    // Each round takes at least nine bytes, a five-byte key and a four-byte type, so a count that
    // is too large ends in the check in Take.
    for (SInt32 i = 0; i < count; ++i) {
      Key();
      Value(Long());
    }
  }

  LStream& mIn;
  std::vector<UInt8>& mOut;
};

}  // namespace

// Tells which type codes have a known layout, so that their end can be found in the stream.
bool RawValueObj::IsDescriptorType(UInt32 type) {
  switch (type) {
    case Code("Objc"):
    case Code("GlbO"):
    case Code("ObAr"):
    case Code("VlLs"):
    case Code("obj "):
    case Code("doub"):
    case Code("comp"):
    case Code("UntF"):
    case Code("UnFl"):
    case Code("TEXT"):
    case Code("enum"):
    case Code("long"):
    case Code("Idnt"):
    case Code("indx"):
    case Code("bool"):
    case Code("type"):
    case Code("GlbC"):
    case Code("Clss"):
    case Code("alis"):
    case Code("tdta"):
    case Code("Pth "):
    case Code("prop"):
    case Code("Enmr"):
    case Code("rele"):
    case Code("name"): return true;
    default: return false;
  }
}

// The type becomes the key and the walk fills mData. An unknown type or a false length throws out
// of the constructor, and no half-read object remains.
RawValueObj::RawValueObj(UInt32 type, LStream& in) : DescriptorObj(type) { RawValueReader(in, mData).Value(type); }

void RawValueObj::write(LStream& out) const {
  WriteUInt32(out, mKey);
  if (!mData.empty()) out.WriteData(mData.data(), SInt32(mData.size()));
}

void RawValueObj::ExtraDump(FILE* file, SInt32 indent) const {
  Tabs(file, indent);
  std::fprintf(file, "Kept value of %d bytes\n", int(mData.size()));
}

// Takes over only the key's identity, so the raw value is sure to be child 0, where GetValue looks
// for it.
KeptItemDescriptorObj::KeptItemDescriptorObj(const DescriptorObj& key, LStream& in) {
  DescriptorObj::operator=(key);
  const UInt32 type = ReadUInt32(in);
  addChild(new RawValueObj(type, in));
}

// The child writes its own type code and bytes, so key, type and data follow each other as they
// were read.
void KeptItemDescriptorObj::write(LStream& out) const {
  DescriptorObj::write(out);
  WriteChildren(out);
}

const RawValueObj* KeptItemDescriptorObj::GetValue() const {
  return mChildren.empty() ? nullptr : dynamic_cast<const RawValueObj*>(mChildren.front().get());
}

// Ends at the count or at the first zero unit, which is consumed but not stored.
void Objc::read(LStream& in) {
  mName.clear();
  const SInt32 count = ReadSInt32(in);
  for (SInt32 i = 0; i < count; ++i) {
    const UInt16 unit = ReadUInt16(in);
    if (unit == 0) break;
    mName.push_back(wchar_t(unit));
  }
}
// A non-empty name goes out without a closing zero: "ab" is the count 2 and two units. The empty
// name is the one case with a zero unit.
void Objc::write(LStream& out) const {
  if (mName.empty()) {
    WriteEmptyName(out);
    return;
  }
  WriteUInt32(out, UInt32(mName.size()));
  for (wchar_t c : mName) WriteUInt16(out, UInt16(UInt32(c) & 0xFFFF));
}

// ---- containers --------------------------------------------------------------

ValDescriptorObj::ValDescriptorObj() = default;
ValDescriptorObj::ValDescriptorObj(LStream& in) { ValDescriptorObj::read(in); }
ValDescriptorObj::ValDescriptorObj(double value) { addChild(new DoubleObj(value)); }
ValDescriptorObj::ValDescriptorObj(const std::string& text) { addChild(new TextObj(text)); }
ValDescriptorObj::ValDescriptorObj(const std::wstring& text) { addChild(new TextObj(text)); }

void ValDescriptorObj::read(LStream& in) { ReadEnumeration(in); }

void ValDescriptorObj::write(LStream& out) const {
  DescriptorObj::write(out);
  // A key has to be followed by a value, or the next item's bytes would be read as one. With
  // nothing to write, a double of 0.0 fills the place.
  if (CountWritten() == 0) {
    DoubleObj(0.0).write(out);
    return;
  }
  WriteChildren(out);
}

void ValDescriptorObj::ExtraDump(FILE* file, SInt32) const {
  if (size() == 0) std::fputs("empty ValDescriptorObj", file);
}

namespace {
// Finds the first child of the wanted type; null slots fail the cast and are passed over.
template <class T>
T* FirstOf(const std::vector<std::unique_ptr<DescriptorObj>>& children) {
  for (const auto& child : children)
    if (auto* t = dynamic_cast<T*>(child.get())) return t;
  return nullptr;
}
}  // namespace

// Changes the first double in place or adds one. Children of other types stay, and GetDoubleValue
// prefers the double to a long that stands before it. The setters for long, bool and unit work
// alike, each on its own type.
void ValDescriptorObj::AddDoubleValue(double v) {
  if (auto* d = FirstOf<DoubleObj>(mChildren)) {
    d->SetValue(v);
  } else {
    addChild(new DoubleObj(v));
  }
}

void ValDescriptorObj::AddLongValue(SInt32 v) {
  if (auto* l = FirstOf<LongObj>(mChildren)) {
    l->SetValue(v);
  } else {
    addChild(new LongObj(v));
  }
}

void ValDescriptorObj::AddBoolValue(bool v) {
  for (auto& child : mChildren)
    if (dynamic_cast<BoolObj*>(child.get())) {
      // Swaps the object in its slot, so the index holds but a pointer got earlier from getChild
      // to the old value is no longer valid.
      child = std::make_unique<BoolObj>(v);
      return;
    }
  addChild(new BoolObj(v));
}

void ValDescriptorObj::AddUnitValue(UInt32 unit, double value, TValueRangeType range) {
  if (auto* u = FirstOf<UnitObj>(mChildren)) {
    u->SetUnitValue(unit, value, range);
  } else {
    addChild(new UnitObj(unit, value, range));
  }
}

void ValDescriptorObj::AddAngleValue(double degrees) {
  // One turn is taken off angles above 180: 270 becomes -90, while 180 stays.
  if (degrees > 180.0) degrees -= 360.0;
  AddUnitValue(Code("#Ang"), degrees, kValueRangeAngle);
}

void ValDescriptorObj::AddPixelValue(double pixels) { AddUnitValue(Code("#Pxl"), pixels, kValueRangeNone); }

void ValDescriptorObj::AddPercentageValue(double value, TValueRangeType range) {
  AddUnitValue(Code("#Prc"), value, range);
}

EnumerationObj::EnumerationObj(UInt32 type, UInt32 enumeration) : mType(type), mEnumeration(enumeration) {}

// Both halves are keys: a four-character code, or a name.  A type given as
// a name is dropped; a value given as a name is kept in the name buffer.
EnumerationObj::EnumerationObj(LStream& in) {
  // Unlike EnumeratedObj, this constructor takes the type code itself, so the stream must still
  // stand in front of it.
  ReadUInt32(in);  // the type code ('enum')
  DescriptorObj type(in);
  mType = type.GetKey();
  DescriptorObj value(in);
  mEnumeration = value.GetKey();
  std::memcpy(mName, value.GetName(), sizeof(mName));
}

// Writes a whole item: its key, the type code, the enumeration type, then the value. Here mName
// holds the value's name and not the item's, so it is written last and takes precedence over
// mEnumeration.
void EnumerationObj::write(LStream& out) const {
  WriteID(out, mKey);
  WriteUInt32(out, Code("enum"));
  WriteID(out, mType);
  if (mName[0] != 0) {
    WriteStringID(out, mName);
  } else {
    WriteID(out, mEnumeration);
  }
}

ReferenceObj::ReferenceObj() : DescriptorObj(Code("Objc")) {}
ReferenceObj::ReferenceObj(UInt32 code) : DescriptorObj(code) {}
ReferenceObj::ReferenceObj(LStream& in) : DescriptorObj(Code("Objc")) { ReferenceObj::read(in); }
ReferenceObj::ReferenceObj(const ReferenceObj& other) : DescriptorObj() { (void)other; }

// Class name, identifier, count, then the items. Each item has its own try block, so the handlers
// decide whether one failure ends the whole read.
void ReferenceObj::read(LStream& in) {
  mClassName.read(in);
  DescriptorObj identifier(in);
  mKey = identifier.GetKey();
  const SInt32 count = ReadSInt32(in);
  for (SInt32 i = 0; i < count; ++i) {
    try {
      DescriptorObj key(in);
      addChild(MakeObject(key, in));
    } catch (const CException& e) {
      // Reported as a plain exception of the family, message and code kept.
      throw CException(e.what(), e.error());
    } catch (const std::bad_alloc&) {
      // Has to stand before the catch-all, which would otherwise swallow it and carry on without
      // memory.
      throw;
    } catch (...) {
      // Anything else passes over the item and goes on with the next one.
    }
  }
}

void ReferenceObj::write(LStream& out) const {
  mClassName.write(out);
  WriteID(out, mKey);
  WriteUInt32(out, CountWritten());
  WriteChildren(out);
}

MiniListDescriptorObj::MiniListDescriptorObj() = default;
MiniListDescriptorObj::MiniListDescriptorObj(LStream& in) { MiniListDescriptorObj::read(in); }
// Starts at the count, so the key that write puts in front must already be taken. Empty items keep
// their slots.
void MiniListDescriptorObj::read(LStream& in) { ReadItems(in, ReadSInt32(in), true); }
void MiniListDescriptorObj::write(LStream& out) const {
  WriteID(out, mKey);
  WriteUInt32(out, CountWritten());
  WriteChildren(out);
}

VirtualListDescriptorObj::VirtualListDescriptorObj() = default;
VirtualListDescriptorObj::VirtualListDescriptorObj(LStream& in) : DescriptorObj(Code("VlLs")) {
  VirtualListDescriptorObj::read(in);
}
void VirtualListDescriptorObj::read(LStream& in) {
  const SInt32 count = ReadSInt32(in);
  // List elements have no key, only a type code and data, hence ReadEnumeration and not ReadItems.
  // Nested lists are held by its depth limit.
  for (SInt32 i = 0; i < count; ++i) ReadEnumeration(in);
}
void VirtualListDescriptorObj::write(LStream& out) const {
  DescriptorObj::write(out);
  WriteUInt32(out, Code("VlLs"));
  WriteUInt32(out, CountWritten());
  WriteChildren(out);
}

RootDescriptorObj::RootDescriptorObj() : DescriptorObj(Code("null")) {}
RootDescriptorObj::RootDescriptorObj(LStream& in) : DescriptorObj(Code("null")) { RootDescriptorObj::read(in); }
// Items that MakeObject returns as null are dropped, so a child's index may be lower than its
// position in the stream.
void RootDescriptorObj::read(LStream& in) { ReadItems(in, ReadSInt32(in), false); }
void RootDescriptorObj::write(LStream& out) const {
  WriteID(out, Code("null"));
  WriteUInt32(out, CountWritten());
  WriteChildren(out);
}

RootObjc::RootObjc() : DescriptorObj(Code("null")) {}
RootObjc::RootObjc(LStream& in) : DescriptorObj(Code("null")) { RootObjc::read(in); }
// The order is fixed and mirrored by write: class name, key, count, items. The key read here
// replaces the one set by the constructor.
void RootObjc::read(LStream& in) {
  mClassName.read(in);
  DescriptorObj::read(in);
  ReadItems(in, ReadSInt32(in), true);
}
// With an empty class name, a code as key and no items this makes 6 + 8 + 4 = 18 bytes. Null slots
// kept by read are left out of both the count and the items.
void RootObjc::write(LStream& out) const {
  mClassName.write(out);
  DescriptorObj::write(out);
  WriteUInt32(out, CountWritten());
  WriteChildren(out);
}
