// zpagora: the command line of the host stand-in.
//
//   zpagora open DOC
//   zpagora render DOC (--box ID | --page N) [--dpi N] [--bands N] --out FILE.png
//   zpagora load BUNDLE DOC [--trace]
//   zpagora ui DOC --script FILE --shots DIR [--bundle BUNDLE]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "Progress.h"
#include "UICommand.h"
#include "hostapp/DocumentFile.h"
#include "hostapp/Host.h"

using namespace hostapp;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: zpagora open DOC\n"
               "       zpagora render DOC (--box ID | --page N) [--dpi N] [--bands N] --out FILE.png\n"
               "       zpagora load BUNDLE DOC [--trace]\n"
               "       zpagora ui DOC --script FILE --shots DIR [--bundle BUNDLE]\n");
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
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zpagora: %s\n", e.what());
    return 1;
  }
  return Usage();
}
