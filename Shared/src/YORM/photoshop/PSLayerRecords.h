// The layer records a layered document hands to the image engine: the
// description of one layer (LayerInfo) and the blend-if ranges
// (BlendingRange) with their lookup tables.  The document readers fill
// them; the engine's layers keep, stream and export them.
#pragma once

#include <string>

#include "foundation/CRect.h"
#include "foundation/LStreamable.h"
#include "toolbox/MacTypes.h"

// One layer record of a layered document.
struct LayerInfo {
  CRect bounds;
  CRect maskBounds;
  SInt32 blendMode = 0;  // TBlendMode: normal
  double opacity = 1.0;
  unsigned char fillOpacity = 255;
  UInt32 absentChannels = 0;
  SInt32 documentLayerID = -1;
  SInt32 knockOut = 0;
  bool visible = false;
  bool hasTransparencyChannel = false;
  bool groupedWithPrevious = false;
  bool transparencyLocked = false;
  bool positionLocked = false;
  bool compositeLocked = false;
  bool maskEnabled = false;
  bool maskLinked = false;
  bool hasUserMask = false;
  bool invertMaskForBlending = false;
  bool hiddenSet = false;
  bool alias = false;
  bool typeLayer = false;
  bool effectsLayer = false;
  bool adjustment = false;
  bool dynamicFill = false;
  bool blendClippedElements = false;
  bool blendInteriorElements = false;
  unsigned char maskDefaultColor = 255;
  std::string name;
  std::wstring unicodeName;
};

// One blend-if quadruple: black low, black high, white low, white high.
class BlendDomain : public LStreamable {
public:
  BlendDomain() = default;
  BlendDomain(const BlendDomain&) = default;
  BlendDomain& operator=(const BlendDomain&) = default;
  ~BlendDomain() override;
  // The four bytes as they stand.
  void read(LStream& in) override;
  void write(LStream& out) const override;
  bool IsDefaultState() const { return blackLow == 0 && blackHigh == 0 && whiteLow == 255 && whiteHigh == 255; }

  unsigned char blackLow = 0;
  unsigned char blackHigh = 0;
  unsigned char whiteLow = 255;
  unsigned char whiteHigh = 255;
};

// The source and destination quadruples of one channel.
class BlendChan : public LStreamable {
public:
  BlendChan() = default;
  BlendChan(const BlendChan&) = default;
  BlendChan& operator=(const BlendChan&) = default;
  ~BlendChan() override;
  void read(LStream& in) override;
  void write(LStream& out) const override;
  bool IsDefaultState() const { return source.IsDefaultState() && destination.IsDefaultState(); }

  BlendDomain source;
  BlendDomain destination;
};

// The blend-if ranges of a layer: the composite (grey) pair, then channels 1
// to 4, two all-default flags and ten 256-byte tables that give, for each
// level, how much of the layer shows (255 passes).
class BlendingRange : public LStreamable {
public:
  enum : SInt32 { kComposite = 0, kChannels = 5 };

  // All ranges default, both flags true, tables built (all 255).
  BlendingRange();
  BlendingRange(const BlendingRange& other);
  // Copies the pairs and both flags, then rebuilds the tables.
  BlendingRange& operator=(const BlendingRange& other);
  ~BlendingRange() override;

  // 40 bytes: the five pairs in order, each source then destination; reading
  // rebuilds the tables and the default flags.
  void read(LStream& in) override;
  void write(LStream& out) const override;

  void UpdateDefaults();
  void BuildLookUpTables();

  bool ColourChannelsDefault() const { return mColourChannelsDefault; }
  bool CompositeDefault() const { return mCompositeDefault; }
  // Tables of channel 0 (composite) to 4.
  const unsigned char* SourceTable(SInt32 channel) const { return mTables[channel * 2]; }
  const unsigned char* DestinationTable(SInt32 channel) const { return mTables[channel * 2 + 1]; }

  BlendChan channels[kChannels];

private:
  bool mColourChannelsDefault = true;
  bool mCompositeDefault = true;
  // Pairs of (source, destination) per channel, composite first.
  unsigned char mTables[kChannels * 2][256];
};

// Fills one 256-byte blend-if table from a quadruple: 255 over the band
// from black low to white high (wrapping past 255 when white high lies
// below black low), ramped up over [black low, black high) and down over
// [white low, white high].
void calcBlendingRange(SInt32 blackLow, SInt32 blackHigh, SInt32 whiteLow, SInt32 whiteHigh, unsigned char* table);
