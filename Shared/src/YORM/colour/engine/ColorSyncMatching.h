// The matching engine that colour management installs into the ColorSync
// stand-in at start-up: a colour world is two engine profiles, a match runs
// a transform handler made (once per pair of bitmap spaces) from them.
#pragma once

// Installs this engine into ColorSync's slot; RemoveEngineMatching takes it
// out again (worlds made before must be disposed of first).
void InstallEngineMatching();
void RemoveEngineMatching();
