// Documents of the host stand-in as JSON files, with their per-item data
// blocks as hex bytes.  Reading checks every value (types, ranges, ids and
// the references between items, stories and spreads) and throws
// DocumentError with the reason; it never trusts the file.
#pragma once

#include <string>

#include "hostapp/Document.h"

namespace hostapp {

// Largest document file read (bytes).
constexpr size_t kMaxDocumentFileSize = 64u << 20;

// Reads a document file; the result is clean and not new.
Document ReadDocument(const std::string& path);
// Parses document text (path only names the document and its folder).
Document ParseDocument(const std::string& text, const std::string& path);
// Writes the document; on success it becomes clean and not new, and its
// path becomes `path`.  Relative picture names are written relative to the
// new document's folder (absolute where no relative path leads there), and
// the document keeps them so, so its pictures are found from either.
void WriteDocument(Document& doc, const std::string& path);
// The document as JSON text.
std::string FormatDocument(const Document& doc);

}  // namespace hostapp
