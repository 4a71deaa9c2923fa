// The filter of the module's host alerts.
#pragma once

#include "ui/CDialogFilterObj.h"

class ZelvoFilterObj : public CDialogFilterObj {
public:
  ZelvoFilterObj();
  ~ZelvoFilterObj() override;
};
