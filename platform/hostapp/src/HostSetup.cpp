// The host's side of activation and set-up: the functions of the activation,
// set-up and hooks records, the function-group and library tables it builds
// for the module's requests, and the neutral entries of the slots no service
// implements.

#include <algorithm>
#include <cstring>
#include <utility>

#include "HostState.h"

namespace hostapp {

namespace {

// The text is ten characters and a terminator, eleven bytes, so it fits the buffer: 10 gives
// 0x0000000A.
std::string Hex(UInt32 v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

// The highest byte comes first, and a byte outside printable ASCII shows as '?', so the text is
// four characters between quotes whatever the code holds: 0x41420043 gives 'AB?C'.
std::string CodeText(UInt32 code) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = char((code >> shift) & 0xFF);
    s.push_back(c >= 0x20 && c <= 0x7E ? c : '?');
  }
  return "'" + s + "'";
}

void Note(QZHost* host, const std::string& name, const std::string& args, SInt64 answer) {
  if (host != nullptr) host->TraceCall(name, args, std::to_string(answer));
}

// ---- activation record ------------------------------------------------------

UInt8 RegisterModule(UInt32 developerID, SInt32 zero, SInt32 major, UInt32 version, SInt32 zero2) {
  // Without an active host the answer is 0 and nothing is recorded. With one, the request is kept
  // and traced even when it is refused; the two zero arguments appear in the trace but have no
  // part in the answer.
  QZHost* host = QZHost::Active();
  if (host == nullptr) return 0;
  RegistrationRecord& r = host->state().registration;
  r.called = true;
  r.developerID = developerID;
  r.major = major;
  r.version = version;
  // The host accepts modules of its interface version when it is told to.
  r.answer = (host->Options().acceptModule && major == kQZInterfaceMajor && version == kQZRegistrationVersion) ? 1 : 0;
  Note(host, "host.register",
       CodeText(developerID) + ", " + std::to_string(zero) + ", " + std::to_string(major) + ", " + Hex(version) +
           ", " + std::to_string(zero2),
       r.answer);
  return r.answer;
}

// Appends an entry under opcode 0, which RequestOpcode refuses, so the two kinds of request stay
// apart in the one list. Installing the same entry twice keeps two records. A null entry is
// answered -50 and only traced.
SInt32 InstallEntry(QZCallbackProc entry, SInt32 kind, SInt32 priority, SInt32 zero) {
  QZHost* host = QZHost::Active();
  if (host == nullptr) return -1;
  SInt32 answer = 0;
  if (entry == nullptr) {
    answer = -50;
  } else {
    host->state().entries.push_back(EntryRequest{0, priority, entry, kind});
  }
  Note(host, "host.installentry",
       std::string(entry ? "entry" : "null") + ", " + std::to_string(kind) + ", " + std::to_string(priority) + ", " +
           std::to_string(zero),
       answer);
  return answer;
}

SInt32 SetPriority(SInt32 priority) {
  QZHost* host = QZHost::Active();
  if (host == nullptr) return -1;
  // Priorities are appended rather than overwritten, so the state holds the sequence of calls with
  // the latest one last.
  host->state().registration.priorities.push_back(priority);
  Note(host, "host.setpriority", std::to_string(priority), 0);
  return 0;
}

// ---- set-up record ------------------------------------------------------------

SInt32 RequestOpcode(SInt32 opcode, QZCallbackProc entry, SInt32 kind, SInt32 priority, SInt32 zero) {
  QZHost* host = QZHost::Active();
  if (host == nullptr) return -1;
  SInt32 answer = 0;
  if (entry == nullptr || opcode <= 0) {
    answer = -50;
  } else {
    // An opcode and entry pair is held once. Asking again for opcode 5 with the same entry and
    // priority 20 instead of 10 changes the priority in place; the record keeps its position and
    // its first kind. Another entry for opcode 5 gets a record of its own.
    auto& entries = host->state().entries;
    bool replaced = false;
    for (EntryRequest& e : entries) {
      if (e.opcode == opcode && e.entry == entry) {
        e.priority = priority;
        replaced = true;
      }
    }
    if (!replaced) entries.push_back(EntryRequest{opcode, priority, entry, kind});
  }
  Note(host, "host.requestopcode",
       std::to_string(opcode) + ", " + (entry ? "entry" : "null") + ", " + std::to_string(kind) + ", " +
           std::to_string(priority) + ", " + std::to_string(zero),
       answer);
  return answer;
}

// Builds a table of `slots` + 1 entries as a locked Memory Manager handle.
Handle NewTable(QZHost& host, SInt32 entries) {
  // The argument is the full length of the table, entry 0 included, so a caller with slots to fill
  // adds one itself. The memory is cleared, so an entry not yet filled reads as null.
  Handle h = NewHandleClear(Size(entries) * Size(sizeof(QZHostProc)));
  if (h == nullptr) return nullptr;
  // The callers fill the table through a plain pointer taken from the handle, and that pointer
  // holds only while the block cannot move.
  HLock(h);
  host.state().tables.push_back(h);
  return h;
}

// Answers a group named either by a small ID or by a tag. The answer is 0 with a table in *handle,
// -50 for bad arguments, -108 when the table cannot be allocated, -2 for a version newer than the
// host's, and -1 for an unknown group or no host, unless the options name this group for refusal
// with an answer of their own.
SInt32 RequestGroup(UInt32 tagOrID, QZFuncHandle* handle, const SInt32* list, SInt32 count) {
  QZHost* host = QZHost::Active();
  if (host == nullptr) return -1;
  // The group starts as -1 and is set only once one of the host's own groups is found, so a module
  // group keeps -1 in its record even when it succeeds.
  GroupRequest request{tagOrID, -1, count, 0};
  std::string name = Hex(tagOrID);
  // Returns below go through this so that a request is recorded and traced once, whatever its
  // outcome. It captures by reference and therefore sees the name and group as they stand at the
  // moment of the return.
  auto finish = [&](SInt32 answer) {
    request.answer = answer;
    host->state().groupRequests.push_back(request);
    Note(host, "host.requestgroup",
         name + ", " + (handle ? "handle" : "null") + ", " + (list ? "list" : "null") + ", " + std::to_string(count),
         answer);
    return answer;
  };
  if (handle == nullptr) return finish(-50);
  // A refusal tag of 0 means that nothing is refused. The test comes before the lookup, so it also
  // works for a tag the host does not know.
  if (host->Options().refuseGroupTag != 0 && host->Options().refuseGroupTag == tagOrID)
    return finish(host->Options().refuseGroupAnswer);

  int group = -1;
  if (tagOrID < kQZGroupIDLimit) {
    // IDs count from 1 and groups from 0: ID 1 is group 0. ID 0 and IDs past the last group are
    // looked for among the optional modules.
    if (tagOrID >= 1 && tagOrID <= UInt32(kQZGroupCount)) {
      group = int(tagOrID) - 1;
    } else {
      // A group of an optional host module: a table of neutral entries.
      for (const HostModuleStandIn& m : host->Options().hostModules) {
        // The sum is made in 64 bits so that a high first ID cannot overflow. The end is
        // exclusive: first ID 300 with 3 groups covers 300 to 302.
        if (SInt64(tagOrID) >= m.firstGroupID && SInt64(tagOrID) < SInt64(m.firstGroupID) + m.groupCount) {
          // The upper bound is tied to kModuleSlots: 1024 slots and entry 0 make 1025 entries, so
          // each index has a neutral entry of its own. The request's list and count are not
          // consulted here; the table holds the slots in their own order.
          const SInt32 slots = std::clamp<SInt32>(m.groupSlots, 1, 1024);
          Handle h = NewTable(*host, slots + 1);
          if (h == nullptr) return finish(-108);
          QZHostProc* table = reinterpret_cast<QZHostProc*>(*h);
          for (SInt32 k = 0; k <= slots; ++k) {
            const QZHostProc own = m.code == kTableModuleCode ? TableModuleSlot(int(k)) : nullptr;
            table[k] = own != nullptr ? own : NeutralModuleSlot(int(k));
          }
          *handle = reinterpret_cast<QZFuncHandle>(h);
          name = "module group " + std::to_string(tagOrID);
          return finish(0);
        }
      }
      return finish(-1);
    }
  } else {
    group = QZGroupFromTag(tagOrID);
    if (group < 0) {
      // A known group asked for at an interface version the host does not
      // have yet.
      for (int g = 0; g < kQZGroupCount; ++g) {
        // The low byte of a tag is the interface version and the rest names the group. If the host
        // has version 3 of a group, a tag ending in 4 is answered -2 and one ending in 2 is
        // answered -1.
        if ((QZGetGroupInfo(QZGroup(g)).tag() & 0xFFFFFF00u) == (tagOrID & 0xFFFFFF00u)) {
          name = QZGetGroupInfo(QZGroup(g)).name;
          return finish((tagOrID & 0xFF) > QZGetGroupInfo(QZGroup(g)).version ? -2 : -1);
        }
      }
      return finish(-1);
    }
  }
  request.group = group;
  const QZGroupInfo& info = QZGetGroupInfo(QZGroup(group));
  name = info.name;
  // The list: its tag, then ordinals of this group; the count includes the
  // tag and is bounded by what the group has.
  if (count < 1 || count > info.count + 1 || list == nullptr || list[0] != kQZRequestListTag) return finish(-50);
  // The count has been bounded by now, so it can size the vector. Index k matches list[k], and
  // index 0, the tag's place, is not used.
  std::vector<SInt32> slots(size_t(count), 0);
  for (SInt32 k = 1; k < count; ++k) {
    QZGroup g;
    SInt32 slot = 0;
    // The whole list is checked before a table is allocated, so a refused list leaves no handle
    // behind and *handle untouched. An ordinal that exists but belongs to another group refuses
    // the request too.
    if (!QZFindOrdinal(list[k], &g, &slot) || int(g) != group) return finish(-50);
    slots[size_t(k)] = slot;
  }
  Handle h = NewTable(*host, count);
  if (h == nullptr) return finish(-108);
  QZHostProc* table = reinterpret_cast<QZHostProc*>(*h);
  // The table follows the order of the request, not of the group: a list of the tag, slot 7 and
  // slot 2 gives slot 7 at entry 1 and slot 2 at entry 2. Entry 0 stands where the tag was and
  // holds a neutral function.
  table[0] = NeutralSlot(group, 0);
  const ServiceTable& services = Services();
  for (SInt32 k = 1; k < count; ++k) {
    auto it = services.groups.find({group, int(slots[size_t(k)])});
    table[k] = it != services.groups.end() ? it->second : NeutralSlot(group, int(slots[size_t(k)]));
  }
  *handle = reinterpret_cast<QZFuncHandle>(h);
  return finish(0);
}

SInt32 HostModuleCode(UInt32 code, SInt32* callbackCode) {
  QZHost* host = QZHost::Active();
  if (host == nullptr) return -1;
  SInt32 answer = -1;
  // The search runs to the end, so if two modules share a code the last one gives the answer.
  // Without a match the caller's variable is left as it was.
  for (const HostModuleStandIn& m : host->Options().hostModules) {
    if (m.code == code && callbackCode != nullptr) {
      *callbackCode = m.callbackCode;
      answer = 0;
    }
  }
  Note(host, "host.hostmodulecode", CodeText(code) + ", " + (callbackCode ? "ptr" : "null"), answer);
  return answer;
}

// Gives the ID where a module's groups begin, the same number RequestGroup compares against when
// it is asked for one of them.
SInt32 LookupHostModule(UInt32 code, SInt32* firstGroupID) {
  QZHost* host = QZHost::Active();
  if (host == nullptr) return -1;
  SInt32 answer = -1;
  for (const HostModuleStandIn& m : host->Options().hostModules) {
    if (m.code == code && firstGroupID != nullptr) {
      *firstGroupID = m.firstGroupID;
      answer = 0;
    }
  }
  Note(host, "host.lookuphostmodule", CodeText(code) + ", " + (firstGroupID ? "ptr" : "null"), answer);
  return answer;
}

SInt32 RequestLibrary(UInt32 library, SInt32 version, SInt32 index, void* record, SInt32 size) {
  QZHost* host = QZHost::Active();
  if (host == nullptr) return -1;
  LibraryRequest request{library, index, size, 0};
  const int t = QZLibraryTableFrom(library, index);
  SInt32 answer = 0;
  // The order of the tests decides the answer when several things are wrong: an unknown table
  // gives -1 before the version is looked at, and a wrong version gives -2 before the record is.
  if (t < 0) {
    answer = -1;
  } else if (version != kQZLibraryVersion) {
    answer = -2;
  } else if (record == nullptr || size != SInt32(QZGetLibraryInfo(QZLibraryTableID(t)).slots * sizeof(QZHostProc))) {
    answer = -50;
  } else if (host->Options().refuseLibraryTable == t) {
    answer = -1;
  } else {
    QZHostProc* table = static_cast<QZHostProc*>(record);
    const ServiceTable& services = Services();
    // The record is the caller's memory, filled in place, which is why its size had to match
    // exactly: 12 slots of 8-byte pointers need 96 bytes. A refused request writes nothing to it.
    for (int k = 0; k < QZGetLibraryInfo(QZLibraryTableID(t)).slots; ++k) {
      auto it = services.libraries.find({t, k});
      table[k] = it != services.libraries.end() ? it->second : NeutralLibrarySlot(t, k);
    }
  }
  request.answer = answer;
  host->state().libraryRequests.push_back(request);
  Note(host, "host.requestlibrary",
       (t >= 0 ? std::string(QZGetLibraryInfo(QZLibraryTableID(t)).name) : CodeText(library)) + ", " +
           std::to_string(version) + ", " + std::to_string(index) + ", " + (record ? "ptr" : "null") + ", " +
           std::to_string(size),
       answer);
  return answer;
}

// ---- hooks record ---------------------------------------------------------------

SInt32 AllocHook(SInt32 kind, SInt32* hookID) {
  QZHost* host = QZHost::Active();
  if (host == nullptr) return -1;
  SInt32 answer = 0;
  if (hookID == nullptr || (kind != kQZHookKindDialog && kind != kQZHookKindFunction)) answer = -50;
  else *hookID = host->state().nextHookID++;
  // Built after the ID has been handed out, so the trace shows the new value, such as &12. A
  // refused request does not advance the counter.
  std::string args = std::to_string(kind) + ", ";
  if (hookID) {
    args += '&';
    args += std::to_string(*hookID);
  } else {
    args += "null";
  }
  Note(host, "host.allochook", args, answer);
  return answer;
}

SInt32 InstallFunction(SInt32 hookID, Handle function, SInt16 a, SInt16 b) {
  QZHost* host = QZHost::Active();
  if (host == nullptr) return -1;
  SInt32 answer = 0;
  // The null test comes first and the Memory Manager is then asked about the handle. What is
  // published is the handle itself, not a copy of the function it leads to.
  if (function == nullptr || !IsHandleValid(function)) answer = -50;
  else host->state().published.push_back(QZHost::PublishedFunction{hookID, function, a, b});
  Note(host, "host.installfunction",
       std::to_string(hookID) + ", " + (function ? "handle" : "null") + ", " + std::to_string(a) + ", " +
           std::to_string(b),
       answer);
  return answer;
}

// ---- neutral entries ---------------------------------------------------------------

void TraceNeutral(const char* group, int slot) {
  QZHost* host = QZHost::Active();
  // Tracing is tested before the strings are built, so an untraced neutral call does no text work.
  if (host != nullptr && host->Trace().Enabled())
    host->TraceCall(std::string(group) + "." + std::to_string(slot), "", "0 neutral");
}

// One function per (group, slot), so the trace can name the slot called.
// Each answers 0 and reads none of its arguments, so it may stand for a
// function of any argument list (the caller passes and cleans up the
// arguments; the answer comes back in the register every such slot answers
// in).  The entries are therefore left out of clang's check of a call's
// function type, which would take them for a mistyped call.
#if defined(__clang__)
#define KELVANE_ANY_SIGNATURE __attribute__((no_sanitize("function")))
#else
#define KELVANE_ANY_SIGNATURE
#endif

template <int G, int S>
KELVANE_ANY_SIGNATURE SInt32 NeutralGroupEntry() noexcept {
  TraceNeutral(QZGetGroupInfo(QZGroup(G)).name, S);
  return 0;
}

// Expands to one function per slot and keeps their addresses in a static array, so the returned
// pointer stays good for the life of the program.
template <int G, int... S>
const QZHostProc* GroupRow(std::integer_sequence<int, S...>) {
  static const QZHostProc row[] = {reinterpret_cast<QZHostProc>(&NeutralGroupEntry<G, S>)...};
  return row;
}

template <int... G>
const QZHostProc* const* GroupRows(std::integer_sequence<int, G...>) {
  // A row is one longer than the group's ordinal count because slot 0 precedes the ordinals: 5
  // ordinals make slots 0 to 5. Rows differ in length and do not carry it, so NeutralSlot must
  // check the range.
  static const QZHostProc* const rows[] = {
      GroupRow<G>(std::make_integer_sequence<int, kQZGroupOrdinalCount[G] + 1>())...};
  return rows;
}

// The lengths are template arguments and so must be compile-time constants. They have to agree
// with the slots of QZGetLibraryInfo: if a length here were smaller, RequestLibrary would put null
// in the slots beyond it.
constexpr int kLibrarySlots[kQZLibraryTableCount] = {12, 32, 21, 9, 32, 2, 14, 41, 13, 14,
                                                     2,  5,  1,  45, 6, 20, 7, 5,  3};

template <int T, int S>
KELVANE_ANY_SIGNATURE SInt32 NeutralLibraryEntry() noexcept {
  TraceNeutral(QZGetLibraryInfo(QZLibraryTableID(T)).name, S);
  return 0;
}
#undef KELVANE_ANY_SIGNATURE

template <int T, int... S>
const QZHostProc* LibraryRow(std::integer_sequence<int, S...>) {
  static const QZHostProc row[] = {reinterpret_cast<QZHostProc>(&NeutralLibraryEntry<T, S>)...};
  return row;
}

template <int... T>
const QZHostProc* const* LibraryRows(std::integer_sequence<int, T...>) {
  // Library slots count from 0 with no extra entry in front, so the length is used as it is,
  // unlike in GroupRows.
  static const QZHostProc* const rows[] = {LibraryRow<T>(std::make_integer_sequence<int, kLibrarySlots[T]>())...};
  return rows;
}

// The 1024 slots RequestGroup allows at most, and entry 0.
constexpr int kModuleSlots = 1025;

// These entries are shared by the optional modules, so the trace gives the slot alone, as in
// module.7, and not which module or group was called.
template <int S>
SInt32 NeutralModuleEntry() noexcept {
  TraceNeutral("module", S);
  return 0;
}

template <int... S>
const QZHostProc* ModuleRow(std::integer_sequence<int, S...>) {
  static const QZHostProc row[] = {reinterpret_cast<QZHostProc>(&NeutralModuleEntry<S>)...};
  return row;
}

}  // namespace

QZHostProc NeutralSlot(int group, int slot) {
  static const QZHostProc* const* rows = GroupRows(std::make_integer_sequence<int, kQZGroupCount>());
  // A slot equal to the ordinal count is valid here, since slot 0 comes on top of the ordinals.
  // Outside the range the answer is null.
  if (group < 0 || group >= kQZGroupCount || slot < 0 || slot > kQZGroupOrdinalCount[group]) return nullptr;
  return rows[group][slot];
}

QZHostProc NeutralLibrarySlot(int table, int slot) {
  static const QZHostProc* const* rows = LibraryRows(std::make_integer_sequence<int, kQZLibraryTableCount>());
  // The slot must be below the length: a table of 12 has slots 0 to 11.
  if (table < 0 || table >= kQZLibraryTableCount || slot < 0 || slot >= kLibrarySlots[table]) return nullptr;
  return rows[table][slot];
}

QZHostProc NeutralModuleSlot(int slot) {
  static const QZHostProc* row = ModuleRow(std::make_integer_sequence<int, kModuleSlots>());
  // Unlike the two functions above, this one answers entry 0 for a slot out of range, so its
  // result is not null.
  return (slot >= 0 && slot < kModuleSlots) ? row[slot] : row[0];
}

// The record keeps the two pointers as given, so what they point to must last as long as the
// record is in use. Both install slots lead to the same function.
void FillActivationRecord(QZActivateRec& rec, const zvginforec* info, SInt16* resFile) {
  rec.hostinfo = info;
  rec.resfile = resFile;
  rec.registermodule = RegisterModule;
  rec.installentry = InstallEntry;
  rec.installentry2 = InstallEntry;
  rec.setpriority = SetPriority;
}

void FillSetupRecord(qzsetuprec& rec) {
  rec.opcode = kQZCBSetup;
  rec.requestopcode = RequestOpcode;
  rec.requestgroup = RequestGroup;
  rec.hostmodulecode = HostModuleCode;
  rec.lookuphostmodule = LookupHostModule;
  rec.requestlibrary = RequestLibrary;
}

// Both allocation slots share AllocHook, so their IDs come from one counter and do not collide,
// and either slot takes either kind of hook.
void FillHooksRecord(qzhooksrec& rec) {
  rec.allochook = AllocHook;
  rec.allocfunctionhook = AllocHook;
  rec.installfunction = InstallFunction;
}

// Built once, at the first call, and constant from then on. RequestGroup looks functions up by
// group and slot, RequestLibrary by table and slot, and a pair not found gets a neutral entry; a
// new set of services therefore has no effect until it is added to this list.
const ServiceTable& Services() {
  static const ServiceTable table = [] {
    ServiceTable t;
    AddDocumentServices(t);
    AddItemServices(t);
    AddTextServices(t);
    AddApplicationServices(t);
    AddShapesServices(t);
    AddLayoutServices(t);
    AddPicturesServices(t);
    AddColoursTextServices(t);
    AddRenderServices(t);
    AddTIFFServices(t);
    AddPageItemServices(t);
    AddColourListServices(t);
    AddTextAttributeServices(t);
    AddColourEditServices(t);
    AddMattesServices(t);
    AddDialogManagerServices(t);
    return t;
  }();
  return table;
}

}  // namespace hostapp
