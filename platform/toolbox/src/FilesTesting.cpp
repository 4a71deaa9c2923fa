#include "toolbox/testing_files.h"

namespace tbtest {
void ResetFileKnobs() {}
}  // namespace tbtest
