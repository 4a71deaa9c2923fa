// The records in which the larger image resources and a few layer-level
// blocks of Photoshop documents travel: slices, grid and guides,
// annotations, action sets, the IPTC caption and the metadata item header.
// (The resolution record is ResolutionInfo, imagefiles/PSLayerSource.h.)
// Numbers go through the stream in its byte order (big-endian for
// Photoshop data); a Unicode string is a 32-bit count of UTF-16 units and
// the units.  Counts read from a stream are checked against the bytes left
// before anything is set aside for them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "foundation/LStreamable.h"
#include "pixels/Ink.h"
#include "toolbox/MacTypes.h"

class LStream;

namespace psrecords {
// A Unicode string: 32-bit count, then that many 16-bit units.
void ReadUnicodeString(LStream& in, std::wstring& text);
void WriteUnicodeString(LStream& out, const std::wstring& text);
}  // namespace psrecords

// One slice of the slices resource (1050).
class Slice : public LStreamable {
public:
  Slice() = default;
  explicit Slice(LStream& in) { read(in); }
  void read(LStream& in) override;
  void write(LStream& out) const override;

  SInt32 id = 0;
  SInt32 groupID = 0;
  SInt32 origin = 0;
  std::wstring name;
  SInt32 type = 0;
  SInt32 left = 0, top = 0, right = 0, bottom = 0;
  std::wstring url;
  std::wstring target;
  std::wstring message;
  std::wstring altTag;
  UInt8 cellTextIsHTML = 0;
  std::wstring cellText;
  SInt32 horizontalAlignment = 0;
  SInt32 verticalAlignment = 0;
  UInt8 alpha = 0, red = 0, green = 0, blue = 0;
};

// One guide: location and direction.
class GuideBlock : public LStreamable {
public:
  void read(LStream& in) override;
  void write(LStream& out) const override;
  SInt32 location = 0;
  UInt8 direction = 0;
  bool operator==(const GuideBlock& o) const { return location == o.location && direction == o.direction; }
};

// Grid and guides (resource 1032).
class GuideInfoObj : public LStreamable {
public:
  void read(LStream& in) override;
  void write(LStream& out) const override;
  SInt32 version = 1;
  SInt32 horizontalCycle = 1152;
  SInt32 verticalCycle = 1152;
  SInt32 guideCount = 0;
  std::vector<GuideBlock> guides;
};

// One entry of a layer's 'Anno' block; written as nothing.
class Annotation : public LStreamable {
public:
  Annotation() = default;
  explicit Annotation(LStream& in) { read(in); }
  void read(LStream& in) override;
  void write(LStream&) const override {}

  SInt32 recordLength = 0;
  UInt32 type = 0;
  UInt8 open = 0;
  UInt8 flags = 0;
  UInt16 optionalBlocks = 0;
  SInt32 iconRect[4] = {0, 0, 0, 0};
  SInt32 popupRect[4] = {0, 0, 0, 0};
  Ink colour;
  std::string author;
  std::string name;
  SInt32 value1 = 0;
  SInt32 value2 = 0;
  std::string data;
};

// Reads a layer's 'Anno' block: 32-bit length L, two 16-bit versions, a
// 32-bit count and the annotations (discarded); the stream is left at the
// position after the count plus L, also when an annotation fails (whose
// exception then passes on).
void ReadAnnotations(LStream& in);

// An action of an action set; the events are not part of the record.
class Action : public LStreamable {
public:
  Action() = default;
  explicit Action(LStream& in) { read(in); }
  void read(LStream& in) override;
  void write(LStream& out) const override;
  SInt16 index = 0;
  UInt8 shiftKey = 0;
  UInt8 commandKey = 0;
  SInt16 colourIndex = 0;
  std::wstring name;
  UInt8 expanded = 0;
  SInt32 eventCount = 0;
};

// An action palette set: version 16 only, at most 2000 actions.
class ActionSet : public LStreamable {
public:
  ActionSet() = default;
  explicit ActionSet(LStream& in) { read(in); }
  void read(LStream& in) override;
  void write(LStream&) const override {}
  SInt32 version = 16;
  std::wstring name;
  UInt8 expanded = 0;
  std::vector<Action> actions;
};

// IPTC datasets by key (record number x 256 + dataset number).
class IPTCCaption {
public:
  IPTCCaption(const unsigned char* data, SInt32 length);
  void GetStringByKey(UInt16 key, std::string& text) const;
  void SetStringByKey(UInt16 key, const std::string& text);
  size_t size() const { return mStrings.size(); }

private:
  std::map<UInt16, std::string> mStrings;
};

// The head of one item of a layer's metadata block (16 bytes).
class MetaDataHeader : public LStreamable {
public:
  void read(LStream& in) override;
  void write(LStream& out) const override;
  UInt32 signature = 0;
  UInt32 key = 0;
  UInt32 copyOnDuplication = 0;
  SInt32 dataLength = 0;
};
