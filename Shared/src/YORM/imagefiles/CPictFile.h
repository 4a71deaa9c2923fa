// QuickDraw pictures (PICT, versions 1 and 2) as image files.  Reading does
// not decode pixels: the picture's opcodes are scanned once for its size,
// the smallest pixel mode that shows it, the area its drawing covers (the
// clipping path, at 72 dpi) and its embedded ICC profile; the pixels are
// drawn by the QuickDraw picture engine.  Writing turns any bitmap, grey,
// indexed or RGB pixel engine into a picture file holding one bits opcode.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CRegion.h"
#include "imagefiles/CImageFile.h"
#include "toolbox/Quickdraw.h"

class CPICTBitMap;

class CPictFile : public CImageFile {
public:
  using CPixelEngine::GetTile;
  using CImageStream::ReadLines;
  using CImageStream::WriteLines;

  // No file yet.
  CPictFile();
  // A picture file (with its 512-byte preamble when written).
  explicit CPictFile(const CFileSpec& spec);
  // A picture read from a caller's stream positioned at the picture's size
  // word (no preamble), such as a stream over a picture handle.
  explicit CPictFile(LStream* stream);
  ~CPictFile() override;

  // ---- Reading ----
  // Reads the header at the stream's position and scans the picture.
  void Open() override;
  // Throws CException "Do not support this version of the PICT file format
  // yet" (-1) for a version other than 1 and 2.
  void ReadHeader(SPixelInfo& info) override;
  // The opcode loop: 0 when the picture ended or met an opcode it does not
  // handle, else the failing bitmap's answer.
  SInt32 ScanOpCodes(SInt16 version, SPixelInfo& info);
  const CRegion& GetClippingRegion() const { return mClipRegion; }
  // The union of the areas the shapes drew (exact while the picture's
  // region work stays within what its bytes allow; past that, the
  // rectangle that bounds them).
  const CRegion& GetContentRegion() const;
  // What the region work of the last scan came to, in bytes, whatever the
  // scan estimated of it beforehand: the two inversion points (8 bytes
  // each) of every step of a polygon's outline it recorded, and the region
  // data it made, as stored: every outline recorded (with a frame polygon's
  // ring and its cut to the clip), every region record read, and every
  // union and difference of the content region.  Tests hold it against
  // what the picture's bytes allow.
  SInt64 GetRegionWorkDone() const { return mRegionWorkDone; }
  // For tests: a scan whose region work passes `bytes` is ended there, by
  // CException "The picture's region work passed its stop" (-1), instead of
  // going on; negative (the default) never ends it.
  void StopRegionWorkPast(SInt64 bytes) { mRegionWorkStop = bytes; }
  bool IsQuickTimeImage() const { return mQuickTime; }
  const std::string& GetEmbeddedProfile() const { return mProfile; }
  // The picture's resolutions as 16.16 values (72 dpi unless the header says otherwise).
  Fixed GetHorizontalResolution() const { return mHRes; }
  Fixed GetVerticalResolution() const { return mVRes; }
  size_t GetBitMapCount() const { return mBitMaps.size(); }
  void GetContentRegionAt72dpi(CRegion& out) const;
  // Rows are not read from pictures: CException "CPictFile::ReadLines not yet supported" (-1).
  void ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom) const override;
  void ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32 firstPlane,
                 SInt32 lastPlane) const override;
  virtual void SetClippingPath(const CRegion& region) { mClipRegion = region; }
  virtual void clear();

  // Shapes met while scanning (their regions go into the content region).
  virtual void FillRectangle(const CRect&) {}
  virtual void FrameRectangle(const CRect& r) { AddShape(CRegion(r)); }
  virtual void PaintRectangle(const CRect& r) { AddShape(CRegion(r)); }
  virtual void EraseRectangle(const CRect& r);
  virtual void InvertRectangle(const CRect& r) { AddShape(CRegion(r)); }
  virtual void FillArcShape(const CRect&, SInt16, SInt16) {}
  virtual void FrameArcShape(const CRect&, SInt16, SInt16) {}
  virtual void PaintArcShape(const CRect&, SInt16, SInt16) {}
  virtual void EraseArcShape(const CRect&, SInt16, SInt16) {}
  virtual void InvertArcShape(const CRect&, SInt16, SInt16) {}
  // A line's rectangle: from the start point to the end point and the pen.
  virtual void RenderLine(SInt32 startV, SInt32 startH, SInt32 endV, SInt32 endH);
  virtual void SetCurrentFontName(SInt16, std::string&) {}
  virtual void ReadProfileInfo(SInt32 size);
  virtual void ReadComment(SInt32 kind, SInt32 size);
  virtual void UpdateBitMapMode(CPICTBitMap* bitmap, SPixelInfo& info);

  // ---- Writing ----
  // 0 when an image of that description can be written as a picture, else
  // a code naming what is in the way (14: too wide; 6 to 13: the mode).
  static SInt32 Preflight(const SPixelInfo& description);
  // The preamble and everything up to the rows.  Throws "The image is too
  // wide" (-50), "strange resolution" (-1) and, for modes other than
  // bitmap, grey, indexed and RGB at 8 bits, "The image mode cannot be
  // written as a picture" (-50).
  void WriteHeader() override;
  void WriteTrailer() override;
  void WriteLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom) override;
  void WriteLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32 firstPlane,
                  SInt32 lastPlane) override;
  SInt16 GetPackType() const { return mPackType; }

  // Writes a region as a region record (size, bounding box, scan data).
  static void WriteRegion(const CRegion& region, LStream& out);

protected:
  void InitDefaults();
  // The replace-or-add rule of the content region.
  void AddShape(const CRegion& shape);
  void AddShape(std::unique_ptr<CRegion> shape);
  // The content region's operations, counted against the region work the
  // picture's bytes allow (see CPictFile.cpp).
  void ReplaceContent(std::unique_ptr<CRegion> shape);
  void UniteContent(std::unique_ptr<CRegion> shape);
  void SubtractContent(const CRegion& shape);
  // True when `bytes` of region work fit in what is left; false (and the
  // content region held as its bounds from then on) otherwise.
  bool AffordRegionWork(SInt64 bytes) const;
  // Adds `bytes` of region work done to what the scan's region work came
  // to (and ends the scan past the stop tests set); CountRegionMade adds
  // the bytes of a region an operation of the scan made.
  void CountRegionWork(SInt64 bytes) const;
  void CountRegionMade(const CRegion& region) const;
  // Raises the scan's mode for drawing in `colour` (the foreground, or the
  // background for the erase opcodes).  A colour that is not grey makes the
  // description RGB with the layout of RGB pixels: three interleaved planes.
  void UpdatePixelInfo(SPixelInfo& info) const { UpdatePixelInfo(info, mForeground); }
  static void UpdatePixelInfo(SPixelInfo& info, const RGBColor& colour);
  void RebuildClippingPathAndMode(SPixelInfo& headerCopy);

private:
  // Scanner pieces.
  void ReadOval(LStream& in, SInt16 opcode);
  void ReadPolygon(LStream& in, SInt16 opcode);
  void ReadRegionShape(LStream& in, SInt16 opcode);
  void ReadLongComment(LStream& in, SInt16 version);
  void Skip(LStream& in, SInt64 count);
  // One row of the writer, already in the picture's byte layout (len bytes).
  void WriteRow(const unsigned char* row, SInt32 length);
  void WriteDirectRows(const unsigned char* rows, SInt32 rowBytes, SInt32 count, SInt64 planeStep,
                       SInt32 colBytes, bool planar);

  std::list<std::unique_ptr<CPICTBitMap>> mBitMaps;
  // Unites the shapes waiting to be added with the content region.
  void FlushContent() const;
  // From now on the content region is the rectangle bounding all drawn.
  void HoldContentAsBounds() const;

  CRegion mClipRegion;
  // Whether the picture has set its clip region (polygons are limited to
  // it then, an empty one included).
  bool mClipSet = false;
  mutable CRegion mContentRegion;
  mutable std::vector<std::unique_ptr<CRegion>> mPendingShapes;
  mutable SInt64 mRegionWork = 0;
  SInt64 mRegionBudget = 0;
  mutable SInt64 mRegionWorkDone = 0;
  SInt64 mRegionWorkStop = -1;
  mutable bool mCoarseContent = false;
  // The port shapes are recorded on (made at the first shape).
  GWorldPtr mScratchWorld = nullptr;
  bool mReplace;
  bool mQuickTime;
  SInt16 mPenHeight;
  SInt16 mPenWidth;
  SInt32 mCurrentV;
  SInt32 mCurrentH;
  RGBColor mForeground;
  RGBColor mBackground;
  Fixed mHRes;
  Fixed mVRes;
  std::string mProfile;
  SInt32 mPictureStart = 0;
  // Writer state.
  SInt16 mPackType;
  SInt16 mTransferMode;
  SInt32 mRowLength;    // R: declared row bytes
  SInt32 mVisibleLength;  // L: bytes of a row that carry pixels
  bool mVersion1;
};

// A picture whose mode, once a bitmap, stays one unless a QuickTime opcode
// was met: its bits opcodes do not raise it.
class CZVGPictFile : public CPictFile {
public:
  explicit CZVGPictFile(LStream* stream) : CPictFile(stream) {}
  void UpdateBitMapMode(CPICTBitMap* bitmap, SPixelInfo& info) override;
};

// The QuickDraw pixel map as a version-2 picture in a memory handle (no
// preamble).  0 on success; -50 for a null, empty or malformed pixel map,
// -109 for a null handle.
OSErr PixMapToPict(const PixMap* pixMap, char** handle);
