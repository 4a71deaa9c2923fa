// Demonstration of the ground floor: the Toolbox stand-in and the Foundation
// at work.  Later the host stand-in's main job takes its place.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::printf("Kelvane ground floor demo\n");
  return 0;
}
