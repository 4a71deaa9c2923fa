// LittleCMS as the oracle of the engine tests, behind an interface of plain
// types: its header and the engine's share names (the engine keeps the names
// its design gives it), so only Oracle.cpp includes LittleCMS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace oracle {

// Lab16 is LittleCMS's own 16-bit Lab (L 100 at 0xFFFF); LabV2_16 the ICC
// version 2 encoding (L 100 at 0xFF00, a and b of 0 at 0x8000).
enum class Fmt { Gray8, Gray16, RGB8, RGB16, CMYK8, CMYK16, Lab8, Lab16, LabV2_16, LabDouble };

class Profile {
public:
  explicit Profile(const std::vector<unsigned char>& bytes);
  // The built-in Lab (D50) profile.
  static std::shared_ptr<Profile> Lab();
  ~Profile();
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;

  bool Valid() const { return mHandle != nullptr; }
  uint32_t DeviceClass() const;
  uint32_t ColorSpace() const;
  uint32_t PCS() const;
  uint32_t Intent() const;
  // An XYZ tag as stored (false when absent).
  bool XYZTag(uint32_t sig, double xyz[3]) const;
  // A tone-curve tag evaluated at v / 65535, as a fraction (false when absent).
  bool EvalCurve(uint32_t sig, double v, double& out) const;
  void* Handle() const { return mHandle; }

private:
  Profile() = default;
  void* mHandle = nullptr;
};

class Transform {
public:
  // No cache between calls.  `exact`: no resampling of the pipeline, every
  // stage evaluated at full precision (the oracle of the tests); otherwise
  // LittleCMS's own optimisations (the peer of the benchmark).
  Transform(const Profile& in, Fmt fin, const Profile& out, Fmt fout, int intent, bool exact = true);
  ~Transform();
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;
  bool Valid() const { return mHandle != nullptr; }
  void Run(const void* src, void* dst, size_t pixels) const;

private:
  void* mHandle = nullptr;
};

// CIE 1976 colour differences between two buffers of `profile`'s device
// space (format `fmt`), both taken to Lab D50 by LittleCMS.
std::vector<double> DeltaE(const Profile& profile, Fmt fmt, const void* a, const void* b, size_t pixels);

// The 16-bit connection-space encodings as LittleCMS writes them: XYZ with
// 1.0 = 0x8000 and version 2 Lab, relative to the white `white` (X, Y, Z).
void XYZ16ToLab16(const uint16_t xyz[3], uint16_t lab[3], const double white[3]);
void Lab16ToXYZ16(const uint16_t lab[3], uint16_t xyz[3], const double white[3]);

}  // namespace oracle
