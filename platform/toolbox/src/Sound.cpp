// Sound Manager stand-in: channels and plays are recorded, nothing sounds.
#include "toolbox/Sound.h"

#include <algorithm>
#include <new>

#include "toolbox/Files.h"  // paramErr
#include "toolbox/Memory.h"

// Tracks open channels in one list and accepted plays in another, without producing sound. A
// channel is heap-allocated on creation and owned by the list until it is disposed of or reset.
// Membership in that list is what makes a channel pointer valid.
struct SndChannel {
  SInt16 synth;
};

namespace {

std::vector<SndChannelPtr>& Channels() {
  static auto* v = new std::vector<SndChannelPtr>;
  return *v;
}

std::vector<tbtest::SoundRecord>& Played() {
  static auto* v = new std::vector<tbtest::SoundRecord>;
  return *v;
}

}  // namespace

OSErr SndNewChannel(SndChannelPtr* chan, SInt16 synth, SInt32 init, SndCallBackUPP userRoutine) {
  (void)init;
  (void)userRoutine;
  if (!chan) return paramErr;
  *chan = new (std::nothrow) SndChannel{synth};
  // On failed allocation the caller's pointer is null and nothing joins the list.
  if (!*chan) return memFullErr;
  Channels().push_back(*chan);
  return noErr;
}

OSErr SndDisposeChannel(SndChannelPtr chan, Boolean quietNow) {
  (void)quietNow;
  auto& v = Channels();
  auto it = std::find(v.begin(), v.end(), chan);
  if (it == v.end()) return badChannel;
  v.erase(it);
  delete chan;
  return noErr;
}

OSErr SndPlay(SndChannelPtr chan, SndListHandle sndHandle, Boolean async) {
  // A null channel is accepted and recorded as a play without one; a non-null pointer must be in
  // the open list.
  if (chan && std::find(Channels().begin(), Channels().end(), chan) == Channels().end()) return badChannel;
  if (!sndHandle || !*sndHandle) return paramErr;
  const Size n = GetHandleSize(sndHandle);
  if (n < 6) return badFormat;
  Played().push_back({n, chan != nullptr, async != 0});
  return noErr;
}

namespace tbtest {

const std::vector<SoundRecord>& SoundsPlayed() { return Played(); }
SInt32 OpenSoundChannels() { return SInt32(Channels().size()); }

void ResetSoundKnobs() {
  // Deletes channels still open, so pointers held by callers must not be used afterwards.
  for (SndChannelPtr c : Channels()) delete c;
  Channels().clear();
  Played().clear();
}

}  // namespace tbtest
