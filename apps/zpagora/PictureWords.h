// What zpagora's commands say of the pictures the host draws: the notes the
// host keeps of pictures it drew all the same, and each picture a drawing
// shows as the crossed placeholder, in the words a composite of its box
// refuses it with.  Every command that draws pictures says them alike.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "hostapp/Document.h"

namespace zpagora {

// The host's notes of pictures it drew all the same (an EPS file probably
// cut short), each picture once, on the error stream.
void SayPictureNotes();

// The items a page's drawing draws: every item of the page's spread but
// its groups, whose members are items of the spread themselves.
std::vector<SInt32> SpreadItems(const hostapp::Document& d, int page);

// Says, on the error stream, each picture of `errors` (the host's pictures
// it could not draw, by path, with the reason) that a drawing of `drawn`
// (items of `d`) showed as the placeholder, box by box; `shownIn` names
// what shows it ("page.png").
void SayPlaceholders(const hostapp::Document& d, const std::vector<SInt32>& drawn,
                     const std::map<std::string, std::string>& errors, const std::string& shownIn);

}  // namespace zpagora
