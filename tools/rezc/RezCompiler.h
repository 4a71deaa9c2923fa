// The resource compiler: reads resource descriptions in the text form of
// README.md (beside this file) and makes a resource file of the classic
// format through the toolbox's format module (toolbox/ResourceFormat.h), the
// same code with which the Resource Manager stand-in writes its files.
//
// Sources are UTF-8; text goes into the resources as Mac Roman.  Every
// mistake is reported as "origin:line:column: message" and no file is made.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "toolbox/MacTypes.h"

namespace rezc {

struct CompiledResource {
  ResType type = 0;
  SInt16 id = 0;
  bool hasName = false;
  std::string name;  // Mac Roman
  UInt8 attributes = 0;
  std::vector<UInt8> data;
  std::string where;  // origin:line of its description
};

class Compiler {
 public:
  // Compiles one source text; `origin` names it in messages.  Answers false
  // when the text has mistakes (they are added to Errors()).
  bool AddSource(std::string_view text, const std::string& origin);

  // The resource file of everything compiled: types in the order of their
  // first resource, resources in source order, data blocks and names type
  // by type in the same order.  False (with a message) when
  // earlier sources had mistakes or the contents do not fit the format.
  bool Write(std::vector<UInt8>* out);

  const std::vector<CompiledResource>& Resources() const { return mResources; }
  const std::vector<std::string>& Errors() const { return mErrors; }

 private:
  std::vector<CompiledResource> mResources;
  std::vector<std::string> mErrors;
};

}  // namespace rezc
