/*
 * Finds out which file each path of a job really means, and refuses a job whose outputs would meet
 * its inputs or each other. Paths are first walked link by link to a final name, even when no file
 * exists there yet; that name, or device and inode where files exist, becomes the identity that is
 * compared. The check only looks at the file system and changes nothing, and it reports the first
 * clash as a HostError.
 */
#include "JobFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "hostapp/Host.h"

using namespace hostapp;

namespace zpagora {

std::string Subject(const JobFile& f) {
  return (f.option.empty() ? f.role : f.option + "'s " + f.role) + " " + f.path;
}
std::string Object(const JobFile& f) {
  const std::string what = !f.option.empty()           ? f.option + "'s " + f.role
                           : f.role.rfind("--", 0) == 0 ? "the file that " + f.role + " names"
                                                        : f.role;
  return what + " (" + f.path + ")";
}

namespace {

// At most this many links are followed in one path, as the system does:
// more is a loop.
constexpr int kMostLinksFollowed = 40;

// What the link at `path` (whose lstat is `st`) holds; false when it
// cannot be read.
bool ReadLink(const std::string& path, const struct stat& st, std::string* to) {
  // One byte more than the link's reported length, so a read that fills the whole buffer shows
  // that the target may be cut, and it is refused. A reported length of 0, as some file systems
  // give, or of 65536 and more gets 4096 bytes instead.
  std::vector<char> target(size_t(st.st_size > 0 && st.st_size < 65536 ? st.st_size : 4095) + 1);
  const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
  if (length <= 0 || size_t(length) >= target.size()) return false;
  to->assign(target.data(), size_t(length));
  return true;
}

}  // namespace

// Walks the path name by name, keeping a stack of names still to come and the link-free folder
// reached so far. A link's target is pushed on the stack in place of its name, so links inside
// targets are handled by the same loop. Failures leave the path empty and set the trouble.
Destination FollowLinks(const std::string& path) {
  Destination d;
  if (path.empty()) {
    d.trouble = "it is empty";
    return d;
  }
  // The names still to walk, the next one last.
  std::vector<std::string> names;
  // Stacks the parts in reverse, so that the first is popped first: "a//b/c" goes on as c, b, a,
  // the empty part dropped. Names already waiting stay below and are walked after them.
  const auto push = [&names](const std::string& p) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= p.size()) {
      size_t slash = p.find('/', start);
      if (slash == std::string::npos) slash = p.size();
      if (slash > start) parts.push_back(p.substr(start, slash - start));
      start = slash + 1;
    }
    names.insert(names.end(), parts.rbegin(), parts.rend());
  };
  // The folder reached so far, without links ("" for the root).
  std::string at;
  if (path[0] != '/') {
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    if (ec) {
      d.trouble = "the current folder cannot be found (" + ec.message() + ")";
      return d;
    }
    at = here.string() == "/" ? std::string() : here.string();
  }
  push(path);
  // A trailing "/" or "/." asks for a folder: the name is then no file's.
  const bool wantsFolder = path.back() == '/' || (path.size() >= 2 && path.compare(path.size() - 2, 2, "/.") == 0);
  int links = 0;
  while (!names.empty()) {
    const std::string name = names.back();
    names.pop_back();
    if (name == ".") continue;
    if (name == "..") {
      // Goes up one folder: "/a/b" becomes "/a", and "/a" becomes the empty root. At the root it
      // stays there, as the system does.
      at.erase(at.empty() ? 0 : at.rfind('/'));
      continue;
    }
    const std::string next = at + "/" + name;
    // Judged anew for each name, so the end of a link's target counts as last only when nothing of
    // the outer path is left.
    const bool last = names.empty();
    struct stat st;
    if (::lstat(next.c_str(), &st) != 0) {
      const int err = errno;
      // Only the final name may be missing, since an output is often not made yet. A missing
      // folder on the way is an error.
      if (err == ENOENT && last && !wantsFolder) {
        at = next;
        break;
      }
      d.trouble = err == ENOENT ? "the folder " + next + " does not exist"
                                : "the system cannot look at " + next + " (" + std::strerror(err) + ")";
      return d;
    }
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMostLinksFollowed) {
        d.trouble = "its links go round in a loop (more than " + std::to_string(kMostLinksFollowed) + " followed)";
        return d;
      }
      std::string to;
      if (!ReadLink(next, st, &to)) {
        d.trouble = "the link " + next + " cannot be read";
        return d;
      }
      // An absolute target starts again from the root. A relative one goes on from the link's own
      // folder, which is still the folder reached because the link's name was never added to it.
      if (to[0] == '/') at.clear();
      push(to);
      continue;
    }
    if ((!last || wantsFolder) && !S_ISDIR(st.st_mode)) {
      d.trouble = next + " is not a folder";
      return d;
    }
    at = next;
  }
  d.path = at.empty() ? "/" : at;
  return d;
}

// Follows only links in the last name and keeps the folders as spelled: "out/l.tif" linked to
// "real.tif" gives "out/real.tif". It has no error to report; at a name it cannot look at, or
// after the most links allowed, it returns what it has reached.
std::string FinalLinksFollowed(const std::string& path) {
  std::string p = path;
  for (int n = 0; n < kMostLinksFollowed; ++n) {
    struct stat st;
    std::string to;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || !ReadLink(p, st, &to)) break;
    const size_t slash = p.find_last_of('/');
    p = to[0] == '/' || slash == std::string::npos ? to : p.substr(0, slash + 1) + to;
  }
  return p;
}

namespace {

// What makes two names one file: where they lead (every link followed),
// and, for files that exist, the file itself (device and inode), so that
// two hard links of one file are one too.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string resolved;
};

// `destination` is FollowLinks(path), already known.
FileIdentity IdentityOf(const std::string& path, const Destination& destination) {
  FileIdentity id;
  struct stat st;
  // Follows links, so a link and its file give the same device and inode.
  if (::stat(path.c_str(), &st) == 0) {
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
  }
  if (!destination.path.empty()) {
    id.resolved = destination.path;
  } else {
    // A path that leads nowhere names no file the job could write.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // Serves inputs whose path leads nowhere, since such outputs are refused earlier. It tidies
    // the spelling without following links.
    id.resolved = (ec ? std::filesystem::path(path) : absolute).lexically_normal().string();
  }
  return id;
}
FileIdentity IdentityOf(const std::string& path) { return IdentityOf(path, FollowLinks(path)); }

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  // Device and inode decide only when both files exist, which catches hard links under different
  // names. Otherwise the resolved paths are compared, so two outputs not yet made still clash when
  // they lead to one name.
  if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
  return a.resolved == b.resolved;
}

}  // namespace

std::string CompanionOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "._" + path : path.substr(0, slash + 1) + "._" + path.substr(slash + 1);
}

std::vector<JobFile> InputsOf(const Document& d, const std::string& layout) {
  std::vector<JobFile> files{{"the layout", layout, ""}};
  for (const auto& [id, item] : d.items)
    if (item.kind == ItemKind::Picture && !item.picture.file.empty())
      files.push_back({"the picture of box " + std::to_string(id), d.ResolvePicturePath(item.picture.file), ""});
  std::vector<JobFile> inputs;
  for (const JobFile& f : files) {
    inputs.push_back(f);
    inputs.push_back({"companion", CompanionOf(f.path), f.role});
    const std::string file = FinalLinksFollowed(f.path);
    // A file reached through a link has a second companion, beside the link's end, that must be
    // protected too.
    if (file != f.path) inputs.push_back({"companion", CompanionOf(file), f.role});
  }
  return inputs;
}

void CheckOutputsAreNewFiles(const std::vector<JobFile>& outputs, const std::vector<JobFile>& inputs,
                             const std::vector<JobFile>& passing) {
  // Outputs come first and passing files after them, so an index below the number of outputs marks
  // a real output.
  std::vector<JobFile> written = outputs;
  written.insert(written.end(), passing.begin(), passing.end());
  std::vector<FileIdentity> writtenIDs;
  for (const JobFile& o : written) {
    const Destination to = FollowLinks(o.path);
    if (to.path.empty()) throw HostError(Subject(o) + " cannot be written: " + to.trouble);
    writtenIDs.push_back(IdentityOf(o.path, to));
  }
  std::vector<FileIdentity> inputIDs;
  for (const JobFile& in : inputs) inputIDs.push_back(IdentityOf(in.path));
  for (size_t i = 0; i < written.size(); ++i) {
    // Compares each output with the earlier ones, so a pair is met once. With two outputs and one
    // passing file, index 2 skips this loop and is checked against the inputs alone.
    for (size_t j = 0; j < i && i < outputs.size(); ++j)
      if (SameFile(writtenIDs[i], writtenIDs[j]))
        throw HostError(Subject(written[i]) + " is " + Object(written[j]) + ": each output needs a file of its own");
    for (size_t k = 0; k < inputs.size(); ++k)
      if (SameFile(writtenIDs[i], inputIDs[k]))
        throw HostError(Subject(written[i]) + " is " + Object(inputs[k]) +
                        ": the job never writes over what it reads");
  }
}

}  // namespace zpagora
