// Named, identifiable settings objects.  A CStyle carries a name and a
// CStyleID, a 64-bit id made unique per creation; both stream themselves and
// their stream opens every stored effect-settings record.
#pragma once

#include <string>

#include "foundation/LStreamable.h"
#include "toolbox/MacTypes.h"

class LStream;

class CStyleID : public LStreamable {
public:
  // A fresh id: the clock's seconds in the high word, plus the tick count
  // and a running counter (both added with carry).
  CStyleID();
  // The value sign-extended to 64 bits; CStyleID(-1) is the id of no style.
  explicit CStyleID(SInt32 value);
  CStyleID(const CStyleID& other);
  CStyleID& operator=(const CStyleID& other);
  ~CStyleID() override;

  // Unsigned 64-bit order.
  bool operator<(const CStyleID& other) const { return mValue < other.mValue; }
  bool operator==(const CStyleID& other) const { return mValue == other.mValue; }
  bool operator!=(const CStyleID& other) const { return mValue != other.mValue; }

  UInt64 GetValue() const { return mValue; }

  // Version long (1), then the 64-bit value.
  void read(LStream& in) override;
  void write(LStream& out) const override;

  // Ids made so far by the default constructor (added into each fresh id).
  static SInt32 StyleIDCounter;

private:
  UInt64 mValue;
};

// The id that stands for no style: all 64 bits set.
inline const CStyleID kNoStyleID{-1};

class CStyle : public LStreamable {
public:
  CStyle();
  CStyle(const CStyle& other);
  CStyle& operator=(const CStyle& other);
  ~CStyle() override;

  // Styles are the same style when their ids are equal; names do not count.
  bool operator==(const CStyle& other) const { return mID == other.mID; }
  bool operator!=(const CStyle& other) const { return mID != other.mID; }

  // Version long (1), the id's stream, then the name (long length, bytes).
  void read(LStream& in) override;
  void write(LStream& out) const override;

  virtual std::string GetName() const { return mName; }
  virtual void SetName(const std::string& name) { mName = name; }
  virtual std::string GetDescription() const;

  CStyleID GetID() const { return mID; }
  void SetID(CStyleID id) { mID = id; }
  // Gives the style a fresh id and answers it.
  CStyleID AssignNewID();

private:
  std::string mName;
  CStyleID mID;
};
