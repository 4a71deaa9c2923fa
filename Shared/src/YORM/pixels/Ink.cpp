/*
 * Builds, compares, streams and names inks, each a mode with four 16-bit values. An ink made from
 * a CColorInfo asks it for RGB, CMYK or Lab components, or hands itself to GetInk for the
 * colour-book modes. For a book ink the four values are really eight key characters:
 * SpecialInkToString unpacks them and ExpandKey turns them into a name by the rules of the colour
 * class.
 */
#include "pixels/Ink.h"

#include <cctype>

#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "foundation/Utilities.h"
#include "pixels/CColorInfo.h"

Ink::Ink() : mMode(kDisplayGreyColorMode), mValues{0, 0, 0, 0} {}

Ink::Ink(UInt16 v0, UInt16 v1, UInt16 v2, UInt16 v3, SInt32 mode) : mMode(mode), mValues{v0, v1, v2, v3} {}

Ink::Ink(const IInk& other) : Ink() { copy(other); }

Ink::Ink(const CColorInfo& colour) : Ink() {
  mValues[0] = mValues[1] = mValues[2] = mValues[3] = 0;
  switch (colour.mode()) {
    case kDisplayRGBColorMode:
      mMode = kDisplayRGBColorMode;
      // RGB and Lab fill three values only; value 3 keeps its 0, which matters because equality
      // and ordering look at all four.
      colour.GetRGB(mValues[0], mValues[1], mValues[2]);
      break;
    case kDisplayCMYKColorMode:
      mMode = kDisplayCMYKColorMode;
      colour.GetCMYK(mValues[0], mValues[1], mValues[2], mValues[3], false);
      break;
    case kDisplayLabColorMode:
      mMode = kDisplayLabColorMode;
      colour.GetLab(mValues[0], mValues[1], mValues[2]);
      break;
    case kDisplayPantoneColorMode:
    case kDisplayFocoltoneColorMode:
    case kDisplayTrumatchColorMode:
    case kDisplayToyo88ColorMode:
    case kDisplayDICColorMode:
    case kDisplayANPA:
    case kDisplayPantonePastelCoated:
    case kDisplayPantoneMetalicCoated: colour.GetInk(*this, kImageModeDefault); break;
    // Every mode without a case ends here, grey included, although grey is the mode of a default
    // ink.
    default:
      throw CLoggingException("Ink", "Ink constructor called with unrecognised colour mode in incoming CColorInfo");
  }
}

Ink::~Ink() = default;

void Ink::Reset() { *this = Ink(); }

UInt16 Ink::operator[](SInt32 i) const {
  // The unsigned cast tests both bounds at once: -1 becomes 4294967295 and is refused like 4.
  if (UInt32(i) > 3) throw CLoggingException("operator[]", "zerobasedColorIndex rangecheck error");
  return mValues[i];
}

void Ink::copy(const IInk& other) {
  mMode = other.GetMode();
  for (SInt32 i = 0; i < 4; ++i) mValues[i] = other[i];
}

bool Ink::operator==(const IInk& other) const {
  return mMode == other.GetMode() && mValues[0] == other[0] && mValues[1] == other[1] && mValues[2] == other[2] &&
         mValues[3] == other[3];
}

bool Ink::operator<(const IInk& other) const {
  auto key = [](const IInk& i) {
    // Each value is widened before its shift, since a shift by 48 or 32 does not fit a 32-bit int.
    // Two inks that differ only in mode are equivalent in this order though operator== tells them
    // apart, so a set sorted by it would hold just one of them.
    return (UInt64(i[0]) << 48) | (UInt64(i[1]) << 32) | (UInt64(i[2]) << 16) | UInt64(i[3]);
  };
  return key(*this) < key(other);
}

void Ink::write(LStream& out) const {
  // The mode is narrowed to 16 bits, and read takes it through an SInt16, so that -1 is written as
  // FF FF and comes back as -1.
  out << SInt16(mMode) << mValues[0] << mValues[1] << mValues[2] << mValues[3];
}

void Ink::read(LStream& in) {
  SInt16 mode = 0;
  in >> mode >> mValues[0] >> mValues[1] >> mValues[2] >> mValues[3];
  mMode = mode;
}

void SpecialInkToString(const Ink& ink, unsigned char* out) {
  for (int i = 0; i < 4; ++i) {
    // Shifting gives the same bytes on any processor: values 0x5052 and 0x4F43 become the
    // characters PROC. The caller provides room for eight bytes.
    out[2 * i] = static_cast<unsigned char>(ink.mValues[i] >> 8);
    out[2 * i + 1] = static_cast<unsigned char>(ink.mValues[i] & 0xFF);
  }
}

// Each class lays out its key in its own way, so each case strips its own padding. The fixed names
// and the black and grey series replace what name held, the other branches append to it, and the
// classes that are only logged leave it alone.
void Ink::ExpandKey(std::string& name, TColorClass c) const {
  unsigned char K[8];
  SpecialInkToString(*this, K);
  auto digit = [](unsigned char ch) { return ch >= '0' && ch <= '9'; };
  switch (c) {
    case kUndefinedColorClass: throw CLoggingException("ExpandKey", "color class is undefined");
    case kRGBColorClass:
    case kHKSClass: LOGPROC("kHKSClass not handled here"); return;
    case kCMYKColorClass: LOGPROC("kCMYKColorClass not handled here"); return;
    case kHSBColorClass: LOGPROC("kHSBColorClass not handled here"); return;
    case kLABClass: LOGPROC("kLABClass not handled here"); return;
    case kANPAClass: LOGPROC("kANPAClass not handled here"); return;
    case kPantoneCoatedClass:
    case kPantoneUncoatedClass: {
      const std::string head(reinterpret_cast<const char*>(K), 4);
      static const struct {
        const char* key;
        const char* name;
      } kFixed[] = {{"PROC", "Process Cyan"}, {"PROM", "Process Magenta"}, {"PROY", "Process Yellow"},
                    {"PURP", "Purple"},       {"RD03", "Red 032"},         {"REBL", "Reflex Blue"},
                    {"RHOR", "Rhodamine Red"}, {"RUBR", "Rubine Red"},      {"VIOL", "Violet"},
                    {"YELL", "Yellow"},       {"Blac", "Black"},           {"BL07", "Blue 072"},
                    {"Gree", "Green"},        {"OR02", "Orange 021"}};
      if (head == "PROB") {
        // 'PROBKC' is process black, 'PROBLC' process blue: the fifth byte
        // tells them apart (the sixth is the book letter).
        name = K[4] == 'K' ? "Process Black" : "Process Blue";
        return;
      }
      for (const auto& f : kFixed)
        if (head == f.key) {
          name = f.name;
          return;
        }
      // The number in these keys is right-aligned in the first five bytes, so a single digit
      // stands in byte 4: two spaces and BK6 give Black 6.
      const std::string k4(reinterpret_cast<const char*>(K), 4);
      if (k4 == "  BK") {
        name = std::string("Black ") + char(K[4]);
        return;
      }
      if (k4 == "  CG") {
        name = std::string("Cool Gray ") + char(K[4]);
        return;
      }
      if (k4 == "  WG") {
        name = std::string("Warm Gray ") + char(K[4]);
        return;
      }
      // A two-digit number moves the letters one place left and its leading 1 into the compared
      // part: a space and CG11 give Cool Gray 11, with only the last digit taken from byte 4.
      if (k4 == " CG1") {
        name = std::string("Cool Gray 1") + char(K[4]);
        return;
      }
      if (k4 == " WG1") {
        name = std::string("Warm Gray 1") + char(K[4]);
        return;
      }
      // Any other key is taken as five characters with leading spaces dropped: two spaces and 185
      // give 185, and five spaces add nothing.
      int i = 0;
      while (i < 5 && K[i] == ' ') ++i;
      for (; i < 5; ++i) name.push_back(char(K[i]));
      return;
    }
    case kPantoneProcessClass: {
      unsigned char copy[6];
      for (int i = 0; i < 6; ++i) copy[i] = K[i];
      // The dash replaces whatever byte 3 held and also stops the skipping of zeros: 012304
      // becomes 012-04 and is appended as 12-04. Zeros after the dash stay.
      copy[3] = '-';
      int i = 0;
      while (i < 6 && copy[i] == '0') ++i;
      for (; i < 6 && (digit(copy[i]) || copy[i] == '-'); ++i) name.push_back(char(copy[i]));
      return;
    }
    case kPantonePClass:
    case kPantoneMetallicClass: {
      int i = 0;
      while (i < 6 && K[i] == ' ') ++i;
      // The first character that is not a digit ends the name: two spaces and 871C give 871.
      for (; i < 6 && digit(K[i]); ++i) name.push_back(char(K[i]));
      return;
    }
    case kFocoltoneClass:
      // Nothing is trimmed here, so a space in the key becomes a space in the name.
      for (int i = 0; i < 4; ++i) name.push_back(char(K[i]));
      return;
    case kTrumatchClass:
    case kToyo88Class:
    case kDICClass: {
      // The name ends at the first space or zero byte, or after six characters; a DIC key of 123
      // and a space gives 123p.
      for (int i = 0; i < 6 && K[i] != ' ' && K[i] != 0; ++i) name.push_back(char(K[i]));
      if (c == kDICClass) name.push_back('p');
      return;
    }
    default: throw CLoggingException("ExpandKey", "Unhandled color class.");
  }
}
