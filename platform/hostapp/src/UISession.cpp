// Scripted user-interface sessions: the script's lines become steps of the
// toolbox's input script; the event loop plays them.
#include "hostapp/UISession.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>

#include "hostapp/DocumentFile.h"
#include "hostapp/Render.h"
#include "HostState.h"
#include "toolbox/CarbonEvents.h"
#include "toolbox/Dialogs.h"
#include "toolbox/Events.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Menus.h"
#include "toolbox/ProgressWatch.h"
#include "toolbox/testing.h"

namespace hostapp {
namespace {

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size() || line[i] == '#') break;
    std::string w;
    if (line[i] == '"') {
      ++i;
      while (i < line.size() && line[i] != '"') w.push_back(line[i++]);
      if (i >= line.size()) throw HostError("unterminated string");
      ++i;
      out.push_back("\"" + w);  // marks a string
      continue;
    }
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') w.push_back(line[i++]);
    out.push_back(w);
  }
  return out;
}

SInt16 Coord(const std::string& w) {
  int32_t v = 0;
  const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  if (ec != std::errc() || end != w.data() + w.size() || v < -32768 || v > 32767)
    throw HostError("bad number '" + w + "'");
  return SInt16(v);
}

EventModifiers Mods(const std::vector<std::string>& w, size_t from) {
  EventModifiers m = 0;
  for (size_t i = from; i < w.size(); ++i) {
    if (w[i] == "shift") m = EventModifiers(m | shiftKey);
    else if (w[i] == "cmd") m = EventModifiers(m | cmdKey);
    else if (w[i] == "option") m = EventModifiers(m | optionKey);
    else if (w[i] == "control") m = EventModifiers(m | controlKey);
    else throw HostError("unknown modifier '" + w[i] + "'");
  }
  return m;
}

// A key by name: character code and virtual key code.
void KeyOf(const std::string& k, UInt8* ch, UInt8* code) {
  static const struct {
    const char* name;
    UInt8 ch, code;
  } named[] = {{"return", 0x0D, 0x24}, {"enter", 0x03, 0x4C}, {"tab", 0x09, 0x30}, {"escape", 0x1B, 0x35},
               {"delete", 0x08, 0x33}, {"space", 0x20, 0x31}, {"left", 0x1C, 0x7B}, {"right", 0x1D, 0x7C},
               {"up", 0x1E, 0x7E},     {"down", 0x1F, 0x7D}};
  for (const auto& n : named)
    if (k == n.name) {
      *ch = n.ch;
      *code = n.code;
      return;
    }
  if (k.size() != 1) throw HostError("unknown key '" + k + "'");
  *ch = UInt8(k[0]);
  *code = 0;
}

// Shows the document's first page in its window, scaled to fit.
void ShowDocument(QZHost& host, SInt16 doc) {
  WindowRef w = static_cast<WindowRef>(host.DocumentWindow(doc));
  if (!w) return;
  ChangeWindowAttributes(w, kWindowStandardHandlerAttribute, 0);
  // Leave room for other windows: the document window takes the left part
  // of the screen below the menu bar.
  const Rect content{SInt16(GetMBarHeight() + 22), 4, 600, 700};
  SetWindowBounds(w, kWindowContentRgn, &content);
  ShowWindow(w);
  SelectWindow(w);
  PixelMap page;
  try {
    page = host.RenderPage(doc, 1, 72);
  } catch (const std::exception&) {
    return;
  }
  if (page.width <= 0 || page.height <= 0) return;
  PixMap* pm = *w->portPixMap;
  const SInt32 cw = content.right - content.left, ch = content.bottom - content.top;
  const double scale = std::min({1.0, double(cw - 20) / page.width, double(ch - 20) / page.height});
  const SInt32 dw = SInt32(page.width * scale), dh = SInt32(page.height * scale);
  const SInt32 rowBytes = pm->rowBytes & kRowBytesMask;
  UInt8* base = reinterpret_cast<UInt8*>(pm->baseAddr);
  // A grey pasteboard, the page on it.
  for (SInt32 y = 0; y < ch; ++y)
    for (SInt32 x = 0; x < cw; ++x) {
      UInt8* p = base + size_t(y) * size_t(rowBytes) + size_t(x) * 4;
      p[0] = 0xFF;
      p[1] = p[2] = p[3] = 0xC8;
    }
  for (SInt32 y = 0; y < dh; ++y)
    for (SInt32 x = 0; x < dw; ++x) {
      const SInt32 sx = std::min<SInt32>(page.width - 1, SInt32(x / scale));
      const SInt32 sy = std::min<SInt32>(page.height - 1, SInt32(y / scale));
      const UInt8* s = page.Pixel(sx, sy);
      UInt8* p = base + size_t(y + 10) * size_t(rowBytes) + size_t(x + 10) * 4;
      // Transparent page areas show white.
      const UInt32 a = s[0];
      p[0] = 0xFF;
      for (int c = 1; c < 4; ++c) p[c] = UInt8((s[c] * a + 255 * (255 - a) + 127) / 255);
    }
  ValidWindowRect(w, &w->portRect);
}

}  // namespace

std::vector<std::string> RunUISession(QZHost& host, const UISessionOptions& options) {
  // Virtual time: the session is the same every time it runs.
  tbtest::ResetEventKnobs();
  tbtest::SetTicks(0);
  tbtest::SetMouse(512, 384);
  const SInt16 doc = host.OpenDocument(options.document);
  if (!options.bundle.empty()) {
    host.LoadBundle(options.bundle);
    if (host.Activate() != 0) throw HostError("the module refused activation");
    if (host.RunSetup() != 0) throw HostError("the module's set-up failed");
    host.SendLanguage(0);
    host.SendMenus();
    host.SendOpcode(kQZCBOpenPalettes);
  }
  ShowDocument(host, doc);
  // The shots written so far: a session ended by a signal names them.
  const auto taken = std::make_shared<std::vector<std::string>>();
  // A session asked to end by a signal plays no further: the module is
  // unloaded, the document closed, and the shots written so far answered.
  const auto endHere = [&host, doc, &taken] {
    tbtest::ScriptDropSteps();
    if (host.BundleLoaded()) host.UnloadBundle();
    host.CloseDocument(doc);
    return *taken;
  };
  if (TBEndRequested() != 0) return endHere();
  // The host menus in the menu bar, chosen by clicks there.
  host.InstallMenuBarHandler();
  host.SyncMenuBar();

  // Before each press: the host's modal loop, if one runs, reads the press
  // itself.
  auto press = [&host] { tbtest::ScriptCall([&host] { EndTurnBeforePress(host); }); };

  std::vector<std::string> shots;
  // Every file the script writes, each path once.
  std::vector<UISessionOutput> outputs;
  const auto writes = [&outputs](const UISessionOutput& file) {
    for (const UISessionOutput& o : outputs)
      if (o.path == file.path) return;
    outputs.push_back(file);
  };
  const auto writtenAt = [&options](const std::string& path) {
    return options.writtenAt ? options.writtenAt(path) : path;
  };
  // The first step that could not be played, with its line.
  std::string playError;
  std::istringstream in(options.script);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    try {
      const std::vector<std::string> w = Words(line);
      if (w.empty()) continue;
      const std::string& c = w[0];
      auto need = [&](size_t n) {
        if (w.size() < n) throw HostError("'" + c + "' needs " + std::to_string(n - 1) + " values");
      };
      if (c == "move") {
        need(3);
        tbtest::ScriptMoveMouse(Coord(w[1]), Coord(w[2]));
      } else if (c == "down") {
        press();
        tbtest::ScriptMouseDown(Mods(w, 1));
      } else if (c == "up") {
        tbtest::ScriptMouseUp();
      } else if (c == "click" || c == "doubleclick") {
        need(3);
        const EventModifiers m = Mods(w, 3);
        for (int n = c == "doubleclick" ? 2 : 1; n > 0; --n) {
          press();
          tbtest::ScriptMoveMouse(Coord(w[1]), Coord(w[2]));
          tbtest::ScriptMouseDown(m);
          tbtest::ScriptMouseUp();
        }
      } else if (c == "drag") {
        need(5);
        const SInt16 h1 = Coord(w[1]), v1 = Coord(w[2]), h2 = Coord(w[3]), v2 = Coord(w[4]);
        const int steps = w.size() > 5 ? std::clamp(int(Coord(w[5])), 1, 1000) : 4;
        const int ticks = w.size() > 6 ? std::clamp(int(Coord(w[6])), 0, 600) : 0;
        press();
        tbtest::ScriptMoveMouse(h1, v1);
        tbtest::ScriptMouseDown();
        // With TICKS the hand takes that long for each step and rests as
        // long before it lets go, so a tracking loop that runs the event
        // loop briefly between its steps sees every position, the last one
        // included.
        for (int s = 1; s <= steps; ++s) {
          if (ticks > 0) tbtest::ScriptWait(UInt32(ticks));
          tbtest::ScriptMoveMouse(SInt16(h1 + (h2 - h1) * s / steps), SInt16(v1 + (v2 - v1) * s / steps));
        }
        if (ticks > 0) tbtest::ScriptWait(UInt32(ticks));
        tbtest::ScriptMouseUp();
      } else if (c == "key") {
        need(2);
        UInt8 ch = 0, code = 0;
        KeyOf(w[1], &ch, &code);
        tbtest::ScriptKey(ch, code, Mods(w, 2));
      } else if (c == "type") {
        need(2);
        if (w[1].empty() || w[1][0] != '"') throw HostError("'type' takes a string");
        for (size_t i = 1; i < w[1].size(); ++i) tbtest::ScriptKey(UInt8(w[1][i]), 0);
      } else if (c == "wait") {
        need(2);
        const double s = std::strtod(w[1].c_str(), nullptr);
        if (!(s >= 0) || s > 3600) throw HostError("bad wait '" + w[1] + "'");
        tbtest::ScriptWaitUnits(UInt64(std::llround(s * 60000.0)));
      } else if (c == "select") {
        std::vector<SInt32> ids;
        for (size_t i = 1; i < w.size(); ++i) ids.push_back(Coord(w[i]));
        // Judged when the step is played: the session may have made or
        // removed items by then.  A selection the host cannot hold ends the
        // session.
        tbtest::ScriptCall([&host, &playError, doc, ids, number] {
          Document* d = host.DocumentByID(doc);
          if (d == nullptr || !playError.empty()) return;
          std::string problem;
          for (SInt32 id : ids)
            if (problem.empty() && d->FindItem(id) == nullptr) problem = "no item " + std::to_string(id);
          if (problem.empty()) problem = d->SelectionProblem(ids);
          if (problem.empty()) {
            d->selection = ids;
          } else {
            playError = "line " + std::to_string(number) + ": 'select': " + problem;
            tbtest::ScriptDropSteps();
          }
        });
      } else if (c == "command") {
        need(2);
        const UInt16 command = UInt16(Coord(w[1]));
        tbtest::ScriptCall([&host, command] {
          if (host.SetUp()) host.SendCommand(command);
        });
      } else if (c == "answer") {
        need(3);
        if (w[1] == "popup") {
          const MenuItemIndex item = MenuItemIndex(Coord(w[2]));
          tbtest::ScriptCall([item] { tbtest::AnswerNextPopUp(item); });
        } else if (w[1] == "alert") {
          const SInt16 item = Coord(w[2]);
          tbtest::ScriptCall([item] { tbtest::QueueAlertAnswer(item); });
        } else if (w[1] == "file") {
          const std::string path = w[2][0] == '"' ? w[2].substr(1) : w[2];
          tbtest::ScriptCall([path] {
            if (path == "cancel")
              tbtest::QueueNavCancel();
            else
              tbtest::QueueNavChoice(path);
          });
        } else {
          throw HostError("unknown answer '" + w[1] + "'");
        }
      } else if (c == "shot") {
        need(2);
        const std::string name = w[1];
        if (name.find('/') != std::string::npos || name.empty() || name[0] == '.')
          throw HostError("bad shot name '" + name + "'");
        const bool window = w.size() > 2 && w[2] == "window";
        const std::string path = options.shotsDir + "/" + name + ".png";
        shots.push_back(path);
        writes({"the shot", path, ""});
        tbtest::ScriptCall([path, window, taken] {
          const OSErr err = window ? WriteWindowPNG(FrontWindow(), path.c_str()) : WriteScreenPNG(path.c_str());
          if (err == noErr) taken->push_back(path);
        });
      } else if (c == "save") {
        need(2);
        const std::string name = w[1];
        if (name.find('/') != std::string::npos || name.empty() || name[0] == '.' || name[0] == '"')
          throw HostError("bad document name '" + name + "'");
        const std::string path = options.shotsDir + "/" + name + ".json";
        writes({"the saved document", path, ""});
        writes({"temporary file", writtenAt(path) + ".tmp", "the saved document " + path});
        // A copy is written: the document keeps its own file, so that its
        // pictures are still found beside it.
        tbtest::ScriptCall([&host, doc, path, writtenAt] {
          if (const Document* d = host.DocumentByID(doc)) {
            Document copy = *d;
            WriteDocument(copy, writtenAt(path));
          }
        });
      } else {
        throw HostError("unknown command '" + c + "'");
      }
    } catch (const HostError& e) {
      throw HostError("line " + std::to_string(number) + ": " + e.what());
    }
  }
  if (options.checkOutputs) {
    try {
      options.checkOutputs(outputs);
    } catch (...) {
      tbtest::ScriptDropSteps();
      if (host.BundleLoaded()) host.UnloadBundle();
      host.CloseDocument(doc);
      throw;
    }
  }
  // The loop plays the script; a short settling run after it.
  // The host idles between the loop's turns (idle callback, document checks
  // of the module's windows).
  while (tbtest::ScriptStepsLeft() > 0) {
    if (TBEndRequested() != 0) return endHere();
    RunCurrentEventLoop(0.05);
    host.Idle();
  }
  if (TBEndRequested() != 0) return endHere();
  if (playError.empty()) RunCurrentEventLoop(0.05);
  if (host.BundleLoaded()) host.UnloadBundle();
  host.CloseDocument(doc);
  if (!playError.empty()) throw HostError(playError);
  return shots;
}

}  // namespace hostapp
