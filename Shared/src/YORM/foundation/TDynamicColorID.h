// The id of a dynamic colour of the toolkit: a colour that is resolved from
// the current theme, port or system each time it is read (see CRGBColor).
#pragma once

#include "foundation/LStreamable.h"
#include "toolbox/MacTypes.h"

class TDynamicColorID : public LStreamable {
public:
  // No dynamic colour (-1).
  constexpr TDynamicColorID() : mID(-1) {}
  constexpr TDynamicColorID(SInt32 id) : mID(id) {}
  TDynamicColorID(const TDynamicColorID& other) : LStreamable(other), mID(other.mID) {}
  TDynamicColorID& operator=(const TDynamicColorID& other) {
    mID = other.mID;
    return *this;
  }
  ~TDynamicColorID() override;

  // Stream form: SInt32 version 1, SInt32 id.  A version above 1 throws
  // CException("Unexpected version number -- TDynamicColorID::read()", 0).
  void read(LStream& in) override;
  void write(LStream& out) const override;

  bool IsValid() const { return mID != -1; }
  constexpr SInt32 GetID() const { return mID; }
  bool operator==(const TDynamicColorID& other) const { return mID == other.mID; }
  bool operator!=(const TDynamicColorID& other) const { return mID != other.mID; }

private:
  SInt32 mID;
};

// The toolkit's dynamic colour ids (what each resolves to: CRGBColor::update).
extern const TDynamicColorID kYORMTextColorID;            // 1
extern const TDynamicColorID kYORMLightColorID;           // 2
extern const TDynamicColorID kYORMWindowColorID;          // 3
extern const TDynamicColorID kYORMShadowColorID;          // 4
extern const TDynamicColorID kYORMHiliteColorID;          // 5
extern const TDynamicColorID kYORMHiliteTextColorID;      // 6
extern const TDynamicColorID kYORMBackgroundColorID;      // 7
extern const TDynamicColorID kYORMDisabledTextColorID;    // 8
extern const TDynamicColorID kYORMControlHiliteColorID;   // 9
extern const TDynamicColorID kYORMDockDarkShadowID;       // 10
extern const TDynamicColorID kYORMDockLightShadowID;      // 11
extern const TDynamicColorID kYORMDockActiveColorID;      // 12
extern const TDynamicColorID kYORMDockInActiveColorID;    // 13
extern const TDynamicColorID kYORMDockBackgroundColorID;  // 14
