// The drop-shadow view: the record operations go to the host's optional
// drop-shadow module (slots 2 to 5 of its function table), which reports a
// failure by throwing a 16-bit value.

#include "host/qzObj.h"
#include "hostapi/QZGroups.h"
#include "module/pageitems/IDropShadowPageItem.h"
#include "module/pageitems/IGenericPageItem.h"

namespace {

template <class Proc, class... A>
SInt16 CallModule(SInt32 slot, A... args) {
  const Proc service = reinterpret_cast<Proc>(QZGetSlot(gDropShadowFunc1Hndl, slot));
  if (service == nullptr) return CZVGDropShadowPageItem::kNoDropShadowModule;
  try {
    service(args...);
  } catch (SInt16 error) {
    return error;
  }
  return 0;
}

typedef void (*RecordService)(SInt32 box, DropShadowAttribRec* rec);
typedef void (*ConstRecordService)(SInt32 box, const DropShadowAttribRec* rec);
typedef void (*BoxService)(SInt32 box);

}  // namespace

CZVGDropShadowPageItem::~CZVGDropShadowPageItem() = default;

SInt16 CZVGDropShadowPageItem::GetAttributes(DropShadowAttribRec& rec) const {
  return CallModule<RecordService>(2, mPageItem->GetID(), &rec);
}

SInt16 CZVGDropShadowPageItem::SetAttributes(DropShadowAttribRec& rec) {
  return CallModule<RecordService>(3, mPageItem->GetID(), &rec);
}

SInt16 CZVGDropShadowPageItem::NewDropShadow(const DropShadowAttribRec& rec) {
  return CallModule<ConstRecordService>(4, mPageItem->GetID(), &rec);
}

SInt16 CZVGDropShadowPageItem::RemoveDropShadow() { return CallModule<BoxService>(5, mPageItem->GetID()); }
