// Registration of the module's preference, style and name dialogs with the
// class registry, so that their bosses can make them from a class id.
#pragma once

void RegisterModuleDialogs();
