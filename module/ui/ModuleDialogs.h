// Registration of the module's preference, style and name dialogs, and of
// the host-bound modal boss that holds them, with the class registry, so
// that the host interface and the toolkit can make them from a class id.
#pragma once

void RegisterModuleDialogs();
