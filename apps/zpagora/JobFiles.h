// The files a zpagora job reads and writes, and the check that no output
// lands on an input or on another output, wherever the links of their
// names lead.
#pragma once

#include <string>
#include <vector>

#include "hostapp/Document.h"

namespace zpagora {

// A file the job reads or writes, with what it is to the job ("--out", "the
// layout", "the picture of box 5"); for a file the job makes for the file
// of an option (its companion, a temporary file), that option ("--out").
struct JobFile {
  std::string role;
  std::string path;
  std::string option;
};

// How a message names the file first ("--out o.tif", "--out's companion
// ._o.tif") and as what another file turns out to be ("the layout
// (poster.json)", "the file that --out names (o.tif)").
std::string Subject(const JobFile& f);
std::string Object(const JobFile& f);

// Where a path leads as the system follows it when a file is opened or
// made there: every link of every folder and of the name itself followed
// (a relative link from the link's own folder, a chain of links to its
// end, "." and ".." taken in the folder reached so far, so that ".." after
// a link goes up from where the link leads), whether the file at the end
// exists or not.  `path` is that file's absolute path without links; it is
// empty when the path leads nowhere a file can be written, and `trouble`
// says why: a folder on the way that does not exist or is no folder, or
// links that go round in a loop.
struct Destination {
  std::string path;
  std::string trouble;
};
Destination FollowLinks(const std::string& path);

// The path with the links at its end followed to the first name that is
// no link, each from its own folder as the path spells it: the name of
// the file written there, in the user's words as far as they go.  Files
// the job makes beside an output (its companion, its temporary file) lie
// beside that file.
std::string FinalLinksFollowed(const std::string& path);

// The companion "._NAME" beside the file NAME, where the File Manager
// keeps the file's resource fork and Finder information.
std::string CompanionOf(const std::string& path);

// The files a document reads: the layout and the pictures of its boxes
// (master pages included), as the document finds them, each with its
// companion, which holds the file's resource fork and Finder information
// and is as much the user's as the file (for a file named through a link,
// the companion beside the link and the one beside the file at its end).
std::vector<JobFile> InputsOf(const hostapp::Document& d, const std::string& layout);

// Refuses, before any work, an output that is one of the inputs or another
// output: writing it would destroy the file the job reads, or one output
// would take the place of another.  Every output is written through its
// links, to the file at their end, and so the files are compared where the
// links of their names lead (a link, a link to a file not yet made, "./",
// "..": another name of the same file is found too); an output whose path
// leads nowhere a file can be made (a folder on the way missing, links in
// a loop) is refused as well.  The files of `passing` live only while the
// image is written, before any other output: they are compared with the
// inputs alone.
void CheckOutputsAreNewFiles(const std::vector<JobFile>& outputs, const std::vector<JobFile>& inputs,
                             const std::vector<JobFile>& passing = {});

}  // namespace zpagora
