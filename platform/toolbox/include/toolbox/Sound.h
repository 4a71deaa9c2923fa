// Sound Manager stand-in: nothing is heard; every sound played is recorded
// (resource id or the sound's size, channel, synchronous or not) for tests.
#pragma once

#include <vector>

#include "toolbox/MacTypes.h"

struct SndChannel;
typedef SndChannel* SndChannelPtr;
typedef Handle SndListHandle;
typedef void (*SndCallBackProcPtr)(SndChannelPtr chan, void* cmd);
typedef SndCallBackProcPtr SndCallBackUPP;
enum : SInt16 { sampledSynth = 5, squareWaveSynth = 1 };
enum : SInt32 { initMono = 0x0080, initStereo = 0x00C0 };
enum : OSErr { badChannel = -205, resProblem = -204, notEnoughHardwareErr = -201, badFormat = -206 };

OSErr SndNewChannel(SndChannelPtr* chan, SInt16 synth, SInt32 init, SndCallBackUPP userRoutine);
OSErr SndDisposeChannel(SndChannelPtr chan, Boolean quietNow);
// Plays a sound handle (a 'snd ' resource's data): at least its 6-byte
// header must be there (badFormat otherwise); badChannel for a channel
// that is not open.
OSErr SndPlay(SndChannelPtr chan, SndListHandle sndHandle, Boolean async);

namespace tbtest {
struct SoundRecord {
  Size bytes;
  bool onChannel;
  bool async;
};
const std::vector<SoundRecord>& SoundsPlayed();
SInt32 OpenSoundChannels();
void ResetSoundKnobs();
}  // namespace tbtest
