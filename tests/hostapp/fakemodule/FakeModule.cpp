// The test module bundle (see FakeModule.h).  It links no toolbox: its
// toolbox calls bind to the host program's toolbox when the host loads it.

#include "FakeModule.h"

#include <cstring>
#include <stdexcept>

#include "hostapi/QZSlots.h"
#include "toolbox/Memory.h"

// Declared ahead because Setup hands it to the host as a callback before its definition. It stays
// outside the unnamed namespace so that both name the same function.
SInt32 FakeMain(qzvoidrec* rec);

namespace {

// Static storage starts as zeros, so the counters begin at 0 and the behaviour switches begin off.
// Both objects keep their values from one callback to the next.
FakeModuleLog gLog;
FakeModuleBehaviour gBehaviour;
qzsetuprec gSetup;

// Null until Setup has filled them; Idle calls through several of them and so needs a set-up that
// succeeded.
QZFuncHandle gDoc, gBox, gQZBox, gUtility, gXErr, gNumStr, gPage, gMaster, gDocDisplay, gMacEmulation;
ZVAccessorStringFuncGrpRec gAccessor;
XUnicodeConvFuncGrpRec gUnicodeConv;

constexpr UInt32 kDeveloperID = 'FAKE';
constexpr UInt32 kEFXS = 0x53584645;         // "EFXS" as bytes in memory

// The list sent is the request tag followed by the group's ordinals, so a group of 3 functions
// sends 4 entries. The array has room for the tag and 301 ordinals. The request is counted before
// the call, so a refused one counts too.
SInt32 RequestGroup(QZGroup group, QZFuncHandle* handle) {
  const QZGroupInfo& info = QZGetGroupInfo(group);
  SInt32 list[302];
  list[0] = kQZRequestListTag;
  for (SInt16 k = 0; k < info.count; ++k) list[k + 1] = info.ordinals[k];
  ++gLog.groupsRequested;
  return gSetup.requestgroup(info.tag(), handle, list, info.count + 1);
}

SInt32 Setup(qzsetuprec* rec) {
  // Must come before the loop: RequestGroup calls through this copy, not through rec.
  std::memcpy(&gSetup, rec, sizeof gSetup);
  const struct {
    QZGroup group;
    QZFuncHandle* handle;
  } groups[] = {{QZGroup::doc, &gDoc},         {QZGroup::box, &gBox},         {QZGroup::qzbox, &gQZBox},
                {QZGroup::utility, &gUtility}, {QZGroup::xerr, &gXErr},       {QZGroup::numstr, &gNumStr},
                {QZGroup::page, &gPage},       {QZGroup::master, &gMaster},   {QZGroup::docdisplay, &gDocDisplay},
                {QZGroup::macemulation, &gMacEmulation}};
  for (const auto& g : groups) {
    const SInt32 answer = RequestGroup(g.group, g.handle);
    // The first refusal ends set-up, and the handles of the later groups stay null.
    if (answer != 0) {
      gLog.firstGroupFailure = answer;
      return kQZFailure;
    }
  }
  const QZLibraryInfo& acc = QZGetLibraryInfo(QZLibraryTableID::accessorstring);
  const QZLibraryInfo& conv = QZGetLibraryInfo(QZLibraryTableID::unicodeconv);
  // Counted before each request, so a count of 2 does not show that the second was granted; the
  // set-up answer does.
  ++gLog.librariesRequested;
  if (rec->requestlibrary(acc.library, kQZLibraryVersion, acc.index, &gAccessor, sizeof gAccessor) != 0)
    return kQZFailure;
  ++gLog.librariesRequested;
  if (rec->requestlibrary(conv.library, kQZLibraryVersion, conv.index, &gUnicodeConv, sizeof gUnicodeConv) != 0)
    return kQZFailure;
  const SInt32 opcodes[] = {kQZCBIdle,       kQZCBLanguage, kQZCBMenus,       kQZCBCommand, kQZCBMenuUpdate,
                            kQZCBSwitchIn,   kQZCBSwitchOut, kQZCBShutdown,   kQZCBClose,   kQZCBDrawPicture,
                            kQZCBOpenPalettes, kQZCBAddHooks};
  // All opcodes lead to the same entry, which tells them apart by the record's opcode. Those
  // without a case in FakeMain are only logged and answered with 0.
  for (SInt32 op : opcodes)
    rec->requestopcode(op, FakeMain, kQZEntryKind, op == kQZCBMenus ? kQZMenuPriority : kQZDefaultPriority, 0);
  return 0;
}

void Idle() {
  ++gLog.idleCount;
  // Thrown after the count went up, so the log shows the idle call even though nothing else of it
  // ran.
  if (gBehaviour.throwFromIdle) throw std::runtime_error("idle failed");
  // Preset to a value that is no answer, so a host that leaves the variable untouched shows up in
  // the log.
  SInt16 doc = -1;
  QZSlotProc<qzslot::doc10_curdoc>(gDoc)(&doc);
  gLog.docAtIdle = doc;
  SInt32 box = 0;
  QZSlotProc<qzslot::box20_curbox>(gBox)(&box);
  gLog.curBoxAtIdle = box;
  // A slot no service implements answers 0.
  gLog.neutralAnswer = reinterpret_cast<SInt32 (*)(SInt32)>(QZGetSlot(gDoc, 57))(12345);
  if (gBehaviour.writeSlugAtIdle && box != 0) {
    const QZSlugCollection collection = QZSlotProc<qzslot::box60_boxcollection>(gBox)(box);
    // Each side owns its own handle: this one is disposed of right after the write, and the one
    // read back is the module's to dispose of.
    Handle data = NewHandle(sizeof gBehaviour.slugBytes);
    std::memcpy(*data, gBehaviour.slugBytes, sizeof gBehaviour.slugBytes);
    gLog.slugWriteAnswer = QZSlotProc<qzslot::box51_setslug>(gBox)(collection, kEFXS, data);
    DisposeHandle(data);  // the host keeps its own copy
    Handle back = nullptr;
    gLog.slugReadAnswer = QZSlotProc<qzslot::box52_getslug>(gBox)(collection, kEFXS, &back);
    gLog.slugReadSize = back ? GetHandleSize(back) : -1;
    if (back) DisposeHandle(back);
  }
  // The displayed name of the first document page, through a host string.
  const DocRef ref = QZSlotProc<qzslot::doc83_docref>(gDoc)(doc);
  // Page numbers passed to this slot count the master pages first. With one master page, the first
  // document page is number 2.
  const SInt32 masters = QZSlotProc<qzslot::master5_pagecount>(gMaster)(ref);
  QZStringRef name = nullptr;
  if (QZSlotProc<qzslot::page21_pagename>(gPage)(ref, SInt16(masters + 1), &name) == 0 && name) {
    SInt32 length = 0;
    const UniChar* chars = nullptr;
    QZLibSlotProc<qzslot::str13_length>(gAccessor)(name, &length);
    QZLibSlotProc<qzslot::str15_chars>(gAccessor)(name, &chars);
    // 255, the longest text whose length fits in the leading length byte.
    SInt32 capacity = SInt32(sizeof gLog.pageName) - 1;
    UInt8 lossy = 0;
    char text[256];
    if (QZLibSlotProc<qzslot::uconv4_tobytes>(gUnicodeConv)(length, chars, &capacity, text, &lossy, 1) == 0) {
      gLog.pageName[0] = UInt8(std::strlen(text));
      std::memcpy(gLog.pageName + 1, text, gLog.pageName[0]);
    }
    // Outside the conversion's if, so the string is released even when the conversion fails.
    QZLibSlotProc<qzslot::str3_release>(gAccessor)(name);
  }
}

}  // namespace

SInt32 FakeMain(qzvoidrec* rec) {
  // Runs before the switch, so set-up and unhandled opcodes are logged as well. Once the array is
  // full, further opcodes are still handled but no longer logged.
  if (gLog.opcodeCount < SInt32(sizeof gLog.opcodes / sizeof gLog.opcodes[0])) gLog.opcodes[gLog.opcodeCount++] = rec->opcode;
  switch (rec->opcode) {
    case kQZCBSetup:
      gLog.setupAnswer = Setup(reinterpret_cast<qzsetuprec*>(rec));
      return gLog.setupAnswer;
    case kQZCBIdle:
      Idle();  // may throw when the test asks it to
      return 0;
    case kQZCBDrawPicture: {
      // The opcode decides which record type rec really points to, so each cast belongs to its own
      // case.
      qz_drawpicturerec* r = reinterpret_cast<qz_drawpicturerec*>(rec);
      if (r->box == gBehaviour.skipPictureBox) {
        r->result = kQZDontDrawPicture;
        r->skip = 1;
      }
      return 0;
    }
    case kQZCBCommand: {
      qzhandlecommandrec* r = reinterpret_cast<qzhandlecommandrec*>(rec);
      // Kept whether or not the module handles the command.
      gLog.lastCommand = r->command;
      if (r->command == gBehaviour.handledCommand) r->handled = 1;
      return 0;
    }
    case kQZCBShutdown:
      ++gLog.shutdowns;
      return 0;
    default:
      return 0;
  }
}

extern "C" {

__attribute__((visibility("default"))) SInt32 qzmain(qzvoidrec* rec) { return FakeMain(rec); }

// Registration comes first, and an answer of 0 ends activation before any entry is installed.
// Missing host information is logged as version 0 and a missing resource file as -1.
__attribute__((visibility("default"))) SInt32 QZActivateCallback(QZActivateRec* rec) {
  ++gLog.activations;
  gLog.hostVersion = rec->hostinfo ? rec->hostinfo->hostversion : 0;
  gLog.hostResFile = rec->resfile ? *rec->resfile : SInt16(-1);
  gLog.registered = rec->registermodule(kDeveloperID, 0, kQZInterfaceMajor, kQZRegistrationVersion, 0);
  if (gLog.registered == 0) return kQZFailure;
  rec->setpriority(kQZDefaultPriority);
  rec->installentry(qzmain, kQZEntryKind, kQZDefaultPriority, 0);
  rec->installentry2(qzmain, kQZEntryKind, kQZDefaultPriority, 0);
  // A handle made with the toolbox the module shares with the host.
  gLog.sharedHandle = NewHandle(16);
  // A known pattern, so that the contents can be checked from the host's side as well as the
  // handle.
  if (gLog.sharedHandle) std::memset(*gLog.sharedHandle, 0xAB, 16);
  return 0;
}

// Both getters return the live object, not a copy: the test sees later changes without asking
// again, and the pointers last only as long as the bundle is loaded.
__attribute__((visibility("default"))) FakeModuleLog* FakeModuleGetLog() { return &gLog; }
__attribute__((visibility("default"))) FakeModuleBehaviour* FakeModuleGetBehaviour() { return &gBehaviour; }

}
