// The host stand-in's document model: spreads of pages and master spreads,
// page items (picture, text, line and group boxes) in stacking order, text
// stories with style runs flowing through linked boxes, pictures with their
// files, the colour list, the selection and view, per-item data blocks
// (slugs) and the modified state.
//
// Geometry is in points (doubles), in the coordinates of the item's spread:
// the spread's first page has its top-left corner at (0, 0) and the pages of
// a spread lie side by side.  Colours are referred to by id; a shade is a
// fraction (1.0 = full strength).
#pragma once

#include <array>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolbox/MacTypes.h"

namespace hostapp {

// A document that cannot be read, or a change the model refuses.
class DocumentError : public std::runtime_error {
 public:
  explicit DocumentError(const std::string& what) : std::runtime_error(what) {}
};

struct PointD {
  double x = 0;
  double y = 0;
  bool operator==(const PointD&) const = default;
};

// Rectangle, ordered top, left, bottom, right as the host orders it.
struct RectD {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  double Width() const { return right - left; }
  double Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
  bool operator==(const RectD&) const = default;
};

// Colour ids of the colour list every document starts with.
enum : SInt16 {
  kColorNone = -1,   // no colour: the area is not painted
  kColorWhite = 0,
  kColorBlack = 1,
  kColorCyan = 5,
  kColorMagenta = 6,
  kColorYellow = 7,
  kColorRegistration = 8,
};

enum class ColourModel : UInt8 { RGB = 0, CMYK = 1, HSB = 2, Lab = 3, Other = 4 };

struct Colour {
  SInt16 id = 0;
  std::string name;
  UInt16 rgb[3] = {0, 0, 0};       // 0 to 65535
  UInt16 cmyk[4] = {0, 0, 0, 0};   // 0 to 65535 (65535 = 100 % ink)
  bool spot = false;
  // How the colour is defined: by its rgb, its cmyk, or by the components
  // of another model (HSB: hue, saturation, brightness; Lab: L, a, b with a
  // and b centred on 0x8000; other models keep their components as given).
  // rgb and cmyk always hold the colour as drawn.
  ColourModel model = ColourModel::RGB;
  UInt16 components[4] = {0, 0, 0, 0};
  // 1: one ink; 2: a colour made of several inks.
  SInt16 inkKind = 1;
  bool operator==(const Colour&) const = default;
};

// One ink of a multi-ink colour: the ink's colour id and shade (16.16;
// bits 8 to 15 give the step of the ink's tint ramp).
struct ColourInk {
  SInt16 colour = 0;
  UInt32 shade = 0x10000;
  bool operator==(const ColourInk&) const = default;
};

// A colour and its shade.
struct Paint {
  SInt16 color = kColorNone;
  double shade = 1.0;
  bool operator==(const Paint&) const = default;
};

enum class ItemKind { Picture, Text, Line, Group };
enum class Shape { Rectangle, Rounded, Oval, Polygon, Bezier, Line, BezierLine };

// A point of a polygon or Bezier outline: the anchor and its two control
// points (equal to the anchor on a corner).
struct PathPoint {
  PointD in;
  PointD anchor;
  PointD out;
  bool operator==(const PathPoint&) const = default;
};

struct Frame {
  double width = 0;
  Paint paint{kColorBlack, 1.0};
  SInt16 style = 0;
  Paint gap{kColorNone, 1.0};
  UInt8 caps = 0;                    // line end caps, 0 to 15
  bool operator==(const Frame&) const = default;
};

struct Runaround {
  UInt8 mode = 1;                    // 0 none, 1 item
  double outsets[4] = {0, 0, 0, 0};  // top, left, bottom, right
  bool invert = false;
  bool outsideOnly = true;
  bool restrictToBox = true;
  bool operator==(const Runaround&) const = default;
};

// The picture of a picture box.
struct Picture {
  std::string file;          // as written in the document (relative to it or absolute)
  double scaleX = 1.0;       // 1.0 = 100 %
  double scaleY = 1.0;
  double offsetX = 0;        // top-left of the picture from the box's top-left, points
  double offsetY = 0;
  double angle = 0;          // degrees, counter-clockwise
  double skew = 0;
  Paint paint{kColorBlack, 1.0};  // colour of grey and line-art pictures
  UInt8 imageKind = 0;       // 0 colour, 1 line art, 2 grey
  bool greeked = false;
  bool suppressPrint = false;
  bool clipToBox = true;
  // What the host knows of the file beyond what the disk tells, as its
  // status code: 0 the state follows the file (missing when it is gone, of
  // the wrong type when it cannot be read); 2 changed since it was imported;
  // 3 or 8 its state cannot be told; 7 the picture has no file of its own.
  UInt8 status = 0;
  // The contrast the picture is shown with: a 256-entry curve (empty for
  // none) and whether it is shown negative.
  std::vector<UInt8> contrast;
  bool negative = false;
  bool operator==(const Picture&) const = default;
};

// The text part of a text box: which story flows through it.
struct TextFrame {
  SInt32 story = 0;
  double insets[4] = {1, 1, 1, 1};  // top, left, bottom, right
  UInt8 valign = 0;                  // 0 top, 1 centre, 2 bottom, 3 justified
  UInt8 columns = 1;
  double gutter = 12;                // space between columns, points
  double angle = 0;
  double skew = 0;
  UInt8 textFlags = 0;               // bits 3 and 4: the first-baseline minimum (neither: 3)
  double valignMax = 0;              // most space between paragraphs when justified, points
  double firstBaseline = 0;          // first-baseline offset, points
  bool operator==(const TextFrame&) const = default;
};

// The colour blend of a box's background: the host's style code, its
// variant and tag, the blend colour, shade and angle, and the words of the
// record the host keeps as they were given.
struct Blend {
  UInt32 tag = 0;                    // 0, or "ZVCB" as the bytes in memory
  SInt16 style = 10000;              // 10000, or 27672 to 27676
  SInt16 variant = 3;
  SInt16 word8 = 2;
  double angle = 0;                  // degrees
  SInt32 long14 = 0;
  double shade = 1.0;
  double fixed22 = 1.0;
  SInt16 color = kColorBlack;
  SInt16 word28 = 0;
  std::array<UInt8, 12> host{};
  bool operator==(const Blend&) const = default;
};

// Blocks of per-item data by four-character type.  The type is the 32-bit
// value the module passes: the integer whose bytes in memory spell the code.
typedef std::map<UInt32, std::vector<UInt8>> SlugMap;

enum : UInt8 { kTableNone = 0, kTableBox = 1, kTableCell = 2 };

struct Item {
  SInt32 id = 0;
  ItemKind kind = ItemKind::Picture;
  Shape shape = Shape::Rectangle;
  RectD bounds;                      // outline bounds on the spread (before rotation)
  double cornerRadius = 0;           // rounded rectangles
  std::vector<PathPoint> points;     // polygon and Bezier outlines, spread coordinates
  PointD start, end;                 // lines
  double angle = 0;                  // rotation about the centre, degrees, counter-clockwise
  double skew = 0;                   // horizontal skew, degrees
  bool flipH = false;
  bool flipV = false;
  Paint background{kColorNone, 1.0};
  Frame frame;
  Runaround runaround;
  bool locked = false;
  bool note = false;
  bool suppressPrint = false;
  SInt16 anchored = 0;               // non-zero when anchored in text
  UInt8 anchorFlags = 0;
  double anchorOffset = 0;           // baseline offset of an anchored item, points
  std::optional<Blend> blend;        // background blend, none when absent
  std::vector<SInt32> members;       // groups: member ids
  // The host's table module: a table box is a group whose members are its
  // cells; a cell names its table.
  UInt8 tablePart = 0;               // kTableNone, kTableBox, kTableCell
  SInt32 table = 0;                  // cells: the table box
  Picture picture;                   // picture boxes
  TextFrame text;                    // text boxes
  SlugMap slugs;                     // the item's main collection
  SlugMap slugs2;                    // its second collection
  SlugMap itemSlugs;                 // the collection of item data (kind 6)
  SlugMap pictureSlugs;              // the collection of its picture view
  bool operator==(const Item&) const = default;
};

struct Page {
  SInt16 master = 1;                 // master spread it follows, 0 for none
  SlugMap slugs;
  bool sectionStart = false;         // the page begins a section
  bool operator==(const Page&) const = default;
};

struct Spread {
  std::vector<Page> pages;
  std::vector<SInt32> items;         // every item on the spread, back first
  bool operator==(const Spread&) const = default;
};

// A run of characters sharing their attributes.
struct StyleRun {
  SInt32 length = 0;                 // UTF-16 units
  std::string font = "DejaVu Sans";
  double size = 12;
  Paint paint{kColorBlack, 1.0};
  UInt16 face = 0;                   // kQZFaceBold, kQZFaceItalic, kQZFaceUnderline
  double scale = 1.0;                // 1.0 is 100 %, horizontal unless scaleVertical
  bool scaleVertical = false;
  double kern = 0;
  double track = 0;
  double baseline = 0;               // baseline shift, points, upward
  bool operator==(const StyleRun&) const = default;
};

// A rule above or below a paragraph.
struct ParaRule {
  bool on = false;
  bool positionFlag = false;         // the position is a fraction of the line, not points
  double left = 0;                   // indents from the paragraph's edges, points
  double right = 0;
  double weight = 1;                 // points
  double position = 0;
  double shade = 1.0;
  SInt16 style = 0;
  SInt16 color = kColorBlack;
  bool operator==(const ParaRule&) const = default;
};

// The format of a paragraph.
struct ParaFormat {
  bool autoLeading = true;
  double leading = 0;                // points
  double leftIndent = 0;
  double firstIndent = 0;
  double rightIndent = 0;
  double spaceBefore = 0;
  double spaceAfter = 0;
  SInt32 dropCapLines = 0;
  SInt32 dropCapChars = 0;
  ParaRule above;
  ParaRule below;
  bool operator==(const ParaFormat&) const = default;
};

// An item anchored in a story's text: the anchor takes three characters
// of the text from `at` on.
struct Anchor {
  SInt32 at = 0;                     // UTF-16 offset of the anchor in the text
  SInt32 item = 0;                   // the anchored item
  SInt32 box = 0;                    // the text box showing the anchor, 0: the story's first box
  bool operator==(const Anchor&) const = default;
};

struct Story {
  SInt32 id = 0;
  std::u16string text;
  std::vector<StyleRun> runs;        // lengths add up to the text's length
  std::vector<SInt32> boxes;         // the linked text boxes, in reading order
  std::vector<Anchor> anchors;       // anchored items, by ascending offset
  // Formats of paragraphs (counted from 0, each ended by a return or a line
  // feed) that differ from the default ParaFormat.
  std::map<SInt32, ParaFormat> paragraphs;
  SInt32 selStart = 0;
  SInt32 selEnd = 0;
  bool operator==(const Story&) const = default;
};

struct View {
  double scale = 1.0;                // 1.0 = 100 %
  SInt16 scrollH = 0;
  SInt32 scrollV = 0;
  bool showMaster = false;
  SInt16 currentPage = 1;
  SInt16 currentSpread = 1;
  bool rulers = true;
  bool spreadRulers = false;
  bool operator==(const View&) const = default;
};

// Where a document lives on disk.  The place does not make two documents
// differ, so it compares equal whatever it holds.
struct FileLocation {
  std::string path;  // the document file, empty for a new document
  bool operator==(const FileLocation&) const { return true; }
};

class Document {
 public:
  Document();

  FileLocation file;

  // Page size in points (every page of the document has it).
  double pageWidth = 612;
  double pageHeight = 792;
  bool doubleSided = false;
  std::string name = "Untitled";
  std::vector<Spread> spreads;       // document spreads, numbered from 1
  std::vector<Spread> masters;       // master spreads, numbered from 1
  std::map<SInt32, Item> items;
  std::vector<Story> stories;
  std::vector<Colour> colours;
  // Multi-ink colours of the list, mixed from inks of other colours: their
  // inks by colour id (a colour without an entry is a plain colour).
  std::map<SInt16, std::vector<ColourInk>> multiInks;
  // Further attributes the module set on colours, by colour id and number.
  std::map<SInt16, std::map<SInt32, SInt32>> colourAttributes;
  std::vector<SInt32> selection;
  SlugMap slugs;                     // the document's own collection
  View view;
  UInt8 dirty = 0;                   // 0 clean, 1 a little changed, 3 much changed
  bool isNew = true;                 // never saved
  bool isLibrary = false;
  bool locked = false;
  SInt32 undoFreezes = 0;            // undo recording stopped this many times (not saved)

  bool operator==(const Document&) const = default;

  Item* FindItem(SInt32 id);
  const Item* FindItem(SInt32 id) const;
  const Colour* FindColour(SInt16 id) const;
  const Colour* FindColour(const std::string& name) const;
  Story* FindStory(SInt32 id);
  const Story* FindStory(SInt32 id) const;

  // The spread (from 1; masters as negative numbers -1, -2 ...) holding the
  // item, 0 for none.
  int SpreadOf(SInt32 id) const;
  const Spread* SpreadAt(int number) const;
  Spread* SpreadAt(int number);
  // The group whose members include the item, 0 for none.
  SInt32 GroupOf(SInt32 id) const;
  // Why `ids` cannot be the selection, or empty when they can: the host
  // selects items of one spread (a selection begins with a spread's box),
  // so items of two spreads, or an item of no spread, are refused.
  std::string SelectionProblem(const std::vector<SInt32>& ids) const;
  // The story flowing through a text box, or null.
  const Story* StoryOfBox(SInt32 box) const;
  // The anchor of an anchored item and its story, or null.
  const Anchor* AnchorOf(SInt32 item, const Story** story = nullptr) const;
  // The text box showing an anchor of a story (0 when the story has none).
  static SInt32 AnchorBox(const Story& story, const Anchor& anchor);
  // Total number of document pages, and of master pages.
  int PageCount() const;
  int MasterPageCount() const;
  // Absolute page number (from 1) of a spread's page (place from 0), and
  // back: the spread and place of an absolute page number; false when there
  // is no such page.
  int PageNumber(int spread, int place) const;
  bool PageLocation(int page, int* spread, int* place) const;

  // Items of a spread in stacking order, back first; groups included.
  std::vector<SInt32> StackingOrder(int spread) const;
  // The outline bounds of an item after rotation, skew and flips, and of a
  // group the union of its members; lines grown by half their width.
  RectD VisualBounds(SInt32 id) const;

  // Adds an item (id 0 takes the next free id) on a spread, just above the
  // item `above` in its stacking order (the item the host's next box of
  // `above` then answers), or on top of the stack when `above` is 0 or no
  // item of that spread; answers its id.
  SInt32 AddItem(Item item, int spread, SInt32 above = 0);
  // Removes an item (a group with its members), its stories' links and its
  // selection.
  void RemoveItem(SInt32 id);
  SInt32 NextItemID() const;

  // Marks the document changed (level 1 or 3, never lowered by level 1).
  void MarkChanged(UInt8 level);

  // Checks the references between the parts (item ids, group members, story
  // boxes, colours, runs); throws DocumentError naming the first fault.
  void Validate() const;

  // A picture file's path: absolute as written, otherwise relative to the
  // document's folder (or the working folder for a new document).
  std::string ResolvePicturePath(const std::string& picture) const;

  // Fills the colour list with the colours every document starts with.
  static std::vector<Colour> StandardColours();
};

// Affine map x' = a x + c y + tx, y' = b x + d y + ty.
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  PointD Apply(PointD p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // this after m: first m, then this.
  Affine Then(const Affine& next) const;
};

// The map from an item's outline (spread coordinates before rotation) to
// where it is drawn: about the centre of its bounds, flipped, skewed, then
// rotated counter-clockwise on the page.
Affine ItemMatrix(const Item& item);
// Points along the item's outline before the item's matrix; curves and
// ovals are sampled.
std::vector<PointD> OutlinePoints(const Item& item);

// The four-character code of a slug type as the module passes it: the bytes
// in memory spell the code ("EFXS" is 0x53584645).
UInt32 SlugType(const char code[4]);
// The code as text when its four bytes are printable, else "0x" and eight
// hex digits.
std::string SlugTypeName(UInt32 type);
// Inverse of SlugTypeName; false for text that is neither form.
bool ParseSlugType(const std::string& text, UInt32* type);

}  // namespace hostapp
