// rezc: compiles resource descriptions into a resource file.
//
//   rezc -o OUTPUT SOURCE...
//
// The output is written beside its final place and renamed over it, so that
// a failed run never leaves a half-written resource file behind.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "RezCompiler.h"

namespace {

int Usage() {
  std::cerr << "usage: rezc -o OUTPUT SOURCE...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string output;
  std::vector<std::string> sources;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (arg == "-h" || arg == "--help") {
      Usage();
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else {
      sources.push_back(arg);
    }
  }
  if (output.empty() || sources.empty()) return Usage();

  rezc::Compiler compiler;
  for (const std::string& path : sources) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::cerr << path << ": cannot be read\n";
      return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    compiler.AddSource(text, path);
  }
  std::vector<UInt8> bytes;
  if (!compiler.Write(&bytes)) {
    for (const std::string& e : compiler.Errors()) std::cerr << e << "\n";
    return 1;
  }

  const std::string temporary = output + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
      std::cerr << temporary << ": cannot be written\n";
      std::remove(temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), output.c_str()) != 0) {
    std::cerr << output << ": cannot be replaced\n";
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}
