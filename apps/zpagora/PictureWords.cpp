// What zpagora's commands say of the pictures the host draws.
#include "PictureWords.h"

#include <sys/stat.h>

#include <cstdio>
#include <functional>

#include "hostapp/PictureFile.h"

using namespace hostapp;

namespace zpagora {

namespace {

// Calls `each` for the picture boxes with a picture among the item and,
// for a group, its members.
void ForPictureBoxes(const Document& d, SInt32 id, const std::function<void(SInt32, const Item&)>& each,
                     int depth = 0) {
  const Item* item = d.FindItem(id);
  if (item == nullptr || depth > 64) return;
  if (item->kind == ItemKind::Picture && !item->picture.file.empty() && !item->picture.greeked) each(id, *item);
  for (SInt32 member : item->members) ForPictureBoxes(d, member, each, depth + 1);
}

// What a composite of the box says of its picture when it refuses it: the
// host's judgement of the picture (the state it answers the module with:
// the file missing, the state the document keeps for it, else the one
// check of the file every command goes through) in the words of the
// module's alert.
std::string PictureVerdict(SInt32 box, const Item& item, const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string text = "The picture \"" + (slash == std::string::npos ? path : path.substr(slash + 1)) + "\" of box " +
                     std::to_string(box);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return text + " is missing";
  switch (item.picture.status) {
    case 1: return text + " is missing";
    case 2: return text + " has changed since it was imported";
    case 3:
    case 4:
    case 5:
    case 8: return text + " cannot be read: the file is damaged or incomplete";
    case 6: return text + " is not of a type that can be read or drawn here";
    default: break;  // the state follows the file
  }
  const PictureProblem problem = CheckPictureFile(path);
  if (PictureFormatOf(path) == PictureFormat::kUnknown || problem.kind == PictureProblem::kDrawing)
    return text + " is not of a type that can be read or drawn here";
  if (problem.kind == PictureProblem::kFile) return text + " cannot be read: the file is damaged or incomplete";
  return text + " cannot be drawn here";
}

}  // namespace

void SayPictureNotes() {
  for (const std::string& note : TakePictureNotes()) std::fprintf(stderr, "zpagora: %s\n", note.c_str());
}

// The items a page's drawing draws: every item of the page's spread but
// its groups, whose members are items of the spread themselves.
std::vector<SInt32> SpreadItems(const Document& d, int page) {
  int spread = 0, place = 0;
  std::vector<SInt32> items;
  const Spread* s = d.PageLocation(page, &spread, &place) ? d.SpreadAt(spread) : nullptr;
  if (s == nullptr) return items;
  for (SInt32 id : s->items)
    if (const Item* item = d.FindItem(id); item != nullptr && item->kind != ItemKind::Group) items.push_back(id);
  return items;
}

void SayPlaceholders(const Document& d, const std::vector<SInt32>& drawn,
                     const std::map<std::string, std::string>& errors, const std::string& shownIn) {
  for (const auto& error : errors) {
    const std::string& path = error.first;
    const std::string& why = error.second;
    bool named = false;
    for (SInt32 shown : drawn)
      ForPictureBoxes(d, shown, [&](SInt32 pictureBox, const Item& item) {
        if (d.ResolvePicturePath(item.picture.file) != path) return;
        std::fprintf(stderr, "zpagora: %s; %s shows a placeholder for it (%s)\n",
                     PictureVerdict(pictureBox, item, path).c_str(), shownIn.c_str(), why.c_str());
        named = true;
      });
    if (!named)
      std::fprintf(stderr, "zpagora: %s shows a placeholder for a picture that cannot be drawn: %s\n",
                   shownIn.c_str(), why.c_str());
  }
}

}  // namespace zpagora
