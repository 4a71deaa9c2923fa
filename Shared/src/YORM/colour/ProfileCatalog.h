// Catalogues of the installed ICC profiles: one list per kind of colour
// space, built once per process from ColorSync's folder iteration (or, with
// an older ColorSync, a scan of the profiles folder), and the catalogue that
// answers for a pixel mode: the count, the names in hash order, a profile's
// bytes by name and the name of the system's default profile.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "colour/ColorTransforms.h"
#include "colour/ICCProfile.h"
#include "pixels/PixelMode.h"
#include "toolbox/ColorSync.h"
#include "toolbox/Files.h"

// The PixelMode of an ICC data colour space; others throw.
PixelMode iccColourSpaceToPixelMode(icColorSpaceSignature space);
// Whether a profile found by the ColorSync iteration may enter a list: an
// ICC file with tags, and for CMYK both a device-to-connection and a
// connection-to-device table.
bool ValidateProfile(CMProfileIterateData* data);
// The key of a name: h = 5h + byte (bytes signed), in 32 bits.
UInt32 ProfileNameHash(const std::string& name);

class ProfileLocator {
public:
  ProfileLocator() = default;
  virtual ~ProfileLocator() = default;
  // The whole profile (mem::alloc, the caller frees it), or null and 0.
  virtual void GetProfile(char** bytes, SInt32& size) const = 0;
  void GetName(std::string& name) const { name = mName; }
  void SetName(const std::string& name) { mName = name; }

protected:
  // The whole name is kept, so that a name given back finds its profile.
  std::string mName;
};

class MacProfileLocator : public ProfileLocator {
public:
  explicit MacProfileLocator(const FSSpec& spec) : mSpec(spec) {}
  void GetProfile(char** bytes, SInt32& size) const override;
  const FSSpec& Spec() const { return mSpec; }

private:
  FSSpec mSpec;
};

class CProfileModeCollection {
public:
  explicit CProfileModeCollection(PixelMode mode) : mMode(mode) {}
  virtual ~CProfileModeCollection() = default;
  virtual void GetDefaultProfile(std::string& name) const { name = mDefaultName; }
  virtual void Initialise() = 0;
  virtual SInt32 size() const = 0;
  virtual void GetProfileNameByIndex(SInt32 index, std::string& name) const = 0;
  virtual void GetProfileByName(const std::string& name, char** bytes, SInt32& size) const = 0;

protected:
  std::string mDefaultName;
  PixelMode mMode;
};

class MacProfileModeCollection : public CProfileModeCollection {
public:
  using CProfileModeCollection::CProfileModeCollection;
  void GetDefaultProfile(std::string& name) const override;
  void Initialise() override;
  SInt32 size() const override { return SInt32(mProfiles.size()); }
  void GetProfileNameByIndex(SInt32 index, std::string& name) const override;
  void GetProfileByName(const std::string& name, char** bytes, SInt32& size) const override;

  // The folder scan of an older ColorSync: every profile file under the
  // folder (and its subfolders, each visited once) whose colour space is the
  // list's.
  void ScanDirectory(SInt16 volume, SInt32 folder);
  // Adds one reported profile (the ColorSync iteration).
  void Ingest(CMProfileIterateData* data);

private:
  void ScanDirectory(SInt16 volume, SInt32 folder, SInt32 depth);
  void IngestProfile(SInt16 volume, SInt32 folder, const unsigned char* name);
  void Store(const std::string& name, const FSSpec& spec);

  std::map<double, MacProfileLocator> mProfiles;
  std::map<std::pair<SInt16, SInt32>, bool> mVisited;
};

class IProfileCollection {
public:
  virtual ~IProfileCollection() = default;
  virtual void Initialise(bool reset) = 0;
  virtual SInt32 size() const = 0;
  virtual void ResetCache() = 0;
  virtual void GetDefaultProfile(std::string& name) const = 0;
  virtual void GetProfileNameByIndex(SInt32 index, std::string& name) const = 0;
  virtual void GetProfileByName(const std::string& name, char** bytes, SInt32& size) const = 0;
};

class CProfileCollection : public IProfileCollection {
public:
  explicit CProfileCollection(PixelMode mode) : mMode(mode) {}
  void Initialise(bool reset) override;
  SInt32 size() const override;
  void ResetCache() override { Initialise(true); }
  void GetDefaultProfile(std::string& name) const override;
  void GetProfileNameByIndex(SInt32 index, std::string& name) const override;
  void GetProfileByName(const std::string& name, char** bytes, SInt32& size) const override;
  virtual CProfileModeCollection* CreateProfileModeCollection(PixelMode mode) const = 0;

  static CProfileModeCollection* gMonitorProfiles;
  static CProfileModeCollection* gGreyscaleProfiles;
  static CProfileModeCollection* gRGBProfiles;
  static CProfileModeCollection* gCMYKProfiles;
  static CProfileModeCollection* gLabProfiles;

protected:
  // The slot of the mode's list, or null for a mode without one.
  CProfileModeCollection** Slot() const;
  PixelMode mMode;
};

class MacProfileCollection : public CProfileCollection {
public:
  using CProfileCollection::CProfileCollection;
  CProfileModeCollection* CreateProfileModeCollection(PixelMode mode) const override {
    return new MacProfileModeCollection(mode);
  }
};

class CProfileCatalog {
public:
  CProfileCatalog(PixelMode mode, const char* name, bool reset);
  CProfileCatalog(bool reset, const char* name);
  CProfileCatalog(const CProfileCatalog&) = delete;
  CProfileCatalog& operator=(const CProfileCatalog&) = delete;
  virtual ~CProfileCatalog();

  SInt32 size() const;
  void GetDefaultProfile(std::string& name) const;
  void GetProfileNameByIndex(SInt32 index, std::string& name) const;
  // The profile's bytes (mem::alloc; the caller frees them with mem::free).
  void GetProfileByName(const std::string& name, char** bytes, SInt32& size) const;

protected:
  IProfileCollection* mProfileCollection = nullptr;
};

class CMonitorProfileCatalog : public CProfileCatalog {
public:
  CMonitorProfileCatalog(const char* name, bool reset) : CProfileCatalog(reset, name) {}
};
