// The lookup tables of the adjustment layers: the cases worked by hand from
// their definition, and whole tables against a numpy reference of the same
// formulas (adjustment_reference.py).
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "LayerTestSupport.h"
#include "engine/AdjustmentTables.h"
#include "engine/CAdjustmentLayer.h"

using enginetest::RecordingEngine;

namespace {

using Table = std::vector<int>;

// Copies the 256 entries into a vector so that whole tables can be compared at once; the pointer
// must have that many behind it.
Table Of(const unsigned char* t) { return Table(t, t + 256); }

// Runs the reference over the cases; answers its tables by name.
std::map<std::string, Table> Reference(const std::vector<std::string>& cases) {
  std::string command = testsupport::SystemPython() + " " KELVANE_ENGINE_TEST_DIR "/adjustment_reference.py";
  // One script run serves the whole list. The cases go into the command line unquoted, so they
  // must not contain spaces or characters special to the shell.
  for (const std::string& c : cases) command += " " + c;
  int status = 0;
  const std::string out = testsupport::RunCapture(command + " 2>&1", &status);
  // An ASSERT cannot be used in a function that returns a value, so a failed run is recorded and
  // execution goes on; the caller checks for an empty result.
  EXPECT_EQ(0, status) << out;
  std::map<std::string, Table> tables;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // A line is a name without spaces followed by its numbers. Reading stops at the first field
    // that is not an integer.
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    Table t;
    for (int v; fields >> v;) t.push_back(v);
    tables[name] = t;
  }
  return tables;
}

bool HaveNumpy() {
  // Without an interpreter path the command would begin with its option, so that case is answered
  // before anything runs.
  if (testsupport::SystemPython().empty()) return false;
  int status = 0;
  testsupport::RunCapture(testsupport::SystemPython() + " -c 'import numpy' 2>/dev/null", &status);
  return status == 0;
}

TEST(AdjustmentTables, PosterizeBandsAsWorkedByHand) {
  unsigned char t[256];
  adjtables::BuildPosterize(4, t);
  for (int i = 0; i < 256; ++i) {
    // Four levels give outputs 255 / 3 = 85 apart. The bands are not equally wide: 191 already
    // belongs to the top one, so the widths are 64, 64, 63 and 65.
    const int expected = i < 64 ? 0 : i < 128 ? 85 : i < 191 ? 170 : 255;
    ASSERT_EQ(expected, t[i]) << i;
  }
  adjtables::BuildPosterize(2, t);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(i < 128 ? 0 : 255, t[i]) << i;
  adjtables::BuildPosterize(255, t);
  // With 255 levels one of the 256 outputs has to be left out, and the upper half is shifted up by
  // one: 128 gives 129 and 254 gives 255. Index 255 is excluded because 256 does not fit in a
  // byte.
  for (int i = 128; i < 255; ++i) ASSERT_EQ(i + 1, t[i]) << i;
  // Levels below 2 are taken as 2 (no division by zero).
  unsigned char low[256];
  adjtables::BuildPosterize(1, low);
  adjtables::BuildPosterize(2, t);
  EXPECT_EQ(Of(t), Of(low));
}

TEST(AdjustmentTables, ContrastAndBrightnessAsWorkedByHand) {
  unsigned char P[256] = {}, T[256], Q[256];
  adjtables::BuildBrightnessContrast(0, 100, P, T, Q);
  // Full contrast turns the table into a hard step between 127 and 128.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(i <= 127 ? 0 : 255, T[i]) << i;
  adjtables::BuildBrightnessContrast(0, -100, P, T, Q);
  // Lowest contrast flattens the table to 127, except for entry 0, which rounds to 128. At -50
  // about half the range remains, from 64 to 190.
  EXPECT_EQ(128, T[0]);
  for (int i = 1; i < 256; ++i) ASSERT_EQ(127, T[i]) << i;
  adjtables::BuildBrightnessContrast(0, -50, P, T, Q);
  EXPECT_EQ(64, T[0]);
  EXPECT_EQ(190, T[255]);
  adjtables::BuildBrightnessContrast(0, 0, P, T, Q);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(i, T[i]);
  adjtables::BuildBrightnessContrast(100, 0, P, T, Q);
  // Brightness is added and held at 255: 154 gives 254, and from 155 on the result is 255.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(i >= 155 ? 255 : i + 100, Q[i]) << i;
}

TEST(AdjustmentTables, NeutralColourBalanceAsWorkedByHand) {
  ColourBalance neutral;
  neutral.preserveLuminosity = 0;
  unsigned char r[256], g[256], b[256];
  adjtables::BuildColourBalance(neutral, r, g, b);
  for (const unsigned char* t : {r, g, b}) {
    for (int i = 0; i < 256; ++i) {
      // Neutral settings do not give an identity table. Inputs 129 to 254 come out one lower, so
      // 128 and 129 both give 128, and 254 is not produced. Replacing this with a plain copy would
      // change results.
      const int expected = i <= 128 ? i : i < 255 ? i - 1 : 255;
      ASSERT_EQ(expected, t[i]) << i;
    }
  }
}

TEST(AdjustmentTables, MixerAndSelectiveColourAsDescribed) {
  // Monochrome: every output takes channel 0's working values.
  mixingValues mono(4);
  mono.monochrome = 1;
  mono.records[0].coefficients[0] = 40;
  mono.records[0].coefficients[1] = 60;
  mono.records[0].constant = -10;
  channelmix working[4];
  SInt32 constants[4];
  adjtables::BuildChannelMixer(mono, working, constants);
  for (int c = 1; c < 4; ++c) {
    // The coefficients and constant are set in record 0 alone, so equality here means they were
    // copied to the other outputs.
    EXPECT_TRUE(working[c] == working[0]);
    EXPECT_EQ(constants[0], constants[c]);
  }
  // Weights are fixed-point numbers with 1024 for 100 percent.
  EXPECT_EQ(1024, adjtables::MixWeight(100));
  // A grey engine's layer builds no plate tables.
  RecordingEngine grey(kImageModeGrayScale, 1, 8, 8);
  CSelectiveColourAdjustmentLayer layer(&grey);
  selectiveColour s;
  s.plates[1][0] = 50;
  layer.SetSelectiveColors(s);
  // The settings hold a nonzero plate value, so the zeros come from the engine's mode and not from
  // neutral settings.
  for (int n = 0; n < 40; ++n)
    for (int i = 0; i < 256; ++i) ASSERT_EQ(0, layer.PlateTable(n)[i]);
  // Any other pixel mode in the settings is refused after record 0.
  mixingValues lab(10);
  EXPECT_THROW(adjtables::BuildChannelMixer(lab, working, constants), CLoggingException);
}

TEST(AdjustmentTables, WholeTablesEqualTheNumpyReference) {
  KELVANE_REQUIRE_TOOL(HaveNumpy(), "python3 with numpy");
  // Each string is both an argument for the script and the start of a key in the result. The loops
  // below rebuild the same strings from numbers, so a case must be changed in both places; a
  // missing key makes ref.at throw.
  const std::vector<std::string> cases = {
      "post:2",   "post:3",    "post:4",         "post:7",           "post:255",          "bc:0,100",
      "bc:0,-100", "bc:0,-50", "bc:100,0",       "bc:-30,37",        "bc:12,1",           "bc:-100,-1",
      "cb:0,0,0,0,0,0,0,0,0,0", "cb:0,0,0,0,0,0,0,0,0,1", "cb:-20,10,5,30,-40,0,15,-5,20,0",
      "cb:-20,10,5,30,-40,0,15,-5,20,1", "cb:100,-100,50,100,-100,0,-100,100,0,0",
      "lvl:0,255,0,255,100", "lvl:10,200,5,250,150", "lvl:100,101,255,0,10", "lvl:253,255,40,41,999",
      "plate:0,50,20", "plate:0,-100,100", "plate:0,100,-100", "plate:0,0,0", "plate:1,50,20",
      "plate:1,-30,40", "plate:1,100,100", "plate:1,-100,0", "black:0", "black:37", "black:-100",
      "mix:0,1,-1,50,-50,100,-100,200,-200,37"};
  const auto ref = Reference(cases);
  ASSERT_FALSE(ref.empty());
  unsigned char t[256];
  for (int n : {2, 3, 4, 7, 255}) {
    adjtables::BuildPosterize(n, t);
    EXPECT_EQ(ref.at("post:" + std::to_string(n)), Of(t)) << n;
  }
  const int bc[][2] = {{0, 100}, {0, -100}, {0, -50}, {100, 0}, {-30, 37}, {12, 1}, {-100, -1}};
  for (const auto& c : bc) {
    const std::string name = "bc:" + std::to_string(c[0]) + "," + std::to_string(c[1]);
    unsigned char P[256] = {}, T[256], Q[256];
    adjtables::BuildBrightnessContrast(c[0], c[1], P, T, Q);
    // Table P is compared for positive contrast alone; T and Q are compared in each case.
    if (c[1] > 0) {
      EXPECT_EQ(ref.at(name + "/P"), Of(P)) << name;
    }
    EXPECT_EQ(ref.at(name + "/T"), Of(T)) << name;
    EXPECT_EQ(ref.at(name + "/Q"), Of(Q)) << name;
  }
  const int cb[][10] = {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0},           {0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
                        {-20, 10, 5, 30, -40, 0, 15, -5, 20, 0},   {-20, 10, 5, 30, -40, 0, 15, -5, 20, 1},
                        {100, -100, 50, 100, -100, 0, -100, 100, 0, 0}};
  for (const auto& c : cb) {
    std::string name = "cb:";
    for (int i = 0; i < 10; ++i) name += (i ? "," : "") + std::to_string(c[i]);
    ColourBalance balance;
    for (int x = 0; x < 3; ++x) {
      // A row holds three shadow values, three midtones, three highlights and finally the
      // luminosity flag, in the order of the case string.
      balance.shadows[x] = SInt16(c[x]);
      balance.midtones[x] = SInt16(c[3 + x]);
      balance.highlights[x] = SInt16(c[6 + x]);
    }
    balance.preserveLuminosity = static_cast<unsigned char>(c[9]);
    unsigned char r[256], g[256], b[256];
    adjtables::BuildColourBalance(balance, r, g, b);
    EXPECT_EQ(ref.at(name + "/r"), Of(r)) << name;
    EXPECT_EQ(ref.at(name + "/g"), Of(g)) << name;
    EXPECT_EQ(ref.at(name + "/b"), Of(b)) << name;
  }
  // These go straight into the table builder without passing SetLevels. They include a floor and
  // ceiling one apart and an output range that runs backwards from 255 to 0.
  const int lv[][5] = {{0, 255, 0, 255, 100}, {10, 200, 5, 250, 150}, {100, 101, 255, 0, 10}, {253, 255, 40, 41, 999}};
  for (const auto& c : lv) {
    std::string name = "lvl:";
    for (int i = 0; i < 5; ++i) name += (i ? "," : "") + std::to_string(c[i]);
    levelRecordArray levels;
    // The same values fill the whole array, so whichever record is looked at must match; one input
    // table is taken from record 26 and one output table from record 0.
    for (levelRecord& r : levels.records) r = levelRecord{SInt16(c[0]), SInt16(c[1]), SInt16(c[2]), SInt16(c[3]), SInt16(c[4])};
    unsigned char in[29][256], out[29][256];
    levels.BuildLookUpTables(in, out);
    EXPECT_EQ(ref.at(name + "/in"), Of(in[26])) << name;
    EXPECT_EQ(ref.at(name + "/out"), Of(out[0])) << name;
  }
  const int plates[][3] = {{0, 50, 20}, {0, -100, 100}, {0, 100, -100}, {0, 0, 0},
                           {1, 50, 20}, {1, -30, 40},   {1, 100, 100},  {1, -100, 0}};
  for (const auto& c : plates) {
    const std::string name =
        "plate:" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
    adjtables::BuildPlateTable(t, SInt16(c[0]), c[1], c[2]);
    EXPECT_EQ(ref.at(name), Of(t)) << name;
  }
  for (int k : {0, 37, -100}) {
    adjtables::BuildBlackLookUp(k, t);
    EXPECT_EQ(ref.at("black:" + std::to_string(k)), Of(t)) << k;
  }
  // The single weights are collected into one list because the reference prints them on one line.
  // Their order must follow the case string.
  Table weights;
  for (int x : {0, 1, -1, 50, -50, 100, -100, 200, -200, 37}) weights.push_back(adjtables::MixWeight(x));
  EXPECT_EQ(ref.at("mix:0,1,-1,50,-50,100,-100,200,-200,37"), weights);
}

}  // namespace
