// What LittleCMS reports of a profile, in plain types (its header and the
// colour engine's share names, so only LcmsFacts.cpp includes it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lcmsfacts {

struct Facts {
  bool valid = false;
  uint32_t deviceClass = 0, colorSpace = 0, pcs = 0, intent = 0, version = 0, flags = 0, creator = 0;
  std::vector<uint32_t> tags;
  std::string description;  // 'desc' as ASCII
  bool hasGreyCurve = false;
  // The grey curve's table as LittleCMS holds it.
  std::vector<uint16_t> greyTable;
};

Facts Read(const std::vector<unsigned char>& bytes);

}  // namespace lcmsfacts
