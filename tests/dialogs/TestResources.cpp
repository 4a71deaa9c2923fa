/*
 * Builds resource files from Rez text and holds them open for a test. The constructor gets a path
 * from the compile function, opens that file read-only and makes it current; the destructor closes
 * it. Paths stay in a static map for the whole run, so later fixtures on the same source skip the
 * compiler.
 */
#include "TestResources.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "RezCompiler.h"
#include "toolbox/Files.h"
#include "toolbox/Resources.h"
#include "toolbox/testing.h"

namespace dlgtest {

std::string CompiledResourceFile(const std::string& relative) {
  static std::map<std::string, std::string> sCompiled;
  auto it = sCompiled.find(relative);
  if (it != sCompiled.end()) return it->second;
  const std::string path = std::string(KELVANE_TEST_DATA) + "/" + relative;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  rezc::Compiler compiler;
  std::vector<UInt8> bytes;
  EXPECT_TRUE(compiler.AddSource(source, path));
  EXPECT_TRUE(compiler.Write(&bytes));
  // mkdtemp overwrites the X's in place, so this must be a writable array.
  char dir[] = "/tmp/dialogs-test-XXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/fixture.rsrc";
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  sCompiled[relative] = file;
  return file;
}

OpenResources::OpenResources(const std::string& relative) {
  FSSpec spec;
  EXPECT_EQ(tbfiles::PathToSpec(CompiledResourceFile(relative), &spec), noErr);
  mRef = FSpOpenResFile(&spec, fsRdPerm);
  EXPECT_GT(mRef, 0);
  if (mRef > 0) UseResFile(mRef);
}

OpenResources::~OpenResources() {
  // A failed open leaves no positive reference number, so there is nothing to close.
  if (mRef > 0) CloseResFile(mRef);
}

}  // namespace dlgtest
