// The `ui` command: a scripted session with screen shots.
#include "UICommand.h"

#include "JobEnd.h"
#include "JobFiles.h"
#include "PictureWords.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "hostapp/DocumentFile.h"
#include "hostapp/Host.h"
#include "hostapp/UISession.h"

using namespace hostapp;

int RunUICommand(const std::vector<std::string>& args) {
  if (args.empty()) return 2;
  UISessionOptions options;
  options.document = args[0];
  std::string scriptPath;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (i + 1 >= args.size()) throw HostError(flag + " needs a value");
    if (flag == "--script") scriptPath = args[++i];
    else if (flag == "--shots") options.shotsDir = args[++i];
    else if (flag == "--bundle") options.bundle = args[++i];
    else return 2;
  }
  if (scriptPath.empty() || options.shotsDir.empty()) return 2;
  std::ifstream in(scriptPath, std::ios::binary);
  if (!in) throw HostError("cannot read " + scriptPath);
  options.script.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // The session's shots and saved documents are written through the links
  // of their names, as every output of zpagora is, and never onto a file
  // the session reads (the layout, its pictures and their companions, the
  // script) nor onto another of its outputs.
  options.writtenAt = [](const std::string& path) {
    const zpagora::Destination to = zpagora::FollowLinks(path);
    return to.path.empty() ? path : to.path;
  };
  const std::string layout = options.document;
  options.checkOutputs = [&layout, &scriptPath](const std::vector<UISessionOutput>& written) {
    std::vector<zpagora::JobFile> outputs;
    for (const UISessionOutput& o : written) outputs.push_back({o.role, o.path, o.of});
    std::vector<zpagora::JobFile> inputs = zpagora::InputsOf(ReadDocument(layout), layout);
    inputs.push_back({"the script", scriptPath, ""});
    zpagora::CheckOutputsAreNewFiles(outputs, inputs);
  };
  // A signal ends the session at its next step (a Ghostscript run for a
  // picture at once), naming the shots written before it.
  zpagora::CatchEndSignals();
  std::filesystem::create_directories(options.shotsDir);
  QZHost host;
  const std::vector<std::string> shots = RunUISession(host, options);
  zpagora::EndIfAsked(shots);
  for (const std::string& s : shots) std::printf("shot %s\n", s.c_str());
  // The pictures the session's page drawings could not draw, and those
  // drawn all the same, said as every command says them (the session has
  // closed its document: the items are the layout's as it was opened).
  zpagora::SayPictureNotes();
  if (!host.PictureErrorsSeen().empty()) {
    const Document d = ReadDocument(options.document);
    std::vector<SInt32> drawn;
    for (const Spread& spread : d.spreads)
      for (SInt32 id : spread.items)
        if (const Item* item = d.FindItem(id); item != nullptr && item->kind != ItemKind::Group) drawn.push_back(id);
    zpagora::SayPlaceholders(d, drawn, host.PictureErrorsSeen(), "the session's page");
  }
  return 0;
}
