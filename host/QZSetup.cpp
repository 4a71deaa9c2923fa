/*
 * Connects the module to its host by taking the host's set-up record and asking through it for
 * function groups and library tables. Control runs in a fixed order: initsetuprecord checks the
 * interface numbers and copies the record, RequestHostFunctionGroups then calls through that copy,
 * and RequestHostLibraryTables calls through qzsetupptr, which must have been set by then. The
 * answers land in global handles and tables that start zeroed. The lookup functions at the end
 * turn a group or a table and slot into the stored pointer, and give null while it is unfilled.
 */
#include "host/QZSetup.h"

#include <algorithm>

#include "host/QZCall.h"
#include "toolbox/Memory.h"

// Nothing in the set-up functions below assigns this pointer; while it is null, each library-table
// request answers kQZFailure.
qzsetuprec* qzsetupptr = nullptr;
qzsetuprec qzsetupvar{};

// The two names differ where a group's name is a C++ keyword: X(char, char_) yields the variable
// qzchar_funchndl and the enumerator char_. The prefix is pasted on even when the name already has
// it, so group box owns qzbox_funchndl and group qzbox owns qzqzbox_funchndl.
#define QZ_DEFINE_GROUP_HANDLE(name_, enum_) QZFuncHandle qz##name_##_funchndl = nullptr;
QZ_HOST_GROUPS(QZ_DEFINE_GROUP_HANDLE)
#undef QZ_DEFINE_GROUP_HANDLE

ZVStringArrayFuncGrpRec gZVStringArrayFuncGrpRec{};
ZVMutableStringFuncGrpRec gZVMutableStringFuncGrpRec{};
ZVAccessorStringFuncGrpRec gZVAccessorStringFuncGrpRec{};
XUnicodeConvFuncGrpRec gXUnicodeConvFuncGrpRec{};
XUnicodePropFuncGrpRec gXUnicodePropFuncGrpRec{};
XUnicodeNormFuncGrpRec gXUnicodeNormFuncGrpRec{};
XUnicodeMiscFuncGrpRec gXUnicodeMiscFuncGrpRec{};
VQXIDrawFuncGrpRec gVQXIDrawFuncGrpRec{};
VQXIGraphicsPathFuncGrpRec gVQXIGraphicsPathFuncGrpRec{};
VQXIImageContainerFuncGrpRec gVQXIImageContainerFuncGrpRec{};
VQXIOffScreenFuncGrpRec gVQXIOffScreenFuncGrpRec{};
VQXITileFuncGrpRec gVQXITileFuncGrpRec{};
VQXICompositorFuncGrpRec gVQXICompositorFuncGrpRec{};
VQXIImageHeaderFuncGrpRec gVQXIImageHeaderFuncGrpRec{};
VQXINColorFuncGrpRec gVQXINColorFuncGrpRec{};
VQXIImageStreamFuncGrpRec gVQXIImageStreamFuncGrpRec{};
VQXIUtilityFuncGrpRec gVQXIUtilityFuncGrpRec{};
VQXIColorTableFuncGrpRec gVQXIColorTableFuncGrpRec{};
VQXILookupTableFuncGrpRec gVQXILookupTableFuncGrpRec{};

namespace {

// The set-up unit's own pointer to the record it requests groups through:
// the module's copy once initsetuprecord has accepted the host's record.
qzsetuprec* sSetupCopy = nullptr;

// The longest request list of any group (prefs: 300 ordinals) and its tag.
constexpr int kLongestRequestList = 301;

// Builds the group's request list on the stack (the list tag, then the
// group's host ordinals in its fixed order) and asks the host for the group.
SInt32 RequestGroup(QZGroup group, QZFuncHandle* handle) {
  // Before initsetuprecord has accepted a record there is no copy to call through, so a request
  // made too early fails here instead of calling a null pointer.
  if (sSetupCopy == nullptr || sSetupCopy->requestgroup == nullptr) return kQZFailure;
  const QZGroupInfo& info = QZGetGroupInfo(group);
  // The tag takes one place in the list, so 300 ordinals need 301 entries and just fit; 301
  // ordinals would need 302 and are refused before anything is written to the stack array.
  if (info.count < 0 || info.count + 1 > kLongestRequestList) return kQZFailure;
  SInt32 list[kLongestRequestList];
  list[0] = kQZRequestListTag;
  // A group without ordinals sends the tag alone, as a list of length 1.
  if (info.count > 0) std::copy(info.ordinals, info.ordinals + info.count, list + 1);
  // The length passed counts the tag as well as the ordinals. The list lives on this stack frame,
  // so it exists only while the call runs.
  return sSetupCopy->requestgroup(info.tag(), handle, list, info.count + 1);
}

}  // namespace

SInt32 initsetuprecord(qzsetuprec* record, SInt32 major, SInt32 minor, UInt32 version) {
  // All three numbers must match exactly; a higher version is refused just like a lower one. This
  // test comes before the null test, so a null record with wrong numbers answers the mismatch
  // code.
  if (major != kQZInterfaceMajor || minor != kQZInterfaceMinor || version != kQZInterfaceVersion)
    return kQZVersionMismatch;
  if (record == nullptr) return kQZFailure;
  sSetupCopy = &qzsetupvar;
  // A plain byte copy, source first. Changes the host makes to its own record afterwards do not
  // reach group requests, while library requests, which read through qzsetupptr, do see them.
  BlockMove(record, &qzsetupvar, Size(sizeof(qzsetuprec)));
  return kQZNoErr;
}

// Expands to one function per group; X(box, box), for example, becomes setup_qzbox_group, which
// requests QZGroup::box.
#define QZ_DEFINE_GROUP_SETUP(name_, enum_)                   \
  SInt32 setup_qz##name_##_group(QZFuncHandle* handle) {      \
    return RequestGroup(QZGroup::enum_, handle);              \
  }
QZ_HOST_GROUPS(QZ_DEFINE_GROUP_SETUP)
#undef QZ_DEFINE_GROUP_SETUP

SInt32 RequestHostFunctionGroups() {
  // Groups requested before a failure keep their handles and those after it stay as they were, so
  // a non-zero answer means the set is only partly filled.
  SInt32 answer = kQZNoErr;
#define QZ_REQUEST_GROUP(name_, enum_)                          \
  answer = setup_qz##name_##_group(&qz##name_##_funchndl);      \
  if (answer != kQZNoErr) return answer;
  QZ_HOST_GROUPS(QZ_REQUEST_GROUP)
#undef QZ_REQUEST_GROUP
  return answer;
}

namespace {

// N is deduced from the table, so sizeof in the call below gives that table's own size in bytes.
template <int N>
SInt32 RequestLibraryTable(QZLibraryTableID id, QZLibraryTable<N>& table) {
  if (qzsetupptr == nullptr || qzsetupptr->requestlibrary == nullptr) return kQZFailure;
  const QZLibraryInfo& info = QZGetLibraryInfo(id);
  // The host receives the table's address and byte size and writes the entries in place; the
  // record type paired with an id must therefore be the one the host expects for it.
  return qzsetupptr->requestlibrary(info.library, kQZLibraryVersion, info.index, &table,
                                    SInt32(sizeof(table)));
}

}  // namespace

// Needs qzsetupptr but not the copy made by initsetuprecord. As with the groups, tables before a
// failing one stay filled and later ones keep their zeros.
SInt32 RequestHostLibraryTables() {
  SInt32 answer = kQZNoErr;
#define QZ_REQUEST_TABLE(id_, record_)                                     \
  answer = RequestLibraryTable(QZLibraryTableID::id_, record_);            \
  if (answer != kQZNoErr) return answer;
  QZ_REQUEST_TABLE(stringarray, gZVStringArrayFuncGrpRec)
  QZ_REQUEST_TABLE(mutablestring, gZVMutableStringFuncGrpRec)
  QZ_REQUEST_TABLE(accessorstring, gZVAccessorStringFuncGrpRec)
  QZ_REQUEST_TABLE(unicodeconv, gXUnicodeConvFuncGrpRec)
  QZ_REQUEST_TABLE(unicodeprop, gXUnicodePropFuncGrpRec)
  QZ_REQUEST_TABLE(unicodenorm, gXUnicodeNormFuncGrpRec)
  QZ_REQUEST_TABLE(unicodemisc, gXUnicodeMiscFuncGrpRec)
  QZ_REQUEST_TABLE(draw, gVQXIDrawFuncGrpRec)
  QZ_REQUEST_TABLE(graphicspath, gVQXIGraphicsPathFuncGrpRec)
  QZ_REQUEST_TABLE(imagecontainer, gVQXIImageContainerFuncGrpRec)
  QZ_REQUEST_TABLE(offscreen, gVQXIOffScreenFuncGrpRec)
  QZ_REQUEST_TABLE(tile, gVQXITileFuncGrpRec)
  QZ_REQUEST_TABLE(compositor, gVQXICompositorFuncGrpRec)
  QZ_REQUEST_TABLE(imageheader, gVQXIImageHeaderFuncGrpRec)
  QZ_REQUEST_TABLE(ncolor, gVQXINColorFuncGrpRec)
  QZ_REQUEST_TABLE(imagestream, gVQXIImageStreamFuncGrpRec)
  QZ_REQUEST_TABLE(utility, gVQXIUtilityFuncGrpRec)
  QZ_REQUEST_TABLE(colortable, gVQXIColorTableFuncGrpRec)
  QZ_REQUEST_TABLE(lookuptable, gVQXILookupTableFuncGrpRec)
#undef QZ_REQUEST_TABLE
  return answer;
}

// Gives the variable's address, not its content, so a known group has a non-null result even
// before set-up.
QZFuncHandle* QZGroupHandleAddress(QZGroup group) {
  switch (group) {
#define QZ_GROUP_HANDLE_CASE(name_, enum_) \
  case QZGroup::enum_:                     \
    return &qz##name_##_funchndl;
    QZ_HOST_GROUPS(QZ_GROUP_HANDLE_CASE)
#undef QZ_GROUP_HANDLE_CASE
  }
  // Reached only by a value that matches no group in the list.
  return nullptr;
}

// Null has two meanings here: the group is unknown, or its handle has not been filled yet.
QZFuncHandle QZGroupHandle(QZGroup group) {
  QZFuncHandle* handle = QZGroupHandleAddress(group);
  return handle != nullptr ? *handle : nullptr;
}

namespace {

template <int N>
QZHostProc* Entry(QZLibraryTable<N>& table, SInt32 slot) {
  // Valid slots run from 0 to N - 1; a negative slot or N itself gives null instead of an address
  // outside the array.
  return (slot >= 0 && slot < N) ? &table.slot[slot] : nullptr;
}

}  // namespace

// The pairing of ids and records must stay the same as in RequestHostLibraryTables; otherwise a
// lookup would read a different table from the one requested under that id.
QZHostProc* QZLibraryEntryAddress(QZLibraryTableID table, SInt32 slot) {
  switch (table) {
    case QZLibraryTableID::stringarray: return Entry(gZVStringArrayFuncGrpRec, slot);
    case QZLibraryTableID::mutablestring: return Entry(gZVMutableStringFuncGrpRec, slot);
    case QZLibraryTableID::accessorstring: return Entry(gZVAccessorStringFuncGrpRec, slot);
    case QZLibraryTableID::unicodeconv: return Entry(gXUnicodeConvFuncGrpRec, slot);
    case QZLibraryTableID::unicodeprop: return Entry(gXUnicodePropFuncGrpRec, slot);
    case QZLibraryTableID::unicodenorm: return Entry(gXUnicodeNormFuncGrpRec, slot);
    case QZLibraryTableID::unicodemisc: return Entry(gXUnicodeMiscFuncGrpRec, slot);
    case QZLibraryTableID::draw: return Entry(gVQXIDrawFuncGrpRec, slot);
    case QZLibraryTableID::graphicspath: return Entry(gVQXIGraphicsPathFuncGrpRec, slot);
    case QZLibraryTableID::imagecontainer: return Entry(gVQXIImageContainerFuncGrpRec, slot);
    case QZLibraryTableID::offscreen: return Entry(gVQXIOffScreenFuncGrpRec, slot);
    case QZLibraryTableID::tile: return Entry(gVQXITileFuncGrpRec, slot);
    case QZLibraryTableID::compositor: return Entry(gVQXICompositorFuncGrpRec, slot);
    case QZLibraryTableID::imageheader: return Entry(gVQXIImageHeaderFuncGrpRec, slot);
    case QZLibraryTableID::ncolor: return Entry(gVQXINColorFuncGrpRec, slot);
    case QZLibraryTableID::imagestream: return Entry(gVQXIImageStreamFuncGrpRec, slot);
    case QZLibraryTableID::utility: return Entry(gVQXIUtilityFuncGrpRec, slot);
    case QZLibraryTableID::colortable: return Entry(gVQXIColorTableFuncGrpRec, slot);
    case QZLibraryTableID::lookuptable: return Entry(gVQXILookupTableFuncGrpRec, slot);
  }
  return nullptr;
}

// A slot outside the table and an entry still zero both answer null, so one null test before the
// call covers both.
QZHostProc QZLibraryEntry(QZLibraryTableID table, SInt32 slot) {
  QZHostProc* entry = QZLibraryEntryAddress(table, slot);
  return entry != nullptr ? *entry : nullptr;
}
