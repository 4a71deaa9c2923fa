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

namespace {

// Makes a folder and those on its way that do not exist; when it goes, it
// removes those it made that are empty then, the deepest first (a folder
// that holds anything stays, and so do those above it).
class MadeFolders {
public:
  explicit MadeFolders(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path folder = fs::path(path).lexically_normal();
    if (!folder.has_filename()) folder = folder.parent_path();
    for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
      std::error_code ec;
      if (fs::exists(fs::symlink_status(p, ec)) || p == p.parent_path()) break;
      mMade.push_back(p);
    }
    fs::create_directories(path);
  }
  ~MadeFolders() {
    for (const std::filesystem::path& p : mMade) {
      std::error_code ec;
      if (!std::filesystem::is_empty(p, ec) || ec) break;
      std::filesystem::remove(p, ec);
    }
  }
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;

private:
  std::vector<std::filesystem::path> mMade;  // the deepest first
};

}  // namespace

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
  // The shots folder, and those on its way, made as needed: what the
  // session made of them and left empty (it ended before its first shot,
  // by a signal or a failure, or wrote none) goes when it ends.
  MadeFolders made(options.shotsDir);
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
