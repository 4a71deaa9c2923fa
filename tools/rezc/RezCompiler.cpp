// The resource compiler's reader of the text form (README.md) and its
// writer of resource files.
#include "RezCompiler.h"

#include "RezPNG.h"

#include <cctype>
#include <algorithm>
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

// The kind decides which fields count: text for identifiers and punctuation, bytes for strings and
// codes, value or real for numbers. The End token carries only its position, so that mistakes at
// the end of the source can still be placed.
struct Token {
  enum Kind { End, Ident, Number, String, Code, Punct } kind = End;
  std::string text;   // identifier or punctuation
  std::string bytes;  // Mac Roman bytes of a string or code
  SInt64 value = 0;   // integer value of a number
  // Set only for decimals such as 12.5. The field value then holds just the whole part, 12, so
  // readers must test this flag before using it.
  bool fraction = false;
  double real = 0;    // value of a number with a fraction
  int line = 0;
  int column = 0;
};

// Thrown by Fail and caught in Compiler::AddSource, so the first mistake ends the reading of a
// source.
struct Mistake {
  int line;
  int column;
  std::string message;
};

// Because this never returns, callers need no value or return statement after it.
[[noreturn]] void Fail(const Token& at, std::string message) {
  throw Mistake{at.line, at.column, std::move(message)};
}

// ---------------------------------------------------------------------------
// Lexer.

class Lexer {
 public:
  // Only a view is kept: the text must outlive the lexer. The tokens own their strings and may
  // outlive both.
  explicit Lexer(std::string_view text) : mText(text) {}

  // Turns the whole text into tokens before any parsing starts. The list ends with one End token,
  // which the parser relies on to look ahead without checking bounds.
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
        // The length is counted in Mac Roman bytes after conversion, so an accented letter that
        // takes two bytes in UTF-8 counts as one.
        if (t.bytes.empty() || t.bytes.size() > 4) Fail(t, "a code in single quotes has one to four characters");
      } else if (std::string_view("{}[](),+-=").find(c) != std::string_view::npos) {
        // Signs are tokens of their own and not part of a number; the parser applies them.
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
  // Columns start at 1 and count bytes: a tab is one column and a two-byte UTF-8 character is two.
  int Column() const { return int(mPos - mLineStart) + 1; }

  // To be called after the newline has been consumed, since the current position becomes the start
  // of the new line.
  void NewLine() {
    ++mLine;
    mLineStart = mPos;
  }

  // Skips white space, line comments opened by # or by two slashes, and block comments. Line
  // comments stop before their newline so that the branch above counts it; block comments count
  // the newlines inside them. Block comments do not nest.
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
        // Remembers where the comment opens, so that an unclosed one is reported there and not at
        // the end of the text.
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

  // Reads a hexadecimal number, a decimal number or a decimal fraction, without a sign. A leading
  // zero does not mean octal: 010 is ten.
  void LexNumber(Token* t) {
    t->kind = Token::Number;
    const size_t start = mPos;
    if (mText[mPos] == '0' && mPos + 1 < mText.size() && (mText[mPos + 1] == 'x' || mText[mPos + 1] == 'X')) {
      mPos += 2;
      SInt64 v = 0;
      size_t digits = 0;
      while (mPos < mText.size() && std::isxdigit(UInt8(mText[mPos]))) {
        const char c = mText[mPos++];
        // Setting bit 0x20 makes a letter lower case, so 'B' and 'b' both give 11. Digits sort
        // before letters in ASCII, which is why the comparison with '9' is enough.
        const int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        v = v * 16 + d;
        // Tested after each digit, so v stays far below the limit of 64 bits however long the
        // number is.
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
      // A point counts only with a digit after it. The whole part has already passed the 32-bit
      // limit above.
      if (mPos + 1 < mText.size() && mText[mPos] == '.' && mText[mPos + 1] >= '0' && mText[mPos + 1] <= '9') {
        ++mPos;
        while (mPos < mText.size() && mText[mPos] >= '0' && mText[mPos] <= '9') ++mPos;
        t->fraction = true;
        t->real = std::stod(std::string(mText.substr(start, mPos - start)));
      }
    }
    // Catches letters run onto a number, such as 12ab or 0x1G, which would otherwise be read as a
    // number followed by an identifier.
    if (mPos < mText.size() && IsIdentChar(mText[mPos])) Fail(*t, "malformed number");
    t->text = std::string(mText.substr(start, mPos - start));
  }

  // A quoted text as Mac Roman bytes.  Plain characters are UTF-8 and are
  // converted; escapes give bytes directly.
  std::string LexQuoted(char quote, const Token& at) {
    // Steps over the opening quote; the closing one is consumed in the loop without being stored.
    ++mPos;
    std::string out, run;
    // Converts the plain characters gathered so far. They are gathered and not converted byte by
    // byte because a UTF-8 character can span several bytes.
    auto flush = [&]() {
      std::string converted;
      if (!macroman::FromUTF8(run, &converted))
        Fail(at, "text is not UTF-8 or holds a character that Mac Roman lacks");
      out += converted;
      run.clear();
    };
    for (;;) {
      // A quoted text cannot run over the end of a line; longer texts are written as adjacent
      // strings.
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
          // Exactly two digits are taken, so \x414 is the byte 0x41 followed by the character 4.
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
      // The text before the escape must go out first to keep the order. The escape's byte skips
      // the conversion, so \x8E stays the single byte 0x8E.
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
  // Writes the low bytes of v, highest first. Negative values arrive as two's complement: -2 in
  // two bytes becomes FF FE. Higher bits are dropped, so callers check the range beforehand.
  for (int i = bytes - 1; i >= 0; --i) out.push_back(UInt8(v >> (8 * i)));
}

// Recursive descent over the token list: Run reads resources, Resource reads a header and its
// fields, and Field either writes simple data or hands over to Array or Form. Data is appended
// straight to the resource's byte vector. References and pointers to tokens stay valid because
// mTokens is not changed after construction.
class Parser {
 public:
  Parser(std::vector<Token> tokens, std::vector<CompiledResource>* resources, const std::string& origin)
      : mTokens(std::move(tokens)), mResources(resources), mOrigin(origin) {
    // Resources of earlier sources count as well, because all of them go into the same file.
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
    // The position stops at the End token, so Next and Peek can be called at the end any number of
    // times and keep answering End.
    if (mAt + 1 < mTokens.size()) ++mAt;
    return t;
  }
  static bool IsIdent(const Token& t, const char* word) { return t.kind == Token::Ident && t.text == word; }
  static bool IsPunct(const Token& t, char c) { return t.kind == Token::Punct && t.text[0] == c; }
  void Expect(char c) {
    const Token& t = Next();
    if (!IsPunct(t, c)) Fail(t, std::string("expected '") + c + "'");
  }

  // Reads one operand: a number, a code, a parenthesized expression or a minus sign before another
  // operand. The range is left to the callers.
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
      // A code is a number with its first character highest: 'AB' is 0x4142, and a single
      // character such as 'M' is its byte value, 0x4D.
      for (char c : t.bytes) v = (v << 8) | UInt8(c);
      return v;
    }
    Fail(t, "expected a number");
  }

  // Adds and subtracts from left to right: 10 - 3 + 1 is 8. An adjacent plus or minus is therefore
  // taken as part of the value being read.
  SInt64 Expression() {
    SInt64 v = Term();
    while (IsPunct(Peek(), '+') || IsPunct(Peek(), '-')) {
      const bool plus = Next().text[0] == '+';
      const SInt64 w = Term();
      v = plus ? v + w : v - w;
      // Checked after each step, so a long chain of terms cannot overflow 64 bits.
      if (v > 0xFFFFFFFFLL || v < -0x80000000LL) Fail(Peek(), "number out of range");
    }
    return v;
  }

  // Reads an expression and holds it to lo through hi, both included. The first token is kept so
  // that the message points at the start of the expression and not behind it.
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

  // Unlike Term, which takes shorter codes, this wants all four bytes, as a resource type has.
  ResType Code() {
    const Token& t = Next();
    if (t.kind != Token::Code || t.bytes.size() != 4) Fail(t, "expected a four-character code in single quotes");
    ResType v = 0;
    for (char c : t.bytes) v = (v << 8) | UInt8(c);
    return v;
  }

  // Reads type, id, optional name, attributes and the braced fields, in that order. The resource
  // is added to the list only after its closing brace and the check for duplicates.
  void Resource(const Token& start) {
    CompiledResource r;
    r.type = Code();
    r.id = SInt16(Ranged(-32768, 32767, "resource id"));
    r.where = mOrigin + ":" + std::to_string(start.line);
    if (Peek().kind == Token::String) {
      const Token& at = Peek();
      r.name = Text();
      if (r.name.size() > 255) Fail(at, "a resource name has at most 255 bytes");
      // An empty string as name gives a resource without a name.
      r.hasName = !r.name.empty();
    }
    static const std::pair<const char*, UInt8> kAttributes[] = {
        {"sysheap", resSysHeap}, {"purgeable", resPurgeable}, {"locked", resLocked},
        {"protected", resProtected}, {"preload", resPreload}};
    // The attributes are the bare words before the brace. Their order is free, and repeating one
    // has no further effect because the bits are combined with OR.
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
    // Must be set before the fields are read: Form compares it with the type its word describes.
    mType = r.type;
    Fields(r.data, 0);
    Expect('}');
    // The list also holds resources from sources added earlier, so the same type and id in two
    // sources is refused, and the message names the first place.
    for (const CompiledResource& other : *mResources) {
      if (other.type == r.type && other.id == r.id)
        Fail(start, "resource " + TypeText(r.type) + " " + std::to_string(r.id) + " is described already at " + other.where);
    }
    // Adds the finished block to the total that CheckSize starts from for the next resource.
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
    // mDataTotal does not yet include the resource being built, so its length field and its
    // present size are added here.
    if (mDataTotal + kBlockLengthSize + size > kMaxDataTotal)
      Fail(at, "the resources take more data than a resource file holds");
  }
  void CheckSize(const std::vector<UInt8>& out, const Token& at) { CheckSize(out.size(), at); }

  void Fields(std::vector<UInt8>& out, size_t depth) {
    // Limits the recursion between Fields, Field and Array. The resource's own fields are at depth
    // 0, so 32 nested arrays are accepted and a 33rd is not.
    if (depth > 32) Fail(Peek(), "arrays nested too deeply");
    while (!IsPunct(Peek(), '}') && Peek().kind != Token::End) Field(out, depth);
  }

  // Reads one field word and its value and appends the bytes to out. Since out is the data of the
  // whole resource, its size is the current offset in that resource.
  void Field(std::vector<UInt8>& out, size_t depth) {
    const Token& t = Next();
    if (t.kind != Token::Ident) Fail(t, "expected a field");
    const std::string& k = t.text;
    if (k == "byte") {
      // Signed and unsigned notation are both allowed: byte -1 and byte 255 store the same FF. The
      // wider fields work alike.
      Put(out, UInt64(Ranged(-128, 255, "byte")), 1);
    } else if (k == "word") {
      Put(out, UInt64(Ranged(-32768, 65535, "word")), 2);
    } else if (k == "long") {
      Put(out, UInt64(Ranged(-0x80000000LL, 0xFFFFFFFFLL, "long")), 4);
    } else if (k == "fixed") {
      // The sign is handled here because Expression refuses fractions. A fixed value is therefore
      // one number with an optional minus, not a sum.
      bool negative = false;
      if (IsPunct(Peek(), '-')) {
        Next();
        negative = true;
      }
      const Token& n = Next();
      if (n.kind != Token::Number) Fail(n, "expected a number");
      double v = n.fraction ? n.real : double(n.value);
      if (negative) v = -v;
      // 16 bits of whole number and 16 of fraction: 1.5 becomes 98304, stored as 00 01 80 00.
      const double scaled = std::round(v * 65536.0);
      if (scaled < -2147483648.0 || scaled > 2147483647.0) Fail(n, "fixed value out of range");
      Put(out, UInt64(SInt64(scaled)), 4);
    } else if (k == "ostype") {
      Put(out, Code(), 4);
    } else if (k == "point" || k == "rect") {
      // A point is written V, H and a rectangle top, left, bottom, right, and the values are
      // stored in the order they are written.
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
      // A zero inside the text would end it early for a reader that looks for the terminator.
      if (s.find('\0') != std::string::npos) Fail(at, "a cstring cannot hold a zero byte");
      out.insert(out.end(), s.begin(), s.end());
      out.push_back(0);
    } else if (k == "string") {
      const std::string s = Text();
      out.insert(out.end(), s.begin(), s.end());
    } else if (k == "hex") {
      const Token& at = Peek();
      const std::string s = Text();
      // Holds the first digit of a byte until its partner comes, with -1 for none. Blanks may
      // stand anywhere, and a pair may be split across adjacent strings because Text joins them
      // first.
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
      // Padding is measured from the start of the resource, even inside an array element: at
      // offset 5, align long adds three zero bytes.
      const Token& w = Next();
      size_t unit = 0;
      if (IsIdent(w, "word")) unit = 2;
      else if (IsIdent(w, "long")) unit = 4;
      else Fail(w, "align takes word or long");
      while (out.size() % unit != 0) out.push_back(0);
    } else if (k == "strings") {
      Expect('{');
      std::vector<std::string> list;
      // Each literal is an element of its own here; adjacent strings are not joined as Text would
      // join them.
      while (Peek().kind == Token::String) {
        const Token& at = Peek();
        list.push_back(Next().bytes);
        if (list.back().size() > 255) Fail(at, "a string of a list has at most 255 bytes");
      }
      const Token& end = Peek();
      Expect('}');
      if (list.size() > 32767) Fail(end, "a string list holds at most 32767 strings");
      // The count word comes first, then each string with its length byte. An empty list is just
      // the two bytes 00 00.
      Put(out, list.size(), 2);
      for (const std::string& s : list) {
        out.push_back(UInt8(s.size()));
        out.insert(out.end(), s.begin(), s.end());
      }
    } else if (k == "array") {
      Array(out, depth);
    } else if (IsForm(k)) {
      Form(t, out);
    } else {
      Fail(t, "unknown field '" + k + "'");
    }
    // Repeated after each field, so that a resource that grows too large is refused near the field
    // responsible.
    CheckSize(out, t);
  }

  // Writes the elements one after another, preceded by their count when a width is given. The
  // optional "- 1" stores the count less one, so three elements under "word - 1" are stored as 00
  // 02. Without a width no count is written.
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
    // Reserves room for the count, which is known only after the elements are read. An offset is
    // kept because appending can move the vector's storage.
    const size_t countAt = out.size();
    out.insert(out.end(), size_t(width), 0);
    SInt64 count = 0;
    while (IsPunct(Peek(), '{')) {
      Next();
      Fields(out, depth + 1);
      Expect('}');
      ++count;
      // Checked per element against the opening brace; an element without fields adds no bytes and
      // passes.
      CheckSize(out, open);
    }
    Expect('}');
    if (width > 0) {
      const SInt64 stored = count - less;
      // The limit applies to the stored number, so a byte count with "- 1" allows 256 elements.
      const SInt64 limit = width == 1 ? 0xFF : width == 2 ? 0xFFFF : 0xFFFFFFFFLL;
      if (stored > limit) Fail(open, "too many elements for the array's count");
      // A count of -1 (no elements, stored less one) is all ones.
      const UInt64 bits = UInt64(stored);
      for (int i = 0; i < width; ++i) out[countAt + size_t(i)] = UInt8(bits >> (8 * (width - 1 - i)));
    }
  }


  // ---- readable forms of user-interface resources --------------------------
  // Each writes a whole resource of its type in the layout the toolbox's
  // readers take (toolbox/ResourceTemplates.h).

  static bool IsForm(const std::string& k) {
    // These words must agree with the table and the chain of calls in Form: a word accepted here
    // but not handled there would fall through to the colour cursor.
    return k == "dialog" || k == "dialogflags" || k == "items" || k == "control" || k == "menu" || k == "alert" ||
           k == "icon" || k == "coloricon" || k == "cursor" || k == "colorcursor";
  }

  // Checks that the word suits the resource's type and that no data precedes it, then hands over
  // to the writer for that form.
  void Form(const Token& t, std::vector<UInt8>& out) {
    static const std::pair<const char*, ResType> kTypes[] = {
        {"dialog", 'DLOG'}, {"dialogflags", 'dlgx'}, {"items", 'DITL'},     {"control", 'CNTL'},
        {"menu", 'MENU'},   {"alert", 'ALRT'},       {"icon", 'ICON'},      {"coloricon", 'cicn'},
        {"cursor", 'CURS'}, {"colorcursor", 'crsr'}};
    for (const auto& [word, type] : kTypes)
      if (t.text == word && type != mType)
        Fail(t, "'" + t.text + "' describes a " + TypeText(type) + " resource, not a " + TypeText(mType) + " one");
    if (!out.empty()) Fail(t, "'" + t.text + "' describes the whole resource: no field may come before it");
    // Kept so that a writer can report a missing property at the form's word, for instance a
    // dialog without bounds.
    mForm = &t;
    const std::string& k = t.text;
    if (k == "dialog") DialogForm(out);
    else if (k == "dialogflags") DialogFlagsForm(out);
    else if (k == "items") ItemsForm(out);
    else if (k == "control") ControlForm(out);
    else if (k == "menu") MenuForm(out);
    else if (k == "alert") AlertForm(out);
    else if (k == "icon") IconForm(out);
    else if (k == "coloricon") ColorIconForm(out);
    else if (k == "cursor") CursorForm(out, false);
    else CursorForm(out, true);
    if (!IsPunct(Peek(), '}')) Fail(Peek(), "'" + k + "' describes the whole resource: no field may follow it");
  }

  // The properties of a form in braces: each word once, in any order.
  template <class F>
  void Properties(const char* form, const std::vector<std::string>& words, F&& take) {
    // The value after each word is read by take, which must consume exactly that value; a flag
    // such as visible has none. At the end of the source Next gives End, which is not an
    // identifier, so an unclosed form fails instead of looping.
    Expect('{');
    std::set<std::string> seen;
    while (!IsPunct(Peek(), '}')) {
      const Token& w = Next();
      if (w.kind != Token::Ident) Fail(w, std::string("expected a property of ") + form);
      if (std::find(words.begin(), words.end(), w.text) == words.end())
        Fail(w, "unknown property '" + w.text + "' of " + form);
      if (!seen.insert(w.text).second) Fail(w, "'" + w.text + "' is given twice");
      take(w.text);
    }
    Expect('}');
  }

  Rect RectValue() {
    // The order top, left, bottom, right is that of the source text and also the order in which
    // PutRect stores them.
    Rect r{};
    r.top = SInt16(Ranged(-32768, 32767, "coordinate"));
    Expect(',');
    r.left = SInt16(Ranged(-32768, 32767, "coordinate"));
    Expect(',');
    r.bottom = SInt16(Ranged(-32768, 32767, "coordinate"));
    Expect(',');
    r.right = SInt16(Ranged(-32768, 32767, "coordinate"));
    return r;
  }
  static void PutRect(std::vector<UInt8>& out, const Rect& r) {
    Put(out, UInt64(UInt16(r.top)), 2);
    Put(out, UInt64(UInt16(r.left)), 2);
    Put(out, UInt64(UInt16(r.bottom)), 2);
    Put(out, UInt64(UInt16(r.right)), 2);
  }
  std::string PString255(const char* what) {
    const Token& at = Peek();
    std::string s = Text();
    // The limit keeps the length within the single byte that PutPString or an item's header
    // stores.
    if (s.size() > 255) Fail(at, std::string(what) + " has at most 255 bytes");
    return s;
  }
  static void PutPString(std::vector<UInt8>& out, const std::string& s) {
    out.push_back(UInt8(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
  // Adds one zero byte at an odd offset, measured from the start of the vector.
  static void AlignWord(std::vector<UInt8>& out) {
    if (out.size() % 2) out.push_back(0);
  }

  // dialog { bounds T, L, B, R  proc N  visible  goaway  refcon N  items ID
  //          title "..."  position N }
  void DialogForm(std::vector<UInt8>& out) {
    Rect bounds{};
    // Position starts at -1, outside its allowed range of 0 to 65535, to tell an absent position
    // from a given 0.
    SInt64 proc = 0, refcon = 0, items = 0, position = -1;
    bool visible = false, goaway = false, hasBounds = false;
    std::string title;
    Properties("a dialog", {"bounds", "proc", "visible", "goaway", "refcon", "items", "title", "position"},
               [&](const std::string& w) {
                 if (w == "bounds") bounds = RectValue(), hasBounds = true;
                 else if (w == "proc") proc = Ranged(-32768, 32767, "window definition");
                 else if (w == "visible") visible = true;
                 else if (w == "goaway") goaway = true;
                 else if (w == "refcon") refcon = Ranged(-0x80000000LL, 0xFFFFFFFFLL, "reference constant");
                 else if (w == "items") items = Ranged(-32768, 32767, "item list id");
                 else if (w == "title") title = PString255("a title");
                 else position = Ranged(0, 65535, "position");
               });
    // Bounds are the only required property; the others fall back to zero, false or an empty
    // title.
    if (!hasBounds) Fail(*mForm, "a dialog needs its bounds");
    PutRect(out, bounds);
    Put(out, UInt64(proc), 2);
    // Each flag sits in the first byte of a two-byte field, and the second byte is zero.
    out.push_back(visible ? 1 : 0);
    out.push_back(0);
    out.push_back(goaway ? 1 : 0);
    out.push_back(0);
    Put(out, UInt64(refcon), 4);
    Put(out, UInt64(items), 2);
    // 20 bytes come before the title. A title of 12 characters ends at 33, so one zero is added
    // and the position goes to offset 34.
    PutPString(out, title);
    AlignWord(out);
    // Nothing is written when no position was given, so the resource then ends after the padded
    // title.
    if (position >= 0) Put(out, UInt64(position), 2);
  }

  // dialogflags { version N  themebackground controlhierarchy movablemodal
  //               themecontrols  flags N }
  void DialogFlagsForm(std::vector<UInt8>& out) {
    SInt64 version = 0;
    // The named flags and the number after flags are combined with OR, so the words and the number
    // can be used together in any order.
    UInt32 flags = 0;
    Properties("dialog flags", {"version", "themebackground", "controlhierarchy", "movablemodal", "themecontrols", "flags"},
               [&](const std::string& w) {
                 if (w == "version") version = Ranged(-32768, 32767, "version");
                 else if (w == "themebackground") flags |= 1u << 0;
                 else if (w == "controlhierarchy") flags |= 1u << 1;
                 else if (w == "movablemodal") flags |= 1u << 2;
                 else if (w == "themecontrols") flags |= 1u << 3;
                 else flags |= UInt32(Ranged(0, 0xFFFFFFFFLL, "flags"));
               });
    Put(out, UInt64(version), 2);
    Put(out, flags, 4);
  }

  // items { KIND T, L, B, R DATA [disabled] ... } with the kinds button,
  // checkbox, radio, statictext, edittext ("text"), control, icon, picture
  // (resource id), user (nothing) and help (help type, resource id).
  void ItemsForm(std::vector<UInt8>& out) {
    Expect('{');
    const size_t countAt = out.size();
    // A placeholder, overwritten after the loop once the number of items is known.
    Put(out, 0, 2);
    SInt64 count = 0;
    static const std::pair<const char*, UInt8> kKinds[] = {
        {"user", 0},       {"help", 1},      {"button", 4}, {"checkbox", 5}, {"radio", 6},
        {"control", 7},    {"statictext", 8}, {"edittext", 16}, {"icon", 32}, {"picture", 64}};
    while (!IsPunct(Peek(), '}')) {
      const Token& w = Next();
      // A kind of 0 is valid, since it is the user item, so -1 marks a word that was not found.
      int kind = -1;
      for (const auto& [word, value] : kKinds)
        if (w.kind == Token::Ident && w.text == word) kind = value;
      if (kind < 0) Fail(w, "expected an item kind (button, checkbox, radio, statictext, edittext, control, icon, picture, user, help)");
      const Rect bounds = RectValue();
      std::vector<UInt8> data;
      // Text kinds store the characters without a length byte of their own, because the item's
      // header already carries the data length.
      if (kind == 4 || kind == 5 || kind == 6 || kind == 8 || kind == 16) {
        const std::string text = PString255("an item's text");
        data.assign(text.begin(), text.end());
      } else if (kind == 7 || kind == 32 || kind == 64) {
        Put(data, UInt64(Ranged(-32768, 32767, "resource id")), 2);
      } else if (kind == 1) {
        Put(data, UInt64(Ranged(-32768, 32767, "help type")), 2);
        Put(data, UInt64(Ranged(-32768, 32767, "resource id")), 2);
      }
      UInt8 type = UInt8(kind);
      if (IsIdent(Peek(), "disabled")) {
        Next();
        // The high bit is added to the kind: a disabled static text has type 0x88.
        type |= 0x80;
      }
      // Each item is four zero bytes, the rectangle, the type, the data length and the data,
      // padded to an even size. A button "OK" takes 4 + 8 + 1 + 1 + 2 = 16 bytes.
      Put(out, 0, 4);
      PutRect(out, bounds);
      out.push_back(type);
      out.push_back(UInt8(data.size()));
      out.insert(out.end(), data.begin(), data.end());
      AlignWord(out);
      if (++count > 32767) Fail(w, "an item list holds at most 32767 items");
      CheckSize(out, w);
    }
    Expect('}');
    const UInt16 stored = UInt16(count - 1);  // none: all ones
    out[countAt] = UInt8(stored >> 8);
    out[countAt + 1] = UInt8(stored);
  }

  // control { bounds T, L, B, R  value N  visible  max N  min N  proc N
  //           refcon N  title "..." }
  void ControlForm(std::vector<UInt8>& out) {
    Rect bounds{};
    SInt64 value = 0, max = 0, min = 0, proc = 0, refcon = 0;
    bool visible = false, hasBounds = false;
    std::string title;
    Properties("a control", {"bounds", "value", "visible", "max", "min", "proc", "refcon", "title"},
               [&](const std::string& w) {
                 if (w == "bounds") bounds = RectValue(), hasBounds = true;
                 else if (w == "value") value = Ranged(-32768, 32767, "value");
                 else if (w == "visible") visible = true;
                 else if (w == "max") max = Ranged(-32768, 32767, "maximum");
                 else if (w == "min") min = Ranged(-32768, 32767, "minimum");
                 else if (w == "proc") proc = Ranged(-32768, 32767, "control definition");
                 else if (w == "refcon") refcon = Ranged(-0x80000000LL, 0xFFFFFFFFLL, "reference constant");
                 else title = PString255("a title");
               });
    // Only the bounds are required; an absent number is stored as 0 and an absent title as a
    // single zero length byte.
    if (!hasBounds) Fail(*mForm, "a control needs its bounds");
    PutRect(out, bounds);
    Put(out, UInt64(value), 2);
    out.push_back(visible ? 1 : 0);
    out.push_back(0);
    // The maximum is stored before the minimum, and both after the visible flag. Exchanging these
    // lines would swap the two for the reader.
    Put(out, UInt64(max), 2);
    Put(out, UInt64(min), 2);
    Put(out, UInt64(proc), 2);
    Put(out, UInt64(refcon), 4);
    PutPString(out, title);
  }

  // menu { id N  proc N  title "..."  disabled
  //        item "text" [icon N] [key 'K'] [mark N] [style WORDS|N] [disabled]
  //        separator ... }
  void MenuForm(std::vector<UInt8>& out) {
    Expect('{');
    SInt64 id = 0, proc = 0;
    std::string title;
    // Starts with everything enabled. Bit 0 stands for the whole menu and bit n for item n,
    // counting from 1.
    UInt32 enable = 0xFFFFFFFFu;
    // Items are gathered apart from out because the title and the enable flags, which may follow
    // them in the source, are stored before them.
    std::vector<UInt8> items;
    size_t count = 0;
    bool seenTitle = false;
    while (!IsPunct(Peek(), '}')) {
      const Token& w = Next();
      if (IsIdent(w, "id")) {
        id = Ranged(-32768, 32767, "menu id");
      } else if (IsIdent(w, "proc")) {
        proc = Ranged(-32768, 32767, "menu definition");
      } else if (IsIdent(w, "title")) {
        if (seenTitle) Fail(w, "'title' is given twice");
        seenTitle = true;
        title = PString255("a title");
      } else if (IsIdent(w, "disabled")) {
        enable &= ~1u;
      } else if (IsIdent(w, "item") || IsIdent(w, "separator")) {
        ++count;
        if (count > 32767) Fail(w, "a menu holds at most 32767 items");
        // A separator is an item whose text is a single hyphen. It starts out disabled, so it also
        // falls under the limit of 31 items below.
        std::string text = "-";
        UInt8 icon = 0, key = 0, mark = 0, style = 0;
        bool disabled = IsIdent(w, "separator");
        if (IsIdent(w, "item")) {
          const Token& at = Peek();
          text = PString255("an item's text");
          if (text.empty()) Fail(at, "a menu item needs a text (an empty one ends the list)");
          // The options after the text come in any order, and the first other word ends them. If
          // one is repeated, the last value holds.
          for (;;) {
            if (IsIdent(Peek(), "icon")) Next(), icon = UInt8(Ranged(0, 255, "icon"));
            else if (IsIdent(Peek(), "key")) Next(), key = UInt8(Ranged(0, 255, "key"));
            else if (IsIdent(Peek(), "mark")) Next(), mark = UInt8(Ranged(0, 255, "mark"));
            else if (IsIdent(Peek(), "style")) Next(), style = Style();
            else if (IsIdent(Peek(), "disabled")) Next(), disabled = true;
            else break;
          }
        }
        if (disabled) {
          // The enable flags have bits for items 1 to 31 only.
          if (count > 31) Fail(w, "only items 1 to 31 of a menu can be disabled");
          // For a separator in third place this clears bit 3, which turns FFFFFFFF into FFFFFFF7.
          enable &= ~(1u << count);
        }
        PutPString(items, text);
        items.push_back(icon);
        items.push_back(key);
        items.push_back(mark);
        items.push_back(style);
        CheckSize(items, w);
      } else {
        Fail(w, "expected id, proc, title, disabled, item or separator");
      }
    }
    Expect('}');
    Put(out, UInt64(id), 2);
    Put(out, 0, 2);  // width and height: the Menu Manager computes them
    Put(out, 0, 2);
    Put(out, UInt64(proc), 2);
    Put(out, 0, 2);
    Put(out, enable, 4);
    PutPString(out, title);
    // Each item is its text with a length byte, then icon, key, mark and style.
    out.insert(out.end(), items.begin(), items.end());
    // A zero length byte ends the list, which is why an item with an empty text is refused above.
    out.push_back(0);
  }

  // A menu item's style: a number, or words of bold, italic, underline,
  // outline, shadow, condense, extend.
  UInt8 Style() {
    if (Peek().kind != Token::Ident) return UInt8(Ranged(0, 127, "style"));
    static const std::pair<const char*, UInt8> kFaces[] = {{"bold", 1},    {"italic", 2},   {"underline", 4},
                                                           {"outline", 8}, {"shadow", 16},  {"condense", 32},
                                                           {"extend", 64}};
    UInt8 style = 0;
    // Stays true only while a style word was found in the last round. An unknown word, such as
    // disabled, is left unread for MenuForm to handle.
    bool any = true;
    while (any && Peek().kind == Token::Ident) {
      any = false;
      for (const auto& [word, bit] : kFaces)
        if (Peek().text == word) {
          Next();
          // Words add up: bold italic gives 1 + 2 = 3.
          style |= bit;
          any = true;
          break;
        }
    }
    // Concerns words only; a plain style is written as the number 0, which returned above.
    if (style == 0) Fail(Peek(), "expected a style");
    return style;
  }

  // alert { bounds T, L, B, R  items ID  stages N  position N }
  void AlertForm(std::vector<UInt8>& out) {
    Rect bounds{};
    // As in a dialog, -1 means that no position was given.
    SInt64 items = 0, stages = 0, position = -1;
    bool hasBounds = false;
    Properties("an alert", {"bounds", "items", "stages", "position"}, [&](const std::string& w) {
      if (w == "bounds") bounds = RectValue(), hasBounds = true;
      else if (w == "items") items = Ranged(-32768, 32767, "item list id");
      else if (w == "stages") stages = Ranged(0, 65535, "stages");
      else position = Ranged(0, 65535, "position");
    });
    if (!hasBounds) Fail(*mForm, "an alert needs its bounds");
    PutRect(out, bounds);
    Put(out, UInt64(items), 2);
    Put(out, UInt64(stages), 2);
    // The fields before it take 8 + 2 + 2 = 12 bytes, so the position needs no padding.
    if (position >= 0) Put(out, UInt64(position), 2);
  }

  // ---- pictures of icons and cursors ----------------------------------------
  // A pixel is covered when its alpha is at least half, and black (a set bit
  // of a one-bit image) when it is covered and its luminance is below half.

  RGBAImage Picture(const Token& at, UInt32 maxSide) {
    // Reads a single string token as the file's name and loads that file, with maxSide passed on
    // as the limit for its sides.
    const Token& t = Next();
    if (t.kind != Token::String) Fail(t, "expected the PNG file's name");
    std::string path = t.bytes;
    if (!path.empty() && path[0] != '/') {
      // A relative name is taken from the directory of the source: "a.png" in "ui/menus.r" becomes
      // "ui/a.png". An origin without a slash leaves the name as written.
      const size_t slash = mOrigin.rfind('/');
      if (slash != std::string::npos) path = mOrigin.substr(0, slash + 1) + path;
    }
    RGBAImage image;
    std::string error;
    if (!ReadPNG(path, maxSide, &image, &error)) Fail(at, error);
    return image;
  }
  static void ExactSize(const Token& at, const RGBAImage& image, UInt32 side) {
    if (image.width != side || image.height != side)
      Fail(at, "the picture is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                   " pixels; this resource takes " + std::to_string(side) + " x " + std::to_string(side));
  }
  // The index i counts pixels row by row, and each pixel has four bytes with alpha last.
  static bool Covered(const RGBAImage& im, size_t i) { return im.pixels[i * 4 + 3] >= 128; }
  static bool Black(const RGBAImage& im, size_t i) {
    const UInt8* p = &im.pixels[i * 4];
    // The weights add up to 1000, so 128000 stands for level 128: a covered grey of 127 is black
    // and one of 128 is not.
    return Covered(im, i) && (299u * p[0] + 587u * p[1] + 114u * p[2]) < 128000u;
  }
  // Rows of one bit a pixel, rowBytes a row, of the pixels `bit` answers for.
  template <class F>
  static void PutBits(std::vector<UInt8>& out, const RGBAImage& im, size_t rowBytes, F&& bit) {
    for (size_t y = 0; y < im.height; ++y) {
      std::vector<UInt8> row(rowBytes, 0);
      for (size_t x = 0; x < im.width; ++x)
        if (bit(y * im.width + x)) row[x >> 3] |= UInt8(0x80 >> (x & 7));
      out.insert(out.end(), row.begin(), row.end());
    }
  }
  Point HotSpot() {
    if (!IsIdent(Peek(), "hotspot")) Fail(Peek(), "a cursor needs its hot spot: hotspot V, H");
    Next();
    Point p{};
    // Vertical comes first, as in a point. Both values are held within the 16 x 16 image.
    p.v = SInt16(Ranged(0, 15, "hot spot"));
    Expect(',');
    p.h = SInt16(Ranged(0, 15, "hot spot"));
    return p;
  }

  // icon "file.png": 32 x 32 pixels, one bit each.
  void IconForm(std::vector<UInt8>& out) {
    const Token& at = Peek();
    const RGBAImage im = Picture(at, 32);
    ExactSize(at, im, 32);
    // 32 rows of 4 bytes make the 128 bytes of the resource; transparent pixels become white
    // because the form has no mask.
    PutBits(out, im, 4, [&](size_t i) { return Black(im, i); });
  }

  // The colours of a picture's covered pixels, in order of first use, and
  // each pixel's index (uncovered pixels take index 0); the depth that holds
  // them.
  struct Indexed {
    std::vector<UInt32> colors;  // 0xRRGGBB
    std::vector<UInt8> indices;
    SInt16 depth = 1;
  };
  static Indexed IndexColors(const Token& at, const RGBAImage& im) {
    Indexed r;
    const size_t n = size_t(im.width) * im.height;
    r.indices.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
      if (!Covered(im, i)) continue;
      const UInt8* p = &im.pixels[i * 4];
      const UInt32 rgb = (UInt32(p[0]) << 16) | (UInt32(p[1]) << 8) | p[2];
      auto it = std::find(r.colors.begin(), r.colors.end(), rgb);
      if (it == r.colors.end()) {
        // Indices are single bytes, so a 257th colour has no number left. Only covered pixels
        // count towards the limit.
        if (r.colors.size() == 256) Fail(at, "the picture has more than 256 colours");
        r.colors.push_back(rgb);
        it = r.colors.end() - 1;
      }
      r.indices[i] = UInt8(it - r.colors.begin());
    }
    // A wholly transparent picture still gets one colour, white. Index 0 then refers to a real
    // entry, and the count less one stored by PutColorTable does not wrap.
    if (r.colors.empty()) r.colors.push_back(0xFFFFFF);
    const size_t c = r.colors.size();
    // The smallest of 1, 2, 4 or 8 bits that can number the colours: 3 colours need 2 bits and 17
    // need 8.
    r.depth = c <= 2 ? 1 : c <= 4 ? 2 : c <= 16 ? 4 : 8;
    return r;
  }
  // Rounds up to whole 16-bit words: 9 pixels of 4 bits are 36 bits, which need three words or 6
  // bytes.
  static size_t RowBytes(size_t width, size_t depth) { return (width * depth + 15) / 16 * 2; }
  static void PutPixMap(std::vector<UInt8>& out, size_t rowBytes, UInt32 width, UInt32 height, SInt16 depth,
                        UInt32 table) {
    Put(out, 0, 4);                       // base address
    // The high bit marks the record as a pixel map, so the real row length is held in the bits
    // below it.
    Put(out, 0x8000 | rowBytes, 2);       // row bytes, a pixel map's
    PutRect(out, Rect{0, 0, SInt16(height), SInt16(width)});
    Put(out, 0, 2);                       // version
    Put(out, 0, 2);                       // packing
    Put(out, 0, 4);                       // packed size
    Put(out, 0x00480000, 4);              // 72 dpi
    Put(out, 0x00480000, 4);
    Put(out, 0, 2);                       // indexed pixels
    Put(out, UInt64(depth), 2);
    Put(out, 1, 2);                       // one component
    Put(out, UInt64(depth), 2);
    Put(out, 0, 4);                       // plane bytes
    // The colour cursor passes the table's offset within the resource; the colour icon passes 0,
    // because its table follows at a place worked out from the sizes.
    Put(out, table, 4);                   // colour table
    Put(out, 0, 4);                       // reserved
  }
  static void PutColorTable(std::vector<UInt8>& out, const Indexed& ix) {
    Put(out, 0, 4);  // seed
    Put(out, 0, 2);  // flags: entries placed by their value
    // Stored less one: 16 colours give 15. IndexColors leaves at least one colour, so this does
    // not go below zero.
    Put(out, ix.colors.size() - 1, 2);
    for (size_t i = 0; i < ix.colors.size(); ++i) {
      Put(out, i, 2);
      // Multiplying by 257 repeats the byte in both halves of a 16-bit component, so FF becomes
      // FFFF and 80 becomes 8080.
      for (int shift = 16; shift >= 0; shift -= 8) Put(out, ((ix.colors[i] >> shift) & 0xFF) * 257, 2);
    }
  }
  static void PutPixels(std::vector<UInt8>& out, const RGBAImage& im, const Indexed& ix, size_t rowBytes) {
    for (size_t y = 0; y < im.height; ++y) {
      std::vector<UInt8> row(rowBytes, 0);
      for (size_t x = 0; x < im.width; ++x) {
        const size_t bit = x * size_t(ix.depth);
        // Packs from the high end of each byte: at 4 bits, pixel 0 is shifted by 4 and pixel 1 by
        // 0. An index does not cross a byte because the depths divide 8.
        row[bit >> 3] |= UInt8(ix.indices[y * im.width + x] << (8 - ix.depth - int(bit & 7)));
      }
      out.insert(out.end(), row.begin(), row.end());
    }
  }

  // coloricon "file.png": up to 256 x 256 pixels of up to 256 colours, with
  // the mask and one-bit image made from the picture.
  void ColorIconForm(std::vector<UInt8>& out) {
    const Token& at = Peek();
    const RGBAImage im = Picture(at, 256);
    const Indexed ix = IndexColors(at, im);
    // The two lengths differ because the pixels use the colour depth, while the mask and the
    // one-bit image use one bit a pixel.
    const size_t pixRow = RowBytes(im.width, size_t(ix.depth)), bitRow = RowBytes(im.width, 1);
    PutPixMap(out, pixRow, im.width, im.height, ix.depth, 0);
    const Rect bounds{0, 0, SInt16(im.height), SInt16(im.width)};
    Put(out, 0, 4);  // mask
    Put(out, bitRow, 2);
    PutRect(out, bounds);
    Put(out, 0, 4);  // one-bit image
    Put(out, bitRow, 2);
    PutRect(out, bounds);
    // This completes 50 + 14 + 14 + 4 = 82 bytes of headers. The mask, the one-bit image, the
    // colour table and the pixels must follow in exactly that order, since the headers give no
    // offsets for them.
    Put(out, 0, 4);  // icon data
    PutBits(out, im, bitRow, [&](size_t i) { return Covered(im, i); });
    PutBits(out, im, bitRow, [&](size_t i) { return Black(im, i); });
    PutColorTable(out, ix);
    PutPixels(out, im, ix, pixRow);
  }

  // cursor "file.png" hotspot V, H / colorcursor "file.png" hotspot V, H:
  // 16 x 16 pixels; the colour cursor adds its colour image.
  void CursorForm(std::vector<UInt8>& out, bool color) {
    const Token& at = Peek();
    const RGBAImage im = Picture(at, 16);
    ExactSize(at, im, 16);
    const Point hot = HotSpot();
    std::vector<UInt8> bits;
    // The image comes first, then the mask, the reverse of the colour icon. With the hot spot
    // these make 32 + 32 + 4 = 68 bytes, which is the whole of a plain cursor.
    PutBits(bits, im, 2, [&](size_t i) { return Black(im, i); });
    PutBits(bits, im, 2, [&](size_t i) { return Covered(im, i); });
    Put(bits, UInt64(UInt16(hot.v)), 2);
    Put(bits, UInt64(UInt16(hot.h)), 2);
    if (!color) {
      out = bits;
      return;
    }
    const Indexed ix = IndexColors(at, im);
    const size_t rowBytes = RowBytes(16, size_t(ix.depth));
    // The pixel map follows 20 bytes of header, the 68 bytes of bits and 8 more bytes, hence 96.
    // The map itself takes 50, so the table is at 146. Any change to the fields written below must
    // be matched here.
    constexpr UInt32 kMapAt = 96, kTableAt = kMapAt + 50;
    // The table is 8 bytes and 8 more for each colour: with two colours the pixels begin at 146 +
    // 8 + 16 = 170.
    const UInt32 dataAt = kTableAt + 8 + 8 * UInt32(ix.colors.size());
    Put(out, 0x8001, 2);  // a colour cursor
    Put(out, kMapAt, 4);
    Put(out, dataAt, 4);
    Put(out, 0, 4);
    Put(out, 0, 2);
    Put(out, 0, 4);
    out.insert(out.end(), bits.begin(), bits.end());
    Put(out, 0, 4);  // expanded table
    Put(out, 0, 4);  // id
    PutPixMap(out, rowBytes, 16, 16, ix.depth, kTableAt);
    PutColorTable(out, ix);
    PutPixels(out, im, ix, rowBytes);
  }

  std::vector<Token> mTokens;
  size_t mAt = 0;
  std::vector<CompiledResource>* mResources;
  // A reference: the string given to the constructor must outlive the parser, as it does in
  // AddSource.
  const std::string& mOrigin;
  // Kept as a running sum so that CheckSize, called after each field, need not go through all the
  // resources.
  size_t mDataTotal = 0;  // data blocks of the resources compiled so far
  ResType mType = 0;      // of the resource being described
  const Token* mForm = nullptr;  // the readable form being read
};

}  // namespace

// Reads one source and adds its resources to those already held. A mistake is recorded with its
// place and gives false; other exceptions are passed on after the same clean-up.
bool Compiler::AddSource(std::string_view text, const std::string& origin) {
  // The source's resources are added in place and taken out again when it
  // has a mistake, so earlier resources are never copied.
  const size_t before = mResources.size();
  try {
    Parser parser(Lexer(text).Run(), &mResources, origin);
    parser.Run();
  } catch (const Mistake& m) {
    // Removes only what this source added, from the remembered size on; resources of earlier
    // sources stay.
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
  // One failed source blocks writing altogether, even when the others were read without mistakes.
  if (!mErrors.empty()) return false;
  resfmt::Image image;
  for (const CompiledResource& r : mResources) {
    resfmt::Type* type = nullptr;
    // Groups the resources by type in order of first appearance. The pointer is looked up anew for
    // each resource because adding a type can move the vector's elements.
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
    // Points into the compiler's own resource and copies nothing, so mResources must stay
    // unchanged until Serialize has finished.
    res.data = r.data.data();
    res.size = UInt32(r.data.size());
    type->resources.push_back(std::move(res));
  }
  // Data blocks and names follow the map: type by type, in source order.
  UInt64 order = 0;
  // The numbering waits until the grouping is complete. For sources giving A1, B1, A2 the orders
  // are A1 = 0, A2 = 1 and B1 = 2.
  for (resfmt::Type& t : image.types) {
    for (resfmt::Resource& res : t.resources) {
      res.dataOrder = order;
      res.nameOrder = order;
      ++order;
    }
  }
  if (resfmt::Serialize(image, out) != noErr) {
    // The failure is stored like any other mistake, so later calls of Write return false as well.
    mErrors.push_back("the resources do not fit a resource file (16 MB of data, 64 KB of map)");
    return false;
  }
  return true;
}

}  // namespace rezc
