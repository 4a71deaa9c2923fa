// Keeping the composite in step with what the host changes behind the
// module's back: edits in the host's colour dialog, a change of the front
// document and a change of the image settings in the preferences.
//
// Colour edits are caught in two steps: a copy of the document's colour
// database is taken when the host's colour command starts, and compared
// with the database when the host reports that the colour dialog was saved;
// every colour whose RGB or CMYK values changed is handed to the
// controller, each once and in ascending order.
//
// The main object owns one CDocumentChanges and passes its menu-command
// hook, its edit-save callback, DocumentChanged and RebuildImage on to it,
// with its controller and preferences seen through the two small
// interfaces below.
#pragma once

#include <set>
#include <string>

#include "pixels/PixelMode.h"
#include "toolbox/MacTypes.h"

struct colordbrec;
struct qzlongrec;

// What colour edits and document changes need of the page-item controller.
class IDocumentChangeController {
public:
  virtual ~IDocumentChangeController() = default;
  // Rebuilds the layers that use the colour.
  virtual void ColorChanged(SInt16 colour) = 0;
  virtual void DocumentChanged() = 0;
  virtual bool HasImage() const = 0;
  virtual double GetDPI() const = 0;
  virtual PixelMode GetPixelMode() const = 0;
  virtual std::string GetProfileName() const = 0;
  virtual void StartProgressBar(const std::string& text, SInt32 tasks) = 0;
  virtual void DoPendingUpdates(bool respectDelay) = 0;
  // False when the rebuild failed or was cancelled.
  virtual bool Rebuild() = 0;
  virtual void EndProgressBar() = 0;
};

// The image settings of the preferences.
class IImageSettings {
public:
  virtual ~IImageSettings() = default;
  virtual SInt32 GetPreviewResolution() const = 0;
  virtual void SetPreviewResolution(SInt32 dpi) = 0;
  virtual PixelMode GetPixelMode() const = 0;
  virtual void SetPixelMode(PixelMode mode) = 0;
  virtual std::string GetProfileName() const = 0;
  virtual void SetProfileName(const std::string& name) = 0;
  virtual bool GetAutoUpdateState() const = 0;
};

class CDocumentChanges {
public:
  // The host command that opens its colour dialog.
  static constexpr UInt16 kColourCommand = 215;
  // The edit-save kind of the colour dialog.
  static constexpr SInt32 kColourDialogKind = 3;

  CDocumentChanges();
  // Disposes of a copy still held.
  ~CDocumentChanges();
  CDocumentChanges(const CDocumentChanges&) = delete;
  CDocumentChanges& operator=(const CDocumentChanges&) = delete;

  // The menu-command hook: command 215 with a current document takes a new
  // copy of its colour database (replacing one still held).
  void HandleCommand(UInt16 command);
  // The edit-save callback: with a controller, a current document, a copy
  // and the colour dialog's kind, compares the colours and reports the
  // changed ones; the copy is then disposed of.  Answers the ids reported.
  std::set<SInt16> EditSave(const qzlongrec* record, IDocumentChangeController* controller);
  // The front document changed: the controller follows, and its image is
  // rebuilt when its settings differ from the preferences.
  void DocumentChanged(IDocumentChangeController* controller, IImageSettings& settings,
                       const std::string& progressText);
  // Rebuilds the controller's image; false without a controller or when the
  // rebuild did not happen.
  bool RebuildImage(IDocumentChangeController* controller, const IImageSettings& settings,
                    const std::string& progressText);

  bool HasSnapshot() const { return mSnapshot != nullptr; }

private:
  void DisposeSnapshot();

  colordbrec** mSnapshot;
};
