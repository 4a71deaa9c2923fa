// The host's function groups and service-library tables as the module
// requests them at set-up.
//
// A function group is a table of host functions.  The module asks for a
// group by its tag, passing a request list: the list tag kQZRequestListTag
// followed by the host ordinals of the functions it wants, in the group's
// fixed order (QZGetGroupInfo(group).ordinals).  The host fills the module's
// group handle with a handle to a table in which slot k holds the function
// whose ordinal stands at position k of the list (slot 0 pairs with the list
// tag and is never called).  A service library table is a plain record of
// function pointers that the host fills whole; its slot 0 is a function too.
//
// Calling convention.  Every table entry is a QZHostProc (void*), the address
// of a host function with the platform's C calling convention and its own
// argument list.  The caller converts the entry to the function's exact type
// before calling it: QZSlotProc<S>(handle) does this for the slot descriptors
// of QZSlots.h, which give each service's group, slot and type once for
// module and host alike.  A slot that no descriptor names answers a neutral
// value (0) whatever it is given; the module never calls such a slot.
#pragma once

#include "toolbox/MacTypes.h"
#include "hostapi/QZRecords.h"

// First word of every request list.
constexpr SInt32 kQZRequestListTag = 0x46470000;

// The 125 host function groups, in the order the module requests them.
enum class QZGroup : UInt8 {
  anch = 0,
  application = 1,
  polylingual = 2,
  bitmap = 3,
  book = 4,
  box = 5,
  cc = 6,
  char_ = 7,
  color = 8,
  colorlist = 9,
  cursor = 10,
  cx = 11,
  om = 12,
  landf = 13,
  debug = 14,
  dialog = 15,
  doc = 16,
  docdef = 17,
  docdisplay = 18,
  docmeasure = 19,
  eps = 20,
  error = 21,
  file = 22,
  filedb = 23,
  filter = 24,
  fixedrect = 25,
  font = 26,
  frame = 27,
  geometry = 28,
  getsetdoc = 29,
  getsettext = 30,
  group = 31,
  guide = 32,
  handj = 33,
  hidden = 34,
  hyphen = 35,
  impexp = 36,
  info = 37,
  kern = 38,
  lib = 39,
  list = 40,
  master = 41,
  matrix = 42,
  memory = 43,
  menu = 44,
  numstr = 45,
  page = 46,
  palette = 47,
  picture = 48,
  ltxic = 49,
  prefs = 50,
  output = 51,
  print = 52,
  outputstyle = 53,
  xmlnode = 54,
  resource = 55,
  samm = 56,
  screen = 57,
  sdb = 58,
  shape = 59,
  spell = 60,
  spread = 61,
  story = 62,
  style = 63,
  sysdef = 64,
  sysdisplay = 65,
  sysmeasure = 66,
  system = 67,
  tiff = 68,
  text = 69,
  traps = 70,
  ttip = 71,
  undo = 72,
  utility = 73,
  wap = 74,
  hzcore = 75,
  hzctlbtn = 76,
  hzctledt = 77,
  hzctledtpop = 78,
  hzctlfrm = 79,
  hzctllst = 80,
  hzctlpbr = 81,
  hzctlpcb = 82,
  hzctlrdb = 83,
  hzctlsbr = 84,
  hzctlssi = 85,
  hzctltab = 86,
  hzctltxt = 87,
  hzctlgrid = 88,
  hzdev = 89,
  xerr = 90,
  xmetalist = 91,
  xrect = 92,
  qzbox = 93,
  orvell = 94,
  qzmanager = 95,
  qzras = 96,
  macemulation = 97,
  boxfields = 98,
  hzctlsdr = 99,
  xio = 100,
  visualindicators = 101,
  requiredcomps = 102,
  xmenu = 103,
  project = 104,
  sharedcontent = 105,
  xeventref = 106,
  boxbinding = 107,
  attributebinding = 108,
  xrm = 109,
  xas = 110,
  xil = 111,
  xpc = 112,
  xvr = 113,
  xbc = 114,
  xbd = 115,
  vqp = 116,
  xac = 117,
  qze = 118,
  xot = 119,
  xod = 120,
  xpb = 121,
  qzs = 122,
  authoring = 123,
  wrbcomponent = 124
};
constexpr int kQZGroupCount = 125;

// Number of ordinals in each group's request list (the list holds one more
// word, its tag), by QZGroup.
inline constexpr SInt16 kQZGroupOrdinalCount[kQZGroupCount] = {
    12, 35, 1, 11, 7, 94, 73, 8, 127, 15, 11, 13, 7, 19, 4, 26,
    116, 6, 23, 12, 6, 21, 120, 39, 46, 13, 94, 10, 30, 14, 66, 17,
    11, 21, 19, 13, 5, 15, 26, 11, 1, 14, 7, 3, 20, 33, 22, 23,
    166, 83, 300, 12, 105, 28, 13, 5, 15, 27, 31, 112, 6, 15, 5, 21,
    10, 1, 2, 25, 19, 118, 16, 2, 36, 32, 39, 88, 16, 30, 8, 4,
    96, 2, 15, 7, 5, 9, 13, 22, 25, 56, 3, 39, 4, 21, 41, 5,
    2, 0, 261, 6, 21, 16, 1, 49, 73, 28, 19, 16, 9, 27, 69, 15,
    10, 11, 12, 6, 19, 3, 52, 3, 0, 15, 13, 10, 9,
};

// A group's tag: its three-character code in the three high bytes (first
// character most significant) and the version of its interface in the low
// byte.  A request value below 0x01000000 names a group by id instead: the
// host's own groups have the ids 1 to 125 (QZGroup + 1); the groups of an
// optional host module follow the first id its look-up answers.
constexpr UInt32 QZMakeGroupTag(char a, char b, char c, UInt8 version) {
  return (UInt32(UInt8(a)) << 24) | (UInt32(UInt8(b)) << 16) | (UInt32(UInt8(c)) << 8) | version;
}
constexpr UInt32 kQZGroupIDLimit = 0x01000000;

struct QZGroupInfo {
  const char* name;        // "doc" for qzdoc_funchndl
  char code[3];            // the host's three-character code
  UInt8 version;           // 182 to 194
  SInt16 count;            // ordinals in the request list
  const SInt32* ordinals;  // count host ordinals (128 to 4610), null when none
  UInt32 tag() const { return QZMakeGroupTag(code[0], code[1], code[2], version); }
};

const QZGroupInfo& QZGetGroupInfo(QZGroup group);
// The group whose tag this is, or -1.
int QZGroupFromTag(UInt32 tag);
// The group and slot (from 1) of a host ordinal in the fixed lists; false for
// an ordinal that stands in no list.
bool QZFindOrdinal(SInt32 ordinal, QZGroup* group, SInt32* slot);
// Number of ordinals in all lists together (3,868).
SInt32 QZTotalOrdinalCount();

// The table entry of a slot.  A handle that was never filled (null) gives
// null.
inline QZHostProc QZGetSlot(QZFuncHandle handle, SInt32 slot) {
  if (handle == nullptr || *handle == nullptr) return nullptr;
  return (*handle)[slot];
}

// ---------------------------------------------------------------------------
// Service libraries of the host: nineteen tables of three libraries, asked
// for through the set-up record's library request with the library's code,
// version kQZLibraryVersion, the table's index within the library, the
// record and its size in bytes.

enum : UInt32 {
  kQZStringLibrary = 'ZVST',
  kQZUnicodeLibrary = 'XUNI',
  kQZGraphicsLibrary = 'VQXI',
};
constexpr SInt32 kQZLibraryVersion = 1;
constexpr int kQZLibraryTableCount = 19;

// A library table of N functions (the host's records held N 32-bit
// addresses).
template <int N>
struct QZLibraryTable {
  static constexpr int kSlots = N;
  QZHostProc slot[N];
};

typedef QZLibraryTable<12> ZVStringArrayFuncGrpRec;
typedef QZLibraryTable<32> ZVMutableStringFuncGrpRec;
typedef QZLibraryTable<21> ZVAccessorStringFuncGrpRec;
typedef QZLibraryTable<9> XUnicodeConvFuncGrpRec;
typedef QZLibraryTable<32> XUnicodePropFuncGrpRec;
typedef QZLibraryTable<2> XUnicodeNormFuncGrpRec;
typedef QZLibraryTable<14> XUnicodeMiscFuncGrpRec;
typedef QZLibraryTable<41> VQXIDrawFuncGrpRec;
typedef QZLibraryTable<13> VQXIGraphicsPathFuncGrpRec;
typedef QZLibraryTable<14> VQXIImageContainerFuncGrpRec;
typedef QZLibraryTable<2> VQXIOffScreenFuncGrpRec;
typedef QZLibraryTable<5> VQXITileFuncGrpRec;
typedef QZLibraryTable<1> VQXICompositorFuncGrpRec;
typedef QZLibraryTable<45> VQXIImageHeaderFuncGrpRec;
typedef QZLibraryTable<6> VQXINColorFuncGrpRec;
typedef QZLibraryTable<20> VQXIImageStreamFuncGrpRec;
typedef QZLibraryTable<7> VQXIUtilityFuncGrpRec;
typedef QZLibraryTable<5> VQXIColorTableFuncGrpRec;
typedef QZLibraryTable<3> VQXILookupTableFuncGrpRec;

// The nineteen tables in the order the module requests them.
enum class QZLibraryTableID : UInt8 {
  stringarray = 0,
  mutablestring,
  accessorstring,
  unicodeconv,
  unicodeprop,
  unicodenorm,
  unicodemisc,
  draw,
  graphicspath,
  imagecontainer,
  offscreen,
  tile,
  compositor,
  imageheader,
  ncolor,
  imagestream,
  utility,
  colortable,
  lookuptable,
};

struct QZLibraryInfo {
  const char* name;  // "accessorstring"
  UInt32 library;    // kQZStringLibrary ...
  SInt32 index;      // the table's index within its library
  SInt16 slots;      // functions in the table
};
const QZLibraryInfo& QZGetLibraryInfo(QZLibraryTableID table);
// The table of (library, index), or -1.
int QZLibraryTableFrom(UInt32 library, SInt32 index);
