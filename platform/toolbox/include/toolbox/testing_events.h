// Knobs of the event stand-ins: the input script that plays the user, and
// the input devices' state.  tbtest::Reset() empties the script, the queue
// and the state.
#pragma once

#include <cstddef>
#include <functional>

#include "toolbox/MacTypes.h"

// As toolbox/Events.h has it (that header is not included here, so the
// knobs do not bring QuickDraw's names into every test).
typedef UInt16 EventModifiers;

namespace tbtest {

void ResetEventKnobs();

// Steps of the input script, played in order by the calls that read input
// (see toolbox/Events.h).  Points are global coordinates.
void ScriptMoveMouse(SInt16 h, SInt16 v);
// The button goes down (a mouse-down event with `modifiers` held), up.
void ScriptMouseDown(EventModifiers modifiers = 0);
void ScriptMouseUp();
// Move, down, up.
void ScriptClick(SInt16 h, SInt16 v, EventModifiers modifiers = 0);
// A key goes down or up, with `modifiers` held while it does.
void ScriptKeyDown(UInt8 charCode, UInt8 keyCode, EventModifiers modifiers = 0);
void ScriptKeyUp(UInt8 charCode, UInt8 keyCode, EventModifiers modifiers = 0);
// Down and up.
void ScriptKey(UInt8 charCode, UInt8 keyCode, EventModifiers modifiers = 0);
// The modifier keys held from now on (cmdKey, shiftKey, optionKey,
// controlKey, alphaLock bits).
void ScriptHoldModifiers(EventModifiers modifiers);
// The user does nothing for `ticks` ticks (in clock units: 1/60000 s).
void ScriptWait(UInt32 ticks);
void ScriptWaitUnits(UInt64 units);
// A step that calls `call` when it is played (a scripted session takes its
// screen shots so, from inside whatever loop reads the input then).
void ScriptCall(std::function<void()> call);
// The steps not yet played are dropped (a step may call it as it plays).
void ScriptDropSteps();
// Steps not yet played.
size_t ScriptStepsLeft();

// The devices' state set at once, outside the script.
void SetMouse(SInt16 h, SInt16 v);
void SetButton(bool down);
void SetModifiers(EventModifiers modifiers);

}  // namespace tbtest
