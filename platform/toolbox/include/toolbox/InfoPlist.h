// A bundle's Info.plist, as the bundle services and the host read it: an
// XML property list of which only top-level string values are looked at.
#pragma once

#include <string>

namespace infoplist {

// Reads the file whole into `text`; false when it cannot be read or is over
// 1 MB (an Info.plist is a few hundred bytes).
bool ReadFile(const std::string& path, std::string* text);

// The string value of `key` among the list's keys, with the XML entities
// (&amp; &lt; &gt; &quot; &apos;) decoded; false when the key is missing or
// its value is not a string.  Only white space may stand between the key
// and its <string>.
bool String(const std::string& plist, const std::string& key, std::string* value);

// Whether `name` can name a file inside a bundle folder and nothing else:
// not empty, not "." or "..", no '/', no NUL (the system would cut the path
// there) and no other control character.
bool IsPlainFileName(const std::string& name);

}  // namespace infoplist
