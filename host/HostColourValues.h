// Lends colour management the host's colours: ids by name, RGB and CMYK
// of a colour of the current document.
#pragma once

void InstallHostColourValues();
