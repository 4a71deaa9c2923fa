/*
 * Receives the host's calls and turns them into calls on one main object. QZActivateCallback makes
 * that object, registers the module and installs qzmain, which the host then calls with a record
 * for each callback. qzmain holds back print callbacks of nested jobs and passes the rest to
 * QZCBSwitch, which makes the module's resource file current and chooses Setup, Dispatch or the
 * handler for unknown codes. Page numbers, the signature flag and the menus stay in file-level
 * variables between callbacks. Activation must succeed before set-up can, and exceptions end at
 * the entry points as result codes.
 */
#include "host/QZEntry.h"

#include <algorithm>
#include <iterator>

#include "foundation/CException.h"
#include "foundation/COrvellSession.h"
#include "foundation/CSession.h"
#include "foundation/DrawingGuards.h"
#include "foundation/UCursor.h"
#include "foundation/Utilities.h"
#include "host/HostShapeService.h"
#include "host/QZDocuments.h"
#include "host/QZSetup.h"
#include "host/ToolkitStartup.h"
#include "host/qzObj.h"
#include "toolbox/Resources.h"
#include "dialogs/ResourceUtils.h"

// Owned here: Activate makes it and DropMainObject deletes it. Null means that no handler may run.
qzObj* qzobj = nullptr;
// Set by LocateResourceFile when the module is activated; QZCBSwitch makes this file current
// around the handlers.
SInt16 myqzresfnum = 0;
// The answer at the last menu update, kept so that the main object hears only of changes. It
// starts false, so the first web document is reported as a change.
bool gIsWebDoc = false;

// The menu references are null until the host's menus callback and are replaced together by
// StoreMenus.
QZMenuRef gutilitiesmenu = nullptr;
QZMenuRef gtextfacemenu = nullptr;
QZMenuRef gviewmenu = nullptr;
QZMenuRef gpagemenu = nullptr;
QZMenuRef gtextstylemenu = nullptr;
QZMenuRef gcolormenu = nullptr;
QZMenuRef gshademenu = nullptr;
QZMenuRef gtypesizemenu = nullptr;
QZMenuRef gitemmenu = nullptr;
QZMenuRef gpicturestylemenu = nullptr;
QZMenuRef glinestylemenu = nullptr;
QZMenuRef gnewmenu = nullptr;
QZMenuRef geditmenu = nullptr;
QZMenuRef gfilemenu = nullptr;
QZMenuRef gwindowmenu = nullptr;
QZMenuRef gexportmenu = nullptr;

namespace {

// Print-job nesting depth, counted by qzmain for a main object that asks
// for it.
SInt32 sNested = 0;

// Print state of the dispatch.
bool printingHasBeenInited = false;
// The main object's last answer to the signature callback. While it is true, page numbers at the
// start of a page are raised by one.
bool printingSignatures = false;
// The page and colour are kept from the start-page callback, because the end-page callback passes
// these values on and reads none from its own record.
SInt16 startPage = 0;
SInt16 subStartPage = 0;
SInt16 colorID = 0;

// Whether loading made the session (it is made by the first look-up of the
// module's resource file).
bool sSessionMade = false;

// The module's state goes when the module is unloaded (or, loaded still, when
// the process ends): the main object when the host unloads the module
// without shutting it down, and the session the module made.  Their memory
// would otherwise be left behind by a module the host loads again.
struct ModuleUnload {
  ~ModuleUnload();
} sModuleUnload;

void BeepThreeTimes() {
  for (int i = 0; i < 3; ++i) Beep();
}

bool IsPrintOpcode(SInt32 opcode) {
  return std::find(std::begin(kQZPrintOpcodes), std::end(kQZPrintOpcodes), opcode) != std::end(kQZPrintOpcodes);
}

// Deletes the main object and forgets it.
void DropMainObject() {
  qzObj* obj = qzobj;
  // Cleared before the delete, so code reached from the destructor finds no main object instead of
  // one half destroyed.
  qzobj = nullptr;
  delete obj;
}

// Finds the module's resource file through the session and its reference
// number among the open files.
void LocateResourceFile() {
  // Set before the first look-up, so a session made here is still deleted at unload when a later
  // step throws.
  sSessionMade = true;
  const CFileSpec spec = CSession::Instance()->GetSessionResourceFileSpec();
  FSSpec fsSpec = spec;
  SInt16 refNum = 0;
  const SInt16 err = ReferenceFromFSSpec(&fsSpec, &refNum);
  // Without its own resource file every resource the module asks for would
  // come from the system file: loading fails instead.
  if (err != noErr || refNum == 0)
    throw CException("QZActivateCallback(): the module's resource file is not open.", err != noErr ? err : fnOpnErr);
  // Stored only after the check, so a failed look-up leaves the earlier number in place.
  myqzresfnum = refNum;
}

ModuleUnload::~ModuleUnload() {
  // An exception leaving a destructor would end the process, so it stops here and the session
  // below is still deleted.
  try {
    DropMainObject();
  } catch (...) {
  }
  // The main object has gone by now, so its destructor could still use the session. Without the
  // flag, asking for the instance could make a session just to delete it.
  if (sSessionMade) {
    sSessionMade = false;
    delete CSession::Instance();
  }
}

SInt32 Activate(QZActivateRec* rec) {
  if (rec == nullptr) return kQZFailure;
  // Must be read before CSaveResFile below changes the current file; otherwise the fallback would
  // name the module's own file instead of the one current on entry.
  initialqzresfnum = rec->resfile != nullptr ? *rec->resfile : CurResFile();

  try {
    LocateResourceFile();
  } catch (...) {
    BeepThreeTimes();
    return kQZFailure;
  }

  // Needs the number found just above. The main object is made and questioned with the module's
  // resources current, and the previous file returns on every way out.
  CSaveResFile resFile(myqzresfnum);
  StandardGestaltInit();

  try {
    // A second activation replaces the old object, so two never exist side by side.
    if (qzobj != nullptr) DropMainObject();
    qzobj = initqzObj();
    if (qzobj == nullptr) throw CException("QZActivateCallback(): no main object.", 0);
  } catch (...) {
    qzobj = nullptr;
    // Only a missing resource file or main object is signalled by beeps; the refusals further down
    // return the failure code silently.
    BeepThreeTimes();
    return kQZFailure;
  }

  try {
    // True means that the host is refused, not that it is accepted.
    if (qzobj->CheckHostVersion(rec->hostinfo)) {
      DropMainObject();
      return kQZFailure;
    }
    // The four host procedures are checked before the first is called, so a missing one cannot
    // leave the module partly registered.
    if (rec->registermodule == nullptr || rec->installentry == nullptr || rec->installentry2 == nullptr ||
        rec->setpriority == nullptr) {
      DropMainObject();
      return kQZFailure;
    }
    const UInt8 accepted = rec->registermodule(qzobj->GetDeveloperID(), 0, kQZInterfaceMajor,
                                               kQZRegistrationVersion, 0);
    // An answer of 0 is the host's refusal. The entries are installed only after this test, so a
    // refused module leaves no qzmain behind with the host.
    if (accepted == 0) {
      DropMainObject();
      return kQZFailure;
    }
    // Three priorities are handed over by three different calls: the second here, then the first
    // and the third with qzmain as the entry for both.
    rec->setpriority(qzobj->GetSecondPriority());
    rec->installentry(qzmain, kQZEntryKind, qzobj->GetFirstPriority(), 0);
    rec->installentry2(qzmain, kQZEntryKind, qzobj->GetThirdPriority(), 0);
    // Comes last, so the object counts as activated only when the steps before it went through
    // without an exception.
    qzobj->SetActivated(true);
    return kQZNoErr;
  } catch (...) {
    // Whatever failed after the main object was made leaves no module
    // behind.
    DropMainObject();
    return kQZFailure;
  }
}

// The set-up callback: the copy of the set-up record, the host's function
// groups and library tables, then the main object's set-up.
SInt32 Setup(qzsetuprec* rec) {
  try {
    qzsetupptr = rec;
    if (initsetuprecord(rec, kQZInterfaceMajor, kQZInterfaceMinor, kQZInterfaceVersion) != kQZNoErr)
      return kQZFailure;
    if (RequestHostFunctionGroups() != kQZNoErr) return kQZFailure;
    if (RequestHostLibraryTables() != kQZNoErr) return kQZFailure;
    // The path conversions make and read spline shapes through the host;
    // cursors are found among the module's localised resources.
    qzutil::InstallHostShapeService();
    UCursor::SetLocalizedResourceFinder(&ResourceUtils::FindLocalizedResourceRefContaining);
    // Runs after the function groups, tables and services are in place, so the main object's own
    // set-up can use them. Its answer goes to the host unchanged.
    return qzobj->setup(rec);
  } catch (...) {
    // A failed set-up must not look like a successful one.
    return kQZFailure;
  }
}

void StoreMenus(const qzmenusrec* rec) {
  gutilitiesmenu = rec->utilities;
  gtextfacemenu = rec->textface;
  gviewmenu = rec->view;
  gpagemenu = rec->page;
  gtextstylemenu = rec->textstyle;
  gcolormenu = rec->color;
  gshademenu = rec->shade;
  gtypesizemenu = rec->typesize;
  gitemmenu = rec->item;
  gpicturestylemenu = rec->picturestyle;
  glinestylemenu = rec->linestyle;
  gnewmenu = rec->newmenu;
  geditmenu = rec->edit;
  gfilemenu = rec->file;
  gwindowmenu = rec->window;
  gexportmenu = rec->exportmenu;
}

// Both halves keep their sign: 0x0002FFFF gives -1 for the low half and 2 for the high half.
SInt32 Low16(SInt32 value) { return SInt16(UInt16(UInt32(value) & 0xFFFFu)); }
SInt32 High16(SInt32 value) { return SInt16(UInt16(UInt32(value) >> 16)); }

// One callback, by opcode.  Exceptions are the caller's to catch.
SInt32 Dispatch(qzvoidrec* rec) {
  // The caller has checked that the object exists. The shut-down case deletes it, so nothing may
  // use this reference after that case returns.
  qzObj& obj = *qzobj;
  const SInt32 opcode = rec->opcode;
  // A second view of the same record. The cast reads nothing; the fields are valid only in the
  // cases whose opcode comes with this layout.
  auto* longrec = reinterpret_cast<qzlongrec*>(rec);
  switch (opcode) {
    case kQZCBShutdown: {
      // The main object goes even when its shut-down work fails.
      struct Drop {
        // Runs after deinit returns and also when it throws, in which case QZCBSwitch turns the
        // exception into the answer 0.
        ~Drop() { DropMainObject(); }
      } drop;
      obj.deinit();
      return 0;
    }
    case kQZCBLanguage:
      // The handler's own answer reaches the host here, as it does for the file type check and the
      // hooks; the other cases answer 0.
      return obj.setlanguage(rec);
    case kQZCBMenus:
      // The menu globals are filled first, so the main object can already use them while it adds
      // its items.
      StoreMenus(reinterpret_cast<qzmenusrec*>(rec));
      obj.addmenuitems(rec);
      return 0;
    case kQZCBMenuUpdate:
      if (obj.HasZelvoWEBQZ()) {
        const bool isWeb = qzutil::IsWebDoc();
        if (isWeb != gIsWebDoc) {
          // Stored before the call, so a handler that throws is not told of the same change again
          // at the next menu update.
          gIsWebDoc = isWeb;
          obj.webdocchange(isWeb);
        }
      }
      obj.updatemenuitems();
      return 0;
    case kQZCBIdle:
      obj.idle();
      obj.privateidle();
      return 0;
    case kQZCBSwitchOut:
      obj.switchout();
      return 0;
    case kQZCBSwitchIn:
      obj.switchin();
      return 0;
    case kQZCBColorStuff:
      obj.colorstuff(rec);
      return 0;
    case kQZCBOpenPalettes:
      obj.openpalettes();
      return 0;
    case kQZCBOpenGuide:
      obj.openguide(rec);
      return 0;
    case kQZCBSignature:
      // Outside a print run, that is before print initialisation or after the job's end, the
      // record's flag and the stored answer stay as they are.
      if (printingHasBeenInited) {
        printingSignatures = obj.signature();
        reinterpret_cast<qzshortflagrec*>(rec)->flag = printingSignatures ? 1 : 0;
      }
      return 0;
    case kQZCBMiscSave:
      obj.misc_save(rec);
      return 0;
    case kQZCBRevert:
      obj.misc_revert();
      return 0;
    case kQZCBPicContentPasted:
      obj.qzpiccontentpasted(longrec->value);
      return 0;
    case kQZCBClose:
      obj.misc_close();
      return 0;
    case kQZCBSaveStyleSheet:
      obj.qzsavestylesheet(rec);
      return 0;
    case kQZCBSavePrep:
    case kQZCBSavePrep2:
      obj.misc_saveprep();
      return 0;
    case kQZCBDeleteItem: {
      auto* r = reinterpret_cast<qzbyteflagrec*>(rec);
      // A flag that is already set is kept and the main object is not asked, so this module can
      // set the flag but cannot clear it.
      if (r->flag == 0) r->flag = obj.misc_deleteitem(r->value) ? 1 : 0;
      return 0;
    }
    case kQZCBBoxCopy:
      obj.misc_boxcopy(longrec->value, longrec->value2, longrec->half1, longrec->half2);
      return 0;
    case kQZCBOpen:
      obj.misc_open();
      return 0;
    case kQZCBSetPlate: {
      auto* r = reinterpret_cast<qzplaterec*>(rec);
      // The record holds a pointer to the plate; without one the main object is not called.
      if (r->plate != nullptr) obj.setplate(*r->plate);
      return 0;
    }
    case kQZCBDeleteBox:
    case kQZCBDeleteBoxUndoable:
      // Both opcodes share one handler, and the second argument tells it whether the deletion is
      // the undoable kind.
      obj.qzdeletebox(longrec->value, opcode == kQZCBDeleteBoxUndoable);
      return 0;
    case kQZCBInitPrint:
      // Set before the handler runs, so signature callbacks are answered even if initprint throws.
      printingHasBeenInited = true;
      obj.initprint(rec);
      return 0;
    case kQZCBEditSave:
      obj.qzeditsave(reinterpret_cast<qzeditsaverec*>(rec));
      return 0;
    case kQZCBStyleInUse:
      obj.qzstyleinuse(rec);
      return 0;
    case kQZCBDrawBox:
      obj.drawbox(longrec->value, longrec->value2);
      return 0;
    case kQZCBChangeItem: {
      auto* r = reinterpret_cast<qzshortflagrec*>(rec);
      // As with item deletion, the handler is asked only while the flag is still 0.
      if (r->flag == 0) r->flag = obj.changeitem(r->value) ? 1 : 0;
      return 0;
    }
    case kQZCBInitBitmapImport:
      obj.misc_initbitmapimport(rec);
      return 0;
    case kQZCBDeinitBitmapImport:
      obj.misc_deinitbitmapimport();
      return 0;
    case kQZCBNew:
      obj.misc_new();
      return 0;
    case kQZCBOpenCustomDocType:
      obj.misc_opencustomdoctype(rec);
      return 0;
    case kQZCBMissingFontUpdate:
      obj.missingfontupdate(rec);
      return 0;
    case kQZCBRegText:
      obj.regtext(rec);
      return 0;
    case kQZCBAbortPrint: {
      auto* r = reinterpret_cast<qzabortprintrec*>(rec);
      // Here the flag lies behind a pointer, which may be null. An abort already requested stays
      // requested without asking the main object.
      if (r->flag != nullptr && *r->flag == 0) *r->flag = obj.abortprint() ? 1 : 0;
      return 0;
    }
    case kQZCBPreCopyItem:
      obj.qzprecopyitem(rec);
      return 0;
    case kQZCBPreDeletePages:
      obj.predeletepages(rec);
      return 0;
    case kQZCBPreInsertPages:
      obj.preinsertpages(rec);
      return 0;
    case kQZCBPreMovePages:
      obj.premovepages(rec);
      return 0;
    case kQZCBPostMovePages:
      obj.postmovepages(rec);
      return 0;
    case kQZCBCheckFileType:
      return obj.checkfiletype(rec);
    case kQZCBLaunchPrint:
      obj.launchprint();
      return 0;
    case kQZCBContentCompare:
      obj.qzcontentcompare(rec);
      return 0;
    case kQZCBItemCompare:
      obj.qzitemcompare(rec);
      return 0;
    // These opcodes share one handler, which gets the whole record and can tell them apart by its
    // opcode field.
    case 108:
    case 109:
    case 110:
    case 112:
    case 113:
    case 114:
    case 115:
    case 124:
    case 131:
    case 160:
    case 169:
      obj.qzbasicboxdef(rec);
      return 0;
    case kQZCBBoxUpdate:
      obj.qzboxupdate(rec);
      return 0;
    case kQZCBBoxKey:
      obj.qzboxkey(rec);
      return 0;
    case kQZCBBoxStyle:
      obj.qzboxstyle(rec);
      return 0;
    case kQZCBBoxColor:
      obj.qzboxcolor(rec);
      return 0;
    case kQZCBBoxShade:
      obj.qzboxshade(rec);
      return 0;
    case kQZCBBoxPrintHeader:
      obj.qzboxprintheader(rec);
      return 0;
    case kQZCBBoxToolClick:
    case kQZCBBoxToolClick2:
      obj.qzboxtoolclick(rec);
      return 0;
    case kQZCBBoxDuplicate:
      obj.qzboxduplicate(rec);
      return 0;
    case kQZCBBoxFontInfo:
      obj.qzboxfontinfo(rec);
      return 0;
    case kQZCBBoxMinSize:
      obj.qzboxminsize(rec);
      return 0;
    case kQZCBStartEPS:
      obj.starteps(longrec->value);
      return 0;
    case kQZCBPSComments: {
      auto* r = reinterpret_cast<qzbyteflagrec*>(rec);
      obj.ps_comments(r->value, r->flag != 0);
      return 0;
    }
    case kQZCBPSProcSets:
      obj.ps_procsets();
      return 0;
    case kQZCBPSEndProcSet:
      obj.ps_endprocset();
      return 0;
    case kQZCBStartDoc:
      obj.startdoc();
      return 0;
    case kQZCBEndDoc:
      obj.enddoc();
      return 0;
    case kQZCBStartPage: {
      // The value packs the colour in the high half and the page in the low half. 0x00020005 means
      // colour 2, page 5, and with signatures the page becomes 6. The sum is cut back to 16 bits,
      // so 0x7FFF plus one wraps to -32768.
      colorID = SInt16(High16(longrec->value));
      SInt32 page = Low16(longrec->value);
      if (printingSignatures) page += 1;
      startPage = SInt16(UInt16(UInt32(page) & 0xFFFFu));
      obj.startpage(startPage, colorID);
      return 0;
    }
    case kQZCBEndPage:
      // Passes the stored page, with the signature step already included, so the start and end of
      // a page get the same numbers.
      obj.endpage(startPage, colorID);
      return 0;
    case kQZCBStartTIFF:
      obj.starttiff(longrec->value);
      return 0;
    case kQZCBEndTIFF:
      obj.endtiff(longrec->value);
      return 0;
    case kQZCBSubStartPage:
      // The page is taken without the signature step, and the colour is still the one from the
      // last start-page callback.
      subStartPage = SInt16(Low16(longrec->value));
      obj.substartpage(subStartPage, colorID);
      return 0;
    case kQZCBSubEndPage:
      obj.subendpage(subStartPage, colorID);
      return 0;
    case kQZCBAdditionalOPI:
      obj.additionalopi();
      return 0;
    case kQZCBDisplayUsage:
      // This opcode does two jobs: the usage handler sees the record first, then a tab can be
      // added to the dialog as in the cases below.
      obj.displayusage(rec);
      obj.addtab(kQZCBDisplayUsage, longrec->value);
      return 0;
    case kQZCBAddTab162:
    case kQZCBAddTab164:
    case kQZCBAddTab166:
    case kQZCBAddTab241:
    case kQZCBAddTab242:
    case kQZCBAddTab279:
    case kQZCBAddTab280:
      // The opcode is passed on so that the one handler can tell which callback is asking for
      // tabs.
      obj.addtab(opcode, longrec->value);
      return 0;
    case kQZCBFinishedReadingTIFFTags:
      obj.pagorafinishedreadingtifftags();
      return 0;
    case kQZCBOverridePreviewSharing:
      obj.overridepreviewsharing(rec);
      return 0;
    case kQZCBStartInitialization:
      obj.startinitialization();
      return 0;
    case kQZCBEndInitialization:
      obj.endinitialization();
      return 0;
    case kQZCBDrawPicture:
      obj.drawpicture(reinterpret_cast<qz_drawpicturerec*>(rec));
      return 0;
    case kQZCBRenderPicture:
      obj.renderpicture(rec);
      return 0;
    case kQZCBRenderPicture2PixMap:
      obj.renderpicture2pixmap(rec);
      return 0;
    case kQZCBGetPictureInfo:
      obj.getpictureinfo(rec);
      return 0;
    case kQZCBGetPictureThumbnail:
      obj.getpicturethumbnail(rec);
      return 0;
    case kQZCBGetPicturePreview:
      obj.getpictureprview(rec);
      return 0;
    case kQZCBPrintJobStart:
      obj.printjobcxstart(rec);
      return 0;
    case kQZCBPrintJobEnd:
      obj.printjobcxend();
      // Closes the span opened by the print initialisation callback; signature callbacks are
      // ignored again until the next one.
      printingHasBeenInited = false;
      return 0;
    case kQZCBPrintPageRangeCheck:
      obj.printpagerangecheck(rec);
      return 0;
    case kQZCBPicUsageMoreInfo:
      obj.qzpicusagemoreinfo(rec);
      return 0;
    case kQZCBMasterPageApplied:
      obj.masterpageapplied(rec);
      return 0;
    case kQZCBInterceptCursor:
      obj.interceptcursor(rec);
      return 0;
    case kQZCBAddHooks:
      return obj.qzaddqzhooks(reinterpret_cast<qzhooksrec*>(rec));
    case kQZCBShowingErrorMessage:
      obj.showingerrormessage(rec);
      return 0;
    case kQZCBItemAction:
      obj.qzitemaction(rec);
      return 0;
    case kQZCBUndo:
      obj.qzundo(rec);
      return 0;
    case kQZCBRedo:
      obj.qzredo(rec);
      return 0;
    case kQZCBCustomUndo:
      obj.qzcustomundo(rec);
      return 0;
    case kQZCBCustomRedo:
      obj.qzcustomredo(rec);
      return 0;
    case kQZCBClearUndo:
      obj.qzclearundo(rec);
      return 0;
    case kQZCBDownSaveSlug:
      obj.misc_downsaveslug(rec);
      return 0;
    case kQZCBPreApplyMasterPage:
      obj.preapplymasterpage(rec);
      return 0;
    case kQZCBPostApplyMasterPage:
      obj.postapplymasterpage(rec);
      return 0;
    case kQZCBPostPictureImport:
      obj.qzpostpictureimport(rec);
      return 0;
    case kQZCBPrePictureImport:
      obj.qzprepictureimport(rec);
      return 0;
    case kQZCBPrePicUsageUpdate:
      obj.qzprepicusageupdate(rec);
      return 0;
    case kQZCBPostPicUsageUpdate:
      obj.qzpostpicusageupdate(rec);
      return 0;
    case kQZCBSaveComplete:
      obj.misc_savecomplete(rec);
      return 0;
    case kQZCBImportPictColors:
      obj.qzimportpictcolors(rec);
      return 0;
    case kQZCBUpdatePictColors:
      obj.qzupdatepictcolors(rec);
      return 0;
    case kQZCBCommand: {
      auto* r = reinterpret_cast<qzhandlecommandrec*>(rec);
      obj.handlecommand(r);
      // The record overload goes first and can claim the command by setting handled. Only an
      // unclaimed command reaches the second overload, which gets just its low 16 bits: 0x10005
      // would arrive as 5.
      if (r->handled == 0) obj.handlecommand(UInt16(r->command));
      return 0;
    }
    case kQZCBAllowTransparency:
      obj.allowtransparency(rec);
      return 0;
    case kQZCBDocViewCreated:
      obj.docviewcreated(rec);
      return 0;
    case kQZCBDeinitPrintDialog:
      obj.DeinitPrintDialog(rec);
      return 0;
    case kQZCBPreContentDelete:
      obj.prepiccontentdelete(rec);
      return 0;
    case kQZCBChannelBoxContent:
      obj.channelBoxContentRec(rec);
      return 0;
    default:
      // Reached by codes up to the highest known one that have no case above; QZCBSwitch sends
      // higher codes to the same handler itself.
      obj.unhandle_cbcode(rec);
      return 0;
  }
}

}  // namespace

extern "C" SInt32 QZActivateCallback(QZActivateRec* rec) {
  // Activate catches most failures itself, but an exception from dropping the main object inside
  // its own handlers would still get out. It must not pass into the host's code.
  try {
    return Activate(rec);
  } catch (...) {
    return kQZFailure;
  }
}

extern "C" SInt32 qzmain(qzvoidrec* rec) {
  try {
    // Without a main object (before loading, after shut-down) no handler
    // can run: set-up fails, every other callback is answered 0.
    if (rec == nullptr || qzobj == nullptr) return (rec != nullptr && rec->opcode == kQZCBSetup) ? kQZFailure : 0;
    const SInt32 opcode = rec->opcode;
    // Jobs are counted only when the main object asks for it; otherwise the depth is not changed
    // and stays 0 if it was never counted. The limits in the two tests keep the counter from
    // overflowing.
    if (qzobj->SkipNestedJobCBs()) {
      if (opcode == kQZCBPrintJobNestIn && sNested < 0x7FFFFFFF) ++sNested;
      if (opcode == kQZCBPrintJobNestOut && sNested > -0x7FFFFFFF) --sNested;
    }
    // The depth is updated first, so a second nest-in is already measured at 2. Depth 1 is the
    // outer job and passes; at 2 or more the listed print opcodes are answered 0 without reaching
    // a handler, until a nest-out brings the depth back to 1.
    if (sNested > 1 && IsPrintOpcode(opcode)) return 0;
    return QZCBSwitch(rec);
  } catch (...) {
    return 0;
  }
}

SInt32 QZCBSwitch(qzvoidrec* rec) {
  // Checked again because this function can also be called without going through qzmain.
  if (rec == nullptr || qzobj == nullptr) return 0;
  SInt32 answer = 0;
  try {
    // The previous resource file returns when this block ends, also after an exception. At
    // shut-down the main object is deleted inside Dispatch, so while the module's file is still
    // current.
    CSaveResFile resFile(myqzresfnum);
    if (rec->opcode == kQZCBSetup) {
      // Setup catches its own exceptions and answers with the failure code; if they reached the
      // handler below, the host would hear 0, as after a successful callback.
      answer = Setup(reinterpret_cast<qzsetuprec*>(rec));
    } else if (rec->opcode > kQZCBHighestOpcode) {
      // Codes above the known range skip the switch; the handler's result is not used and the
      // answer stays 0.
      qzobj->unhandle_cbcode(rec);
    } else {
      answer = Dispatch(rec);
    }
  } catch (...) {
    // Nothing is shown; the host hears 0 and the fields the handler had not
    // written keep their values.
    answer = 0;
  }
  return answer;
}
