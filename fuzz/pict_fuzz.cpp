// QuickDraw pictures: the input is a picture's bytes as a PicHandle holds
// them (size word, frame, opcodes).  The Picture Utilities scan it with
// every verb that makes something, then it is played into a small graphics
// world (1, 8 or 32 bits, by the input's size) once mapped onto the world and
// once onto its own frame.  A picture that the scan finds malformed must
// also stop the player with pictureDataErr, and the other way round.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzSupport.h"
#include "toolbox/Memory.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/QDPictures.h"
#include "toolbox/Quickdraw.h"

namespace {

void DisposeInfo(PictInfo& info) {
  if (info.theColorTable) DisposeCTable(info.theColorTable);
  if (info.commentHandle) DisposeHandle(reinterpret_cast<Handle>(info.commentHandle));
  if (info.fontHandle) DisposeHandle(reinterpret_cast<Handle>(info.fontHandle));
  if (info.fontNamesHandle) DisposeHandle(info.fontNamesHandle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  if (size > 0x7FFFFFF) return 0;
  PicHandle picture = reinterpret_cast<PicHandle>(NewHandle(Size(size)));
  kfuzz::Require(picture != nullptr, "no memory for the picture's handle");
  if (size > 0) std::memcpy(*picture, data, size);

  PictInfo info;
  std::memset(&info, 0, sizeof info);
  const OSErr scanned =
      GetPictInfo(picture, &info, returnColorTable | recordComments | recordFontInfo, 16, popularMethod, 0);
  kfuzz::Require(scanned == noErr || scanned == pictureDataErr, "GetPictInfo failed otherwise");
  if (scanned == noErr) {
    kfuzz::Require(info.version == 1 || info.version == 2, "a picture of another version");
    kfuzz::Require(info.theColorTable != nullptr && info.commentHandle != nullptr && info.fontHandle != nullptr &&
                       info.fontNamesHandle != nullptr,
                   "GetPictInfo answered noErr without its handles");
  }
  DisposeInfo(info);

  CGrafPtr savedPort = nullptr;
  GDHandle savedDevice = nullptr;
  GetGWorld(&savedPort, &savedDevice);
  static const SInt16 kDepths[] = {1, 8, 32};
  const Rect bounds = {0, 0, 24, 24};
  GWorldPtr world = nullptr;
  kfuzz::Require(NewGWorld(&world, kDepths[size % 3], &bounds, nullptr, nullptr, 0) == noErr && world != nullptr,
                 "no graphics world");
  SetGWorld(world, nullptr);

  DrawPicture(picture, &bounds);
  const OSErr played = QDError();
  kfuzz::Require(played == noErr || played == pictureDataErr || played == noMemForPictPlaybackErr,
                 "DrawPicture failed otherwise");
  if (played != noMemForPictPlaybackErr)
    kfuzz::Require((played == pictureDataErr) == (scanned == pictureDataErr),
                   "the scan and the player disagree whether the picture is malformed");

  // Played again onto its own frame (clipped by the world), so that
  // pictures are also drawn unscaled.
  Rect frame;
  QDGetPictureBounds(picture, &frame);
  DrawPicture(picture, &frame);

  SetGWorld(savedPort, savedDevice);
  DisposeGWorld(world);
  KillPicture(picture);
  return 0;
}
