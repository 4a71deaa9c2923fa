// An ICC profile read into an object model: one element object per known
// tag, keyed by tag signature.  CIICProfileStream is a profile read from a
// byte buffer or a file.  Three static operations answer questions about a
// profile in memory without building the model.  All numbers in a profile
// are big-endian; signatures are 32-bit numbers whose big-endian bytes
// spell a four-character code.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/LStreamable.h"
#include "toolbox/MacTypes.h"

class CFileSpec;
class LStream;

typedef UInt32 icTagSignature;
typedef UInt32 icColorSpaceSignature;
typedef UInt32 icTagTypeSignature;
typedef SInt32 icRenderingIntent;
typedef SInt32 icmLookupFunc;
typedef SInt32 icmLookupOrder;
typedef SInt32 icmNormFlag;

class XYZNumber : public LStreamable {
public:
  XYZNumber() = default;
  void read(LStream& in) override;
  void write(LStream& out) const override;
  double X = 0.0, Y = 0.0, Z = 0.0;
};

class ICCProfileElement : public LStreamable {
public:
  explicit ICCProfileElement(icTagSignature tag) : mTag(tag) {}
  icTagSignature GetTag() const { return mTag; }

protected:
  icTagSignature mTag;
};

class XYZElement : public ICCProfileElement {
public:
  XYZElement(icTagSignature tag, LStream& in);
  void read(LStream& in) override;
  void write(LStream& out) const override;
  XYZNumber mValue;
};

class ViewingConditions : public ICCProfileElement {
public:
  ViewingConditions(icTagSignature tag, LStream& in);
  void read(LStream& in) override;
  void write(LStream& out) const override;
  XYZNumber mIlluminant, mSurround;
  SInt32 mIlluminantType = 0;
};

class ProfileDescription : public ICCProfileElement {
public:
  ProfileDescription(icTagSignature tag, LStream& in);
  void read(LStream& in) override;
  void write(LStream& out) const override;
  std::string mText;
};

class ICMSignature : public ICCProfileElement {
public:
  ICMSignature(icTagSignature tag, LStream& in);
  void read(LStream& in) override;
  void write(LStream& out) const override;
  UInt32 mSignature = 0;
};

class ICMCurve : public ICCProfileElement {
public:
  ICMCurve(icTagSignature tag, LStream& in);
  void read(LStream& in) override;
  void write(LStream& out) const override;
  std::vector<UInt16> mEntries;
};

class CRDElement : public ICCProfileElement {
public:
  CRDElement(icTagSignature tag, LStream& in);
  void read(LStream& in) override;
  void write(LStream& out) const override;
  std::string mProductName;
  std::string mCRDNames[4];
};

class UnderColourRemovalBlackGeneration : public ICCProfileElement {
public:
  UnderColourRemovalBlackGeneration(icTagSignature tag, LStream& in);
  void read(LStream&) override {}
  void write(LStream&) const override {}
  std::vector<SInt16> mUCR, mBG;
  std::string mDescription;
};

class screenData : public LStreamable {
public:
  void read(LStream& in) override;
  void write(LStream& out) const override;
  double mAngle = 0.0, mFrequency = 0.0;
  SInt32 mSpotShape = 0;
};

class icmScreening : public ICCProfileElement {
public:
  icmScreening(icTagSignature tag, LStream& in);
  void read(LStream& in) override;
  void write(LStream& out) const override;
  UInt32 mFlags = 0;
  std::vector<screenData> mChannels;
};

class SICCDescription : public LStreamable {
public:
  void read(LStream& in) override;
  void write(LStream& out) const override;
  UInt32 mManufacturer = 0, mModel = 0, mAttributes[2] = {0, 0};
  SInt32 mTechnology = 0;
  std::string mManufacturerText, mModelText;
};

class profileSequencesDescriptor : public ICCProfileElement {
public:
  profileSequencesDescriptor(icTagSignature tag, LStream& in);
  void read(LStream& in) override;
  void write(LStream& out) const override;
  std::vector<SICCDescription> mEntries;
};

// A lut8 ('mft1') or lut16 ('mft2') tag as the profile reader keeps it:
// the raw matrix, the entry counts and the raw input and output tables.
class ICCLUT : public ICCProfileElement {
public:
  ICCLUT(icTagSignature tag, LStream& in);
  void read(LStream& in) override;
  void write(LStream&) const override {}
  std::vector<UInt16> mInputTable, mOutputTable;
  SInt32 mMatrix[9] = {0};
  SInt16 mInputEntries = 0, mOutputEntries = 0;
};

// The lookup object a profile would give for a rendering intent.  No
// lookup is built on it: it keeps none of what it is made from, and it
// neither reads nor writes anything.
class ICCLutObj : public LStreamable {
public:
  ICCLutObj(ICCProfileElement* element, icColorSpaceSignature in, icColorSpaceSignature out, const XYZElement* white,
            const XYZElement* black, icRenderingIntent intent, icmLookupFunc function);
  void read(LStream&) override {}
  void write(LStream&) const override {}
};

class ICCProfile : public LStreamable {
public:
  ICCProfile() = default;
  ICCProfile(const ICCProfile&) = delete;
  ICCProfile& operator=(const ICCProfile&) = delete;
  ~ICCProfile() override;

  // The element read for a tag, or null.
  ICCProfileElement* GetProfileElement(icTagSignature tag) const;
  // The 'desc' text: true with one, false and an empty text without.
  bool GetProfileDescription(std::string& text) const;
  // Validates the profile class; there are no lookup objects to give.
  ICCLutObj* GetLookUpObject(icRenderingIntent intent, icmLookupFunc function, icmLookupOrder order) const;
  // The lookup objects of each profile class: none is given.
  ICCLutObj* GetInputLookUpObject(icRenderingIntent intent, const XYZElement* white, const XYZElement* black,
                                  icmLookupFunc function, icmLookupOrder order) const;
  ICCLutObj* GetOutputLookUpObject(icRenderingIntent intent, const XYZElement* white, const XYZElement* black,
                                   icmLookupFunc function) const;
  ICCLutObj* GetSigLinkLookUpObject(icRenderingIntent intent, const XYZElement* white, const XYZElement* black,
                                    icmLookupFunc function) const;
  ICCLutObj* GetSigAbstractLookUpObject(icRenderingIntent intent, const XYZElement* white, const XYZElement* black,
                                        icmLookupFunc function) const;
  ICCLutObj* GetSigColorSpaceLookUpObject(icRenderingIntent intent, const XYZElement* white,
                                          const XYZElement* black, icmLookupFunc function) const;
  ICCLutObj* GetSigNamedColorLookUpObject(icRenderingIntent intent, const XYZElement* white,
                                          const XYZElement* black, icmLookupFunc function) const;

protected:
  std::map<icTagSignature, std::unique_ptr<ICCProfileElement>> mElements;
  UInt32 mProfileClass = 'scnr';
  UInt32 mReserved = 0;
};

// The 128-byte profile header, as read.
struct SICCHeader {
  UInt32 size = 0, cmmType = 0, version = 0, profileClass = 0, colorSpace = 0, pcs = 0;
  UInt16 date[6] = {0, 0, 0, 0, 0, 0};
  UInt32 platform = 0, flags = 0, manufacturer = 0, model = 0, attributes[2] = {0, 0}, renderingIntent = 0;
  SInt32 illuminant[3] = {0, 0, 0};
  UInt32 creator = 0;
};

class CIICProfileStream : public ICCProfile {
public:
  // Reads from the caller's buffer, which must outlive the object.
  CIICProfileStream(void* bytes, SInt32 length);
  // Opens the file for reading; an open failure throws the stream's error.
  explicit CIICProfileStream(const CFileSpec& spec);
  ~CIICProfileStream() override;

  void read(LStream&) override {}
  void write(LStream&) const override {}

  // Reads the header and every known tag.  Tags that lie outside the
  // profile, and reads past a tag's bytes, throw.
  void Open();
  UInt32 GetColorSpace() const { return mHeader.colorSpace; }
  const SICCHeader& GetHeader() const { return mHeader; }

  static bool DoesProfileHaveThisTag(const void* bytes, SInt32 length, icTagSignature tag);
  static bool HasBToA0Tag(const void* bytes, SInt32 length);
  static void GetProfileDescriptionFromBuffer(const void* bytes, SInt32 length, std::string& text);

private:
  void ReadHeader();
  void ReadTag(icTagSignature tag, UInt32 offset, UInt32 size);

  std::unique_ptr<LStream> mSrcStream;
  SICCHeader mHeader;
};
