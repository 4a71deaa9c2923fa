// What colour management lends the colour values of the pixel model: the
// colour books, the shared CMYK-to-RGB colour world and the Lab formula.
#pragma once

void InstallColourValueServices();
