// zpagora: the command line of the host stand-in.
//
//   zpagora open DOC
//   zpagora render DOC (--box ID | --page N) [--dpi N] [--bands N] --out FILE.png
//   zpagora load BUNDLE DOC [--trace]
//   zpagora ui DOC --script FILE --shots DIR [--bundle BUNDLE]
//   zpagora composite DOC --boxes ID[,ID...] [--dpi N] [--mode rgb|cmyk|grey]
//           [--type TIFF|TIF2|JPEG|JPGH|JPGM|JPGL|PICT|..CT] --out FILE [--place]
//           [--preview FILE.png] [--page-png FILE.png] [--save DOC] [--bundle BUNDLE]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "Progress.h"
#include "UICommand.h"
#include "hostapi/QZPublished.h"
#include "hostapp/DocumentFile.h"
#include "hostapp/Host.h"
#include "hostapp/PictureFile.h"
#include "toolbox/Files.h"
#include "toolbox/Memory.h"
#include "toolbox/ProgressWatch.h"

using namespace hostapp;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: zpagora open DOC\n"
               "       zpagora render DOC (--box ID | --page N) [--dpi N] [--bands N] --out FILE.png\n"
               "       zpagora load BUNDLE DOC [--trace]\n"
               "       zpagora ui DOC --script FILE --shots DIR [--bundle BUNDLE]\n"
               "       zpagora composite DOC --boxes ID[,ID...] [--dpi N] [--mode rgb|cmyk|grey]\n"
               "               [--type TIFF|TIF2|JPEG|JPGH|JPGM|JPGL|PICT|..CT] --out FILE [--place]\n"
               "               [--preview FILE.png] [--page-png FILE.png] [--save DOC] [--bundle BUNDLE]\n");
  return 2;
}

const char* KindName(ItemKind k) {
  switch (k) {
    case ItemKind::Picture: return "picture";
    case ItemKind::Text: return "text";
    case ItemKind::Line: return "line";
    case ItemKind::Group: return "group";
  }
  return "?";
}

const char* ShapeName(Shape s) {
  switch (s) {
    case Shape::Rectangle: return "rectangle";
    case Shape::Rounded: return "rounded";
    case Shape::Oval: return "oval";
    case Shape::Polygon: return "polygon";
    case Shape::Bezier: return "bezier";
    case Shape::Line: return "straight";
    case Shape::BezierLine: return "Bezier";
  }
  return "?";
}

std::string ColourName(const Document& d, const Paint& p) {
  if (p.color == kColorNone) return "none";
  const Colour* c = d.FindColour(p.color);
  std::string name = c ? c->name : std::string("colour ");
  if (!c) name += std::to_string(p.color);
  if (p.shade < 1.0) {
    name += ' ';
    name += std::to_string(int(p.shade * 100 + 0.5));
    name += '%';
  }
  return name;
}

void ListItem(const Document& d, SInt32 id, int depth) {
  const Item* item = d.FindItem(id);
  if (item == nullptr) return;
  const RectD b = d.VisualBounds(id);
  std::printf("%*sitem %d: %s %s, %.1f,%.1f to %.1f,%.1f", 2 + depth * 2, "", int(id), KindName(item->kind),
              ShapeName(item->shape), b.left, b.top, b.right, b.bottom);
  if (item->angle != 0) std::printf(", rotated %.1f", item->angle);
  if (item->kind != ItemKind::Line && item->kind != ItemKind::Group)
    std::printf(", background %s", ColourName(d, item->background).c_str());
  if (item->frame.width > 0) std::printf(", frame %.1f pt %s", item->frame.width, ColourName(d, item->frame.paint).c_str());
  if (item->kind == ItemKind::Picture && !item->picture.file.empty())
    std::printf(", picture %s at %.0f%%", item->picture.file.c_str(), item->picture.scaleX * 100);
  if (item->kind == ItemKind::Text) {
    if (const Story* s = d.FindStory(item->text.story)) std::printf(", story %d (%zu characters)", int(s->id), s->text.size());
  }
  if (item->locked) std::printf(", locked");
  if (!item->slugs.empty()) {
    std::printf(", data");
    for (const auto& [type, bytes] : item->slugs) std::printf(" %s(%zu)", SlugTypeName(type).c_str(), bytes.size());
  }
  std::printf("\n");
  for (SInt32 m : item->members) ListItem(d, m, depth + 1);
}

void ListSpread(const Document& d, const Spread& s, const char* what, int number, int firstPage) {
  std::printf("%s %d: %zu page%s", what, number, s.pages.size(), s.pages.size() == 1 ? "" : "s");
  if (firstPage > 0) {
    std::printf(" (");
    for (size_t p = 0; p < s.pages.size(); ++p)
      std::printf("%s%d", p ? ", " : "", firstPage + int(p));
    std::printf(")");
  }
  std::printf("\n");
  for (SInt32 id : s.items)
    if (d.GroupOf(id) == 0) ListItem(d, id, 0);
}

int Open(const std::string& path) {
  const Document d = ReadDocument(path);
  std::printf("%s: %.0f x %.0f pt pages, %d page%s, %zu colours\n", d.name.c_str(), d.pageWidth, d.pageHeight,
              d.PageCount(), d.PageCount() == 1 ? "" : "s", d.colours.size());
  for (size_t m = 0; m < d.masters.size(); ++m) ListSpread(d, d.masters[m], "master spread", int(m) + 1, 0);
  int page = 1;
  for (size_t s = 0; s < d.spreads.size(); ++s) {
    ListSpread(d, d.spreads[s], "spread", int(s) + 1, page);
    page += int(d.spreads[s].pages.size());
  }
  return 0;
}

int Render(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  const std::string doc = args[0];
  SInt32 box = 0, page = 0;
  double dpi = 72;
  int bands = 1;
  std::string out;
  for (size_t i = 1; i < args.size(); ++i) {
    auto value = [&](const char* flag) -> const std::string* {
      if (args[i] != flag) return nullptr;
      if (i + 1 >= args.size()) throw HostError(std::string(flag) + " needs a value");
      return &args[++i];
    };
    if (const std::string* v = value("--box")) box = SInt32(std::atol(v->c_str()));
    else if (const std::string* v = value("--page")) page = SInt32(std::atol(v->c_str()));
    else if (const std::string* v = value("--dpi")) dpi = std::atof(v->c_str());
    else if (const std::string* v = value("--bands")) bands = std::atoi(v->c_str());
    else if (const std::string* v = value("--out")) out = *v;
    else return Usage();
  }
  if (out.empty() || (box == 0) == (page == 0) || bands < 1) return Usage();
  QZHost host;
  const SInt16 id = host.OpenDocument(doc);
  ProgressBar bar("rendering");
  auto progress = [&bar](int done, int total) { bar.Update(done, total); };
  const PixelMap map = box != 0 ? host.RenderItem(id, box, dpi, bands, progress)
                                : host.RenderPage(id, page, dpi, bands, progress);
  bar.Finish();
  if (!WritePNG(map, out)) throw HostError("cannot write " + out);
  std::printf("%s: %d x %d pixels at %g dpi\n", out.c_str(), int(map.width), int(map.height), dpi);
  return 0;
}

int Load(const std::vector<std::string>& args) {
  if (args.size() < 2) return Usage();
  bool trace = false;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--trace") trace = true;
    else return Usage();
  }
  QZHost host;
  host.Trace().Enable(trace);
  host.Trace().SetEcho(trace ? stdout : nullptr);
  const SInt16 doc = host.OpenDocument(args[1]);
  host.LoadBundle(args[0]);
  const SInt32 activated = host.Activate();
  std::printf("activation: %d\n", int(activated));
  if (activated != 0) return 1;
  const SInt32 setup = host.RunSetup();
  std::printf("set-up: %d (%zu groups, %zu library tables)\n", int(setup), host.GroupRequests().size(),
              host.LibraryRequests().size());
  if (setup != 0) return 1;
  struct Step {
    const char* name;
    SInt32 opcode;
  };
  // The host hooks (364) went to the module before set-up.
  const Step steps[] = {{"language", kQZCBLanguage}, {"menus", kQZCBMenus},
                        {"open palettes", kQZCBOpenPalettes}, {"menu update", kQZCBMenuUpdate},
                        {"idle", kQZCBIdle}, {"switch out", kQZCBSwitchOut}, {"switch in", kQZCBSwitchIn}};
  ProgressBar bar("callbacks");
  int done = 0;
  const int total = int(std::size(steps)) + 2;
  for (const Step& step : steps) {
    bool delivered = false;
    SInt32 answer = 0;
    if (step.opcode == kQZCBLanguage) answer = host.SendLanguage(0);
    else if (step.opcode == kQZCBMenus) answer = host.SendMenus();
    else answer = host.SendOpcode(step.opcode, &delivered);
    std::printf("callback %d (%s): %d\n", int(step.opcode), step.name, int(answer));
    bar.Update(++done, total);
  }
  if (Document* d = host.DocumentByID(doc)) {
    for (const auto& [id, item] : d->items) {
      if (item.kind != ItemKind::Picture) continue;
      std::printf("callback %d (draw picture %d): %s\n", int(kQZCBDrawPicture), int(id),
                  host.SendDrawPicture(id) ? "draw" : "skip");
    }
  }
  bar.Update(++done, total);
  host.CloseDocument(doc);
  host.UnloadBundle();
  bar.Update(++done, total);
  bar.Finish();
  std::printf("unloaded\n");
  return 0;
}

// The module's progress dialogs, shown as a bar on the terminal: the
// dialog's text, the share of the work done (it moves with the tiles as
// they are rendered and written) and, for work in several tasks, the task
// under way.  The bar is drawn full when the dialog closes.
Boolean ShowProgress(SInt32 event, const TBProgressState* state, void* refCon) {
  ProgressBar* bar = static_cast<ProgressBar*>(refCon);
  constexpr int kSteps = 1000;
  const std::string text = state->text != nullptr ? state->text : "";
  std::string note;
  if (event == kTBProgressClosed) {
    bar->Update(kSteps, kSteps, text, "done");
    bar->Finish();
    return false;
  }
  if (state->tasks > 1) {
    note = "task " + std::to_string(std::clamp(state->task + 1, 1, int(state->tasks))) + " of " +
           std::to_string(state->tasks);
  }
  bar->Update(int(std::lround(std::clamp(state->fraction, 0.0, 1.0) * kSteps)), kSteps, text, note);
  return false;
}

// A picture box showing the file at 100 %, on the spread of the boxes,
// centred on them; answers its id.
SInt32 PlacePicture(Document& d, const std::string& path, const std::vector<SInt32>& boxes) {
  const PictureImage picture = ReadPictureFile(path);
  RectD area{};
  bool any = false;
  int spread = 0;
  for (SInt32 id : boxes) {
    if (d.FindItem(id) == nullptr) continue;
    const RectD b = d.VisualBounds(id);
    if (!any) {
      area = b;
      spread = d.SpreadOf(id);
      any = true;
    } else {
      area = RectD{std::min(area.top, b.top), std::min(area.left, b.left), std::max(area.bottom, b.bottom),
                   std::max(area.right, b.right)};
    }
  }
  if (!any) throw HostError("no box to place the picture over");
  const double w = picture.WidthPoints(), h = picture.HeightPoints();
  const double cx = (area.left + area.right) / 2, cy = (area.top + area.bottom) / 2;
  Item item;
  item.kind = ItemKind::Picture;
  item.shape = Shape::Rectangle;
  item.bounds = RectD{cy - h / 2, cx - w / 2, cy + h / 2, cx + w / 2};
  item.background = Paint{kColorNone, 1.0};
  item.frame.width = 0;
  item.picture.file = path;
  const SInt32 id = d.AddItem(item, spread);
  d.MarkChanged(3);
  return id;
}

// The picture file as a PNG (composited over white, as a page shows it).
bool WritePreview(const std::string& picturePath, const std::string& pngPath) {
  const PictureImage picture = ReadPictureFile(picturePath);
  PixelMap map;
  map.width = SInt32(picture.width);
  map.height = SInt32(picture.height);
  map.rowBytes = map.width * 4;
  map.bytes.resize(size_t(map.rowBytes) * size_t(map.height));
  for (size_t i = 0; i < size_t(map.width) * size_t(map.height); ++i) {
    const UInt8* s = &picture.rgba[i * 4];
    UInt8* o = &map.bytes[i * 4];
    const unsigned a = s[3];
    o[0] = 255;
    for (int c = 0; c < 3; ++c) o[1 + c] = UInt8((s[c] * a + 255 * (255 - a) + 127) / 255);
  }
  return WritePNG(map, pngPath);
}

UInt32 TypeCode(const std::string& name) {
  if (name.size() != 4) throw HostError("--type needs a four-character code");
  // As the module keeps it: the bytes in memory spell the code.
  return UInt32(UInt8(name[0])) | (UInt32(UInt8(name[1])) << 8) | (UInt32(UInt8(name[2])) << 16) |
         (UInt32(UInt8(name[3])) << 24);
}

int Composite(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  const std::string docPath = args[0];
  std::vector<SInt32> boxes;
  SInt32 dpi = 300;
  SInt32 mode = 4;  // RGB
  std::string type = "TIFF", out, preview, pagePNG, savePath, bundle = KELVANE_DEFAULT_BUNDLE;
  bool place = false;
  for (size_t i = 1; i < args.size(); ++i) {
    auto value = [&](const char* flag) -> const std::string* {
      if (args[i] != flag) return nullptr;
      if (i + 1 >= args.size()) throw HostError(std::string(flag) + " needs a value");
      return &args[++i];
    };
    if (const std::string* v = value("--boxes")) {
      std::stringstream list(*v);
      std::string item;
      while (std::getline(list, item, ',')) {
        char* end = nullptr;
        const long long id = std::strtoll(item.c_str(), &end, 10);
        if (item.empty() || *end != 0 || id <= 0 || id > 0x7FFFFFFF) throw HostError("bad box id: " + item);
        boxes.push_back(SInt32(id));
      }
    } else if (const std::string* v = value("--dpi")) {
      dpi = SInt32(std::atoi(v->c_str()));
      if (dpi < 1 || dpi > 4800) throw HostError("--dpi must be 1 to 4800");
    } else if (const std::string* v = value("--mode")) {
      if (*v == "rgb") mode = 4;
      else if (*v == "cmyk") mode = 5;
      else if (*v == "grey" || *v == "gray") mode = 2;
      else throw HostError("--mode is rgb, cmyk or grey");
    } else if (const std::string* v = value("--type")) type = *v;
    else if (const std::string* v = value("--out")) out = *v;
    else if (const std::string* v = value("--preview")) preview = *v;
    else if (const std::string* v = value("--page-png")) pagePNG = *v;
    else if (const std::string* v = value("--save")) savePath = *v;
    else if (const std::string* v = value("--bundle")) bundle = *v;
    else if (args[i] == "--place") place = true;
    else return Usage();
  }
  if (out.empty() || boxes.empty()) return Usage();
  const UInt32 code = TypeCode(type);
  // A picture file holds RGB or grey pixels only: the module writes no PICT
  // of a CMYK image (its save dialog does not offer one either).
  if (type == "PICT" && mode == 5) throw HostError("--type PICT takes --mode rgb or grey: a PICT holds no CMYK image");

  QZHost host;
  const SInt16 doc = host.OpenDocument(docPath);
  host.LoadBundle(bundle);
  if (host.Activate() != 0 || host.RunSetup() != 0) throw HostError("the module did not set up");
  host.SendLanguage(0);
  host.SendMenus();
  if (host.PublishedFunctions().empty() || host.PublishedFunctions()[0].function == nullptr)
    throw HostError("the module published no compositing function");
  const Handle block = host.PublishedFunctions()[0].function;
  if (GetHandleSize(block) < Size(sizeof(QZCompositeBoxesProc))) throw HostError("the published block is too small");
  QZCompositeBoxesProc proc = nullptr;
  std::memcpy(&proc, *block, sizeof proc);

  FSSpec spec;
  const OSErr made = tbfiles::PathToSpec(out, &spec);
  if (made != noErr && made != fnfErr) throw HostError("cannot name the file " + out);
  ProgressBar bar("compositing");
  TBSetProgressWatcher(&ShowProgress, &bar);
  const SInt32 answer = proc(boxes.data(), SInt32(boxes.size()), doc, code, dpi, mode, &spec);
  TBSetProgressWatcher(nullptr, nullptr);
  bar.Finish();
  if (answer != 0) {
    std::fprintf(stderr, "zpagora: no image was written (%d)\n", int(answer));
    host.UnloadBundle();
    return 1;
  }
  std::printf("%s: written at %d dpi\n", out.c_str(), int(dpi));
  if (!preview.empty()) {
    if (!WritePreview(out, preview)) throw HostError("cannot write " + preview);
    std::printf("%s: preview\n", preview.c_str());
  }
  if (place) {
    Document* d = host.DocumentByID(doc);
    const SInt32 box = PlacePicture(*d, out, boxes);
    std::printf("placed as picture box %d\n", int(box));
    if (!pagePNG.empty()) {
      const int page = d->PageNumber(d->SpreadOf(box), 0);
      const PixelMap map = host.RenderPage(doc, SInt16(page), 72.0 * 2);
      if (!WritePNG(map, pagePNG)) throw HostError("cannot write " + pagePNG);
      std::printf("%s: page %d\n", pagePNG.c_str(), page);
    }
    if (!savePath.empty()) {
      host.SaveDocument(doc, savePath);
      std::printf("%s: document saved\n", savePath.c_str());
    }
  }
  host.UnloadBundle();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  try {
    if (command == "open" && args.size() == 1) return Open(args[0]);
    if (command == "render") return Render(args);
    if (command == "load") return Load(args);
    if (command == "ui") {
      const int status = RunUICommand(args);
      return status == 2 ? Usage() : status;
    }
    if (command == "composite") return Composite(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zpagora: %s\n", e.what());
    return 1;
  }
  return Usage();
}
