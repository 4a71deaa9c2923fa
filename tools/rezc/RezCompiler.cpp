// The resource compiler's reader of the text form (README.md) and its
// writer of resource files.
#include "RezCompiler.h"

#include <cctype>
#include <cmath>
#include <cstddef>
#include <string>
#include <set>
#include <utility>

#include "toolbox/MacRoman.h"
#include "toolbox/ResourceFormat.h"
#include "toolbox/Resources.h"

namespace rezc {
namespace {

// Largest resource the compiler makes: data offsets of the format reach
// 16 MB in all.
constexpr size_t kMaxResourceSize = 16 * 1024 * 1024;
// Most data one resource file holds: every data block (a 4-byte length and
// the resource's bytes) must begin within the 3-byte data offsets, so even
// the last block begins at 16 MB - 1 at most and holds one resource of at
// most 16 MB.  Checked while compiling, so that sources cannot make the
// compiler hold more than any file could take; Write still refuses a set
// whose blocks do not all begin within the offsets in the file's order.
constexpr size_t kBlockLengthSize = 4;
constexpr size_t kMaxDataTotal = resfmt::kMaxDataOffset + kBlockLengthSize + kMaxResourceSize;

struct Token {
  enum Kind { End, Ident, Number, String, Code, Punct } kind = End;
  std::string text;   // identifier or punctuation
  std::string bytes;  // Mac Roman bytes of a string or code
  SInt64 value = 0;   // integer value of a number
  bool fraction = false;
  double real = 0;    // value of a number with a fraction
  int line = 0;
  int column = 0;
};

struct Mistake {
  int line;
  int column;
  std::string message;
};

[[noreturn]] void Fail(const Token& at, std::string message) {
  throw Mistake{at.line, at.column, std::move(message)};
}

// ---------------------------------------------------------------------------
// Lexer.

class Lexer {
 public:
  explicit Lexer(std::string_view text) : mText(text) {}

  std::vector<Token> Run() {
    std::vector<Token> tokens;
    for (;;) {
      SkipBlanks();
      Token t;
      t.line = mLine;
      t.column = Column();
      if (mPos >= mText.size()) {
        tokens.push_back(t);
        return tokens;
      }
      const char c = mText[mPos];
      if (IsIdentStart(c)) {
        t.kind = Token::Ident;
        while (mPos < mText.size() && IsIdentChar(mText[mPos])) t.text += mText[mPos++];
      } else if (c >= '0' && c <= '9') {
        LexNumber(&t);
      } else if (c == '"') {
        t.kind = Token::String;
        t.bytes = LexQuoted('"', t);
      } else if (c == '\'') {
        t.kind = Token::Code;
        t.bytes = LexQuoted('\'', t);
        if (t.bytes.empty() || t.bytes.size() > 4) Fail(t, "a code in single quotes has one to four characters");
      } else if (std::string_view("{}[](),+-=").find(c) != std::string_view::npos) {
        t.kind = Token::Punct;
        t.text = std::string(1, c);
        ++mPos;
      } else {
        Fail(t, std::string("unexpected character '") + c + "'");
      }
      tokens.push_back(std::move(t));
    }
  }

 private:
  static bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
  static bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
  int Column() const { return int(mPos - mLineStart) + 1; }

  void NewLine() {
    ++mLine;
    mLineStart = mPos;
  }

  void SkipBlanks() {
    while (mPos < mText.size()) {
      const char c = mText[mPos];
      if (c == '\n') {
        ++mPos;
        NewLine();
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++mPos;
      } else if (c == '#' || (c == '/' && mPos + 1 < mText.size() && mText[mPos + 1] == '/')) {
        while (mPos < mText.size() && mText[mPos] != '\n') ++mPos;
      } else if (c == '/' && mPos + 1 < mText.size() && mText[mPos + 1] == '*') {
        Token at;
        at.line = mLine;
        at.column = Column();
        mPos += 2;
        for (;;) {
          if (mPos + 1 >= mText.size()) Fail(at, "comment not closed");
          if (mText[mPos] == '*' && mText[mPos + 1] == '/') {
            mPos += 2;
            break;
          }
          if (mText[mPos++] == '\n') NewLine();
        }
      } else {
        return;
      }
    }
  }

  void LexNumber(Token* t) {
    t->kind = Token::Number;
    const size_t start = mPos;
    if (mText[mPos] == '0' && mPos + 1 < mText.size() && (mText[mPos + 1] == 'x' || mText[mPos + 1] == 'X')) {
      mPos += 2;
      SInt64 v = 0;
      size_t digits = 0;
      while (mPos < mText.size() && std::isxdigit(UInt8(mText[mPos]))) {
        const char c = mText[mPos++];
        const int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        v = v * 16 + d;
        if (v > 0xFFFFFFFFLL) Fail(*t, "number too large");
        ++digits;
      }
      if (digits == 0) Fail(*t, "hexadecimal number without digits");
      t->value = v;
    } else {
      SInt64 v = 0;
      while (mPos < mText.size() && mText[mPos] >= '0' && mText[mPos] <= '9') {
        v = v * 10 + (mText[mPos++] - '0');
        if (v > 0xFFFFFFFFLL) Fail(*t, "number too large");
      }
      t->value = v;
      if (mPos + 1 < mText.size() && mText[mPos] == '.' && mText[mPos + 1] >= '0' && mText[mPos + 1] <= '9') {
        ++mPos;
        while (mPos < mText.size() && mText[mPos] >= '0' && mText[mPos] <= '9') ++mPos;
        t->fraction = true;
        t->real = std::stod(std::string(mText.substr(start, mPos - start)));
      }
    }
    if (mPos < mText.size() && IsIdentChar(mText[mPos])) Fail(*t, "malformed number");
    t->text = std::string(mText.substr(start, mPos - start));
  }

  // A quoted text as Mac Roman bytes.  Plain characters are UTF-8 and are
  // converted; escapes give bytes directly.
  std::string LexQuoted(char quote, const Token& at) {
    ++mPos;
    std::string out, run;
    auto flush = [&]() {
      std::string converted;
      if (!macroman::FromUTF8(run, &converted))
        Fail(at, "text is not UTF-8 or holds a character that Mac Roman lacks");
      out += converted;
      run.clear();
    };
    for (;;) {
      if (mPos >= mText.size() || mText[mPos] == '\n') Fail(at, "text not closed");
      const char c = mText[mPos++];
      if (c == quote) break;
      if (c != '\\') {
        run += c;
        continue;
      }
      if (mPos >= mText.size()) Fail(at, "text not closed");
      const char e = mText[mPos++];
      char byte;
      switch (e) {
        case '\\': byte = '\\'; break;
        case '"': byte = '"'; break;
        case '\'': byte = '\''; break;
        case 'n': byte = 0x0A; break;
        case 'r': byte = 0x0D; break;
        case 't': byte = 0x09; break;
        case '0': byte = 0x00; break;
        case 'x': {
          int v = 0;
          for (int i = 0; i < 2; ++i) {
            if (mPos >= mText.size() || !std::isxdigit(UInt8(mText[mPos])))
              Fail(at, "\\x wants two hexadecimal digits");
            const char h = mText[mPos++];
            v = v * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
          }
          byte = char(v);
          break;
        }
        default:
          Fail(at, std::string("unknown escape \\") + e);
      }
      flush();
      out += byte;
    }
    flush();
    return out;
  }

  std::string_view mText;
  size_t mPos = 0;
  int mLine = 1;
  size_t mLineStart = 0;
};

// ---------------------------------------------------------------------------
// Parser.

void Put(std::vector<UInt8>& out, UInt64 v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(UInt8(v >> (8 * i)));
}

class Parser {
 public:
  Parser(std::vector<Token> tokens, std::vector<CompiledResource>* resources, const std::string& origin)
      : mTokens(std::move(tokens)), mResources(resources), mOrigin(origin) {
    for (const CompiledResource& r : *mResources) mDataTotal += kBlockLengthSize + r.data.size();
  }

  void Run() {
    while (Peek().kind != Token::End) {
      const Token& t = Next();
      if (!IsIdent(t, "resource")) Fail(t, "expected 'resource'");
      Resource(t);
    }
  }

 private:
  const Token& Peek() const { return mTokens[mAt]; }
  const Token& Next() {
    const Token& t = mTokens[mAt];
    if (mAt + 1 < mTokens.size()) ++mAt;
    return t;
  }
  static bool IsIdent(const Token& t, const char* word) { return t.kind == Token::Ident && t.text == word; }
  static bool IsPunct(const Token& t, char c) { return t.kind == Token::Punct && t.text[0] == c; }
  void Expect(char c) {
    const Token& t = Next();
    if (!IsPunct(t, c)) Fail(t, std::string("expected '") + c + "'");
  }

  SInt64 Term() {
    const Token& t = Next();
    if (IsPunct(t, '-')) return -Term();
    if (IsPunct(t, '(')) {
      const SInt64 v = Expression();
      Expect(')');
      return v;
    }
    if (t.kind == Token::Number) {
      if (t.fraction) Fail(t, "a whole number is wanted here");
      return t.value;
    }
    if (t.kind == Token::Code) {
      SInt64 v = 0;
      for (char c : t.bytes) v = (v << 8) | UInt8(c);
      return v;
    }
    Fail(t, "expected a number");
  }

  SInt64 Expression() {
    SInt64 v = Term();
    while (IsPunct(Peek(), '+') || IsPunct(Peek(), '-')) {
      const bool plus = Next().text[0] == '+';
      const SInt64 w = Term();
      v = plus ? v + w : v - w;
      if (v > 0xFFFFFFFFLL || v < -0x80000000LL) Fail(Peek(), "number out of range");
    }
    return v;
  }

  SInt64 Ranged(SInt64 lo, SInt64 hi, const char* what) {
    const Token& at = Peek();
    const SInt64 v = Expression();
    if (v < lo || v > hi) Fail(at, std::string(what) + " out of range (" + std::to_string(v) + ")");
    return v;
  }

  // One or more adjacent strings, joined.
  std::string Text() {
    const Token& t = Next();
    if (t.kind != Token::String) Fail(t, "expected a string");
    std::string s = t.bytes;
    while (Peek().kind == Token::String) s += Next().bytes;
    return s;
  }

  ResType Code() {
    const Token& t = Next();
    if (t.kind != Token::Code || t.bytes.size() != 4) Fail(t, "expected a four-character code in single quotes");
    ResType v = 0;
    for (char c : t.bytes) v = (v << 8) | UInt8(c);
    return v;
  }

  void Resource(const Token& start) {
    CompiledResource r;
    r.type = Code();
    r.id = SInt16(Ranged(-32768, 32767, "resource id"));
    r.where = mOrigin + ":" + std::to_string(start.line);
    if (Peek().kind == Token::String) {
      const Token& at = Peek();
      r.name = Text();
      if (r.name.size() > 255) Fail(at, "a resource name has at most 255 bytes");
      r.hasName = !r.name.empty();
    }
    static const std::pair<const char*, UInt8> kAttributes[] = {
        {"sysheap", resSysHeap}, {"purgeable", resPurgeable}, {"locked", resLocked},
        {"protected", resProtected}, {"preload", resPreload}};
    while (Peek().kind == Token::Ident) {
      const Token& t = Next();
      bool known = false;
      for (const auto& [word, bit] : kAttributes) {
        if (t.text == word) {
          r.attributes |= bit;
          known = true;
        }
      }
      if (!known) Fail(t, "unknown attribute '" + t.text + "'");
    }
    Expect('{');
    Fields(r.data, 0);
    Expect('}');
    for (const CompiledResource& other : *mResources) {
      if (other.type == r.type && other.id == r.id)
        Fail(start, "resource " + TypeText(r.type) + " " + std::to_string(r.id) + " is described already at " + other.where);
    }
    mDataTotal += kBlockLengthSize + r.data.size();
    mResources->push_back(std::move(r));
  }

  static std::string TypeText(ResType t) {
    std::string s = "'";
    for (int i = 3; i >= 0; --i) s += macroman::ToUTF8(std::string(1, char(t >> (8 * i))));
    return s + "'";
  }

  // Refuses a resource of `size` bytes when it is too large by itself or
  // when its data block would take the data of all resources beyond what
  // one resource file holds.
  void CheckSize(size_t size, const Token& at) {
    if (size > kMaxResourceSize) Fail(at, "resource larger than 16 MB");
    if (mDataTotal + kBlockLengthSize + size > kMaxDataTotal)
      Fail(at, "the resources take more data than a resource file holds");
  }
  void CheckSize(const std::vector<UInt8>& out, const Token& at) { CheckSize(out.size(), at); }

  void Fields(std::vector<UInt8>& out, size_t depth) {
    if (depth > 32) Fail(Peek(), "arrays nested too deeply");
    while (!IsPunct(Peek(), '}') && Peek().kind != Token::End) Field(out, depth);
  }

  void Field(std::vector<UInt8>& out, size_t depth) {
    const Token& t = Next();
    if (t.kind != Token::Ident) Fail(t, "expected a field");
    const std::string& k = t.text;
    if (k == "byte") {
      Put(out, UInt64(Ranged(-128, 255, "byte")), 1);
    } else if (k == "word") {
      Put(out, UInt64(Ranged(-32768, 65535, "word")), 2);
    } else if (k == "long") {
      Put(out, UInt64(Ranged(-0x80000000LL, 0xFFFFFFFFLL, "long")), 4);
    } else if (k == "fixed") {
      bool negative = false;
      if (IsPunct(Peek(), '-')) {
        Next();
        negative = true;
      }
      const Token& n = Next();
      if (n.kind != Token::Number) Fail(n, "expected a number");
      double v = n.fraction ? n.real : double(n.value);
      if (negative) v = -v;
      const double scaled = std::round(v * 65536.0);
      if (scaled < -2147483648.0 || scaled > 2147483647.0) Fail(n, "fixed value out of range");
      Put(out, UInt64(SInt64(scaled)), 4);
    } else if (k == "ostype") {
      Put(out, Code(), 4);
    } else if (k == "point" || k == "rect") {
      const int n = k == "point" ? 2 : 4;
      for (int i = 0; i < n; ++i) {
        if (i > 0) Expect(',');
        Put(out, UInt64(Ranged(-32768, 32767, "coordinate")), 2);
      }
    } else if (k == "pstring") {
      const Token& at = Peek();
      const std::string s = Text();
      if (s.size() > 255) Fail(at, "a pstring has at most 255 bytes (this one has " + std::to_string(s.size()) + ")");
      out.push_back(UInt8(s.size()));
      out.insert(out.end(), s.begin(), s.end());
    } else if (k == "cstring") {
      const Token& at = Peek();
      const std::string s = Text();
      if (s.find('\0') != std::string::npos) Fail(at, "a cstring cannot hold a zero byte");
      out.insert(out.end(), s.begin(), s.end());
      out.push_back(0);
    } else if (k == "string") {
      const std::string s = Text();
      out.insert(out.end(), s.begin(), s.end());
    } else if (k == "hex") {
      const Token& at = Peek();
      const std::string s = Text();
      int pending = -1;
      for (char c : s) {
        if (c == ' ' || c == '\t') continue;
        if (!std::isxdigit(UInt8(c))) Fail(at, "hex wants hexadecimal digits");
        const int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        if (pending < 0) {
          pending = d;
        } else {
          out.push_back(UInt8(pending * 16 + d));
          pending = -1;
        }
      }
      if (pending >= 0) Fail(at, "hex wants an even number of digits");
    } else if (k == "fill") {
      const SInt64 n = Ranged(0, SInt64(kMaxResourceSize), "fill");
      CheckSize(out.size() + size_t(n), t);  // before the bytes are made
      out.insert(out.end(), size_t(n), 0);
    } else if (k == "align") {
      const Token& w = Next();
      size_t unit = 0;
      if (IsIdent(w, "word")) unit = 2;
      else if (IsIdent(w, "long")) unit = 4;
      else Fail(w, "align takes word or long");
      while (out.size() % unit != 0) out.push_back(0);
    } else if (k == "strings") {
      Expect('{');
      std::vector<std::string> list;
      while (Peek().kind == Token::String) {
        const Token& at = Peek();
        list.push_back(Next().bytes);
        if (list.back().size() > 255) Fail(at, "a string of a list has at most 255 bytes");
      }
      const Token& end = Peek();
      Expect('}');
      if (list.size() > 32767) Fail(end, "a string list holds at most 32767 strings");
      Put(out, list.size(), 2);
      for (const std::string& s : list) {
        out.push_back(UInt8(s.size()));
        out.insert(out.end(), s.begin(), s.end());
      }
    } else if (k == "array") {
      Array(out, depth);
    } else {
      Fail(t, "unknown field '" + k + "'");
    }
    CheckSize(out, t);
  }

  void Array(std::vector<UInt8>& out, size_t depth) {
    int width = 0;
    SInt64 less = 0;
    if (Peek().kind == Token::Ident) {
      const Token& w = Next();
      if (w.text == "byte") width = 1;
      else if (w.text == "word") width = 2;
      else if (w.text == "long") width = 4;
      else Fail(w, "an array's count is a byte, word or long");
      if (IsPunct(Peek(), '-')) {
        Next();
        const Token& n = Next();
        if (n.kind != Token::Number || n.fraction || n.value != 1) Fail(n, "only '- 1' may follow the count's width");
        less = 1;
      }
    }
    const Token& open = Peek();
    Expect('{');
    const size_t countAt = out.size();
    out.insert(out.end(), size_t(width), 0);
    SInt64 count = 0;
    while (IsPunct(Peek(), '{')) {
      Next();
      Fields(out, depth + 1);
      Expect('}');
      ++count;
      CheckSize(out, open);
    }
    Expect('}');
    if (width > 0) {
      const SInt64 stored = count - less;
      const SInt64 limit = width == 1 ? 0xFF : width == 2 ? 0xFFFF : 0xFFFFFFFFLL;
      if (stored > limit) Fail(open, "too many elements for the array's count");
      // A count of -1 (no elements, stored less one) is all ones.
      const UInt64 bits = UInt64(stored);
      for (int i = 0; i < width; ++i) out[countAt + size_t(i)] = UInt8(bits >> (8 * (width - 1 - i)));
    }
  }

  std::vector<Token> mTokens;
  size_t mAt = 0;
  std::vector<CompiledResource>* mResources;
  const std::string& mOrigin;
  size_t mDataTotal = 0;  // data blocks of the resources compiled so far
};

}  // namespace

bool Compiler::AddSource(std::string_view text, const std::string& origin) {
  // The source's resources are added in place and taken out again when it
  // has a mistake, so earlier resources are never copied.
  const size_t before = mResources.size();
  try {
    Parser parser(Lexer(text).Run(), &mResources, origin);
    parser.Run();
  } catch (const Mistake& m) {
    mResources.erase(mResources.begin() + std::ptrdiff_t(before), mResources.end());
    mErrors.push_back(origin + ":" + std::to_string(m.line) + ":" + std::to_string(m.column) + ": " + m.message);
    return false;
  }
  catch (...) {
    mResources.erase(mResources.begin() + std::ptrdiff_t(before), mResources.end());
    throw;
  }
  return true;
}

bool Compiler::Write(std::vector<UInt8>* out) {
  if (!mErrors.empty()) return false;
  resfmt::Image image;
  for (const CompiledResource& r : mResources) {
    resfmt::Type* type = nullptr;
    for (resfmt::Type& t : image.types)
      if (t.type == r.type) type = &t;
    if (type == nullptr) {
      image.types.push_back(resfmt::Type{r.type, {}});
      type = &image.types.back();
    }
    resfmt::Resource res;
    res.id = r.id;
    res.attributes = r.attributes;
    res.hasName = r.hasName;
    res.name = r.name;
    res.data = r.data.data();
    res.size = UInt32(r.data.size());
    type->resources.push_back(std::move(res));
  }
  // Data blocks and names follow the map: type by type, in source order.
  UInt64 order = 0;
  for (resfmt::Type& t : image.types) {
    for (resfmt::Resource& res : t.resources) {
      res.dataOrder = order;
      res.nameOrder = order;
      ++order;
    }
  }
  if (resfmt::Serialize(image, out) != noErr) {
    mErrors.push_back("the resources do not fit a resource file (16 MB of data, 64 KB of map)");
    return false;
  }
  return true;
}

}  // namespace rezc
