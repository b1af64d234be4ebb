/*
 * Checks the per-key tables of the 88-key keyboard, indexed from 0 (A0) to 87 (C8). Frequencies
 * are recomputed by formula and compared exactly, while names, key colours and staff lines are
 * checked against short lists and against each other. The tables are read as static data, so the
 * tests need no setup and no order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "core/Keyboard.h"

namespace {

// The table is pinned by its rule (five significant digits of the equal-tempered value) and the
// five entries that keep a different rounding; the code holds a literal table.
TEST(KeyboardTest, FrequenciesFollowTheRoundingRuleAndItsExceptions) {
  // Key 13 shows why these are listed: its computed value 58.27047 prints as 58.27, while the
  // table holds 58.271.
  const std::map<int, double> exceptions = {
      {6, 38.89}, {13, 58.271}, {23, 103.82}, {73, 1864.6}, {81, 2959.9}};
  ASSERT_EQ(Keyboard::key_freqs_.size(), 88u);
  for (int k = 0; k < 88; ++k) {
    char text[32];
    // Going through text gives the same double as a literal with those digits, so exact equality
    // works: key 39 is 261.6256, printed as 261.63.
    std::snprintf(text, sizeof text, "%.5g", 27.5 * std::pow(2.0, k / 12.0));
    const double expected = exceptions.count(k) ? exceptions.at(k) : std::stod(text);
    EXPECT_EQ(Keyboard::key_freqs_[k], expected) << "key " << k;
  }
  EXPECT_EQ(Keyboard::key_freqs_[0], 27.5);
  EXPECT_EQ(Keyboard::key_freqs_[3], 32.703);
  EXPECT_EQ(Keyboard::key_freqs_[39], 261.63);
  EXPECT_EQ(Keyboard::key_freqs_[48], 440.0);
  EXPECT_EQ(Keyboard::key_freqs_[87], 4186.0);
}

TEST(KeyboardTest, NamesWhiteKeysAndStaffLines) {
  ASSERT_EQ(Keyboard::key_names_.size(), 88u);
  const std::map<int, const char*> names = {{0, "A0"},  {1, "A#0"}, {2, "B0"},  {3, "C1"},
                                            {4, "C#1"}, {39, "C4"}, {86, "B7"}, {87, "C8"}};
  for (const auto& [key, name] : names)
    EXPECT_EQ(Keyboard::key_names_[key], name) << key;

  int white = 0;
  for (int k = 0; k < 88; ++k) {
    white += Keyboard::is_white_[k];
    EXPECT_EQ(Keyboard::is_white_[k], !Keyboard::key_names_[k].contains('#')) << k;
  }
  EXPECT_EQ(white, 52);
  EXPECT_FALSE(Keyboard::is_white_[1]);

  const int staff[] = {22, 26, 29, 32, 36, 43, 46, 50, 53, 56};
  int lines = 0;
  for (int k = 0; k < 88; ++k)
    lines += Keyboard::is_staff_line_[k];
  // Counted over the whole keyboard, so a line flagged outside the list above would show here.
  EXPECT_EQ(lines, 10);
  for (int i = 0; i < Keyboard::kStaffKeyCount_; ++i) {
    EXPECT_EQ(Keyboard::staff_key_idxs_[i], staff[i]);
    EXPECT_TRUE(Keyboard::is_staff_line_[staff[i]]);
  }
  EXPECT_FALSE(Keyboard::is_staff_line_[39]);
  EXPECT_EQ(Keyboard::key_names_[22], "G2");
  EXPECT_EQ(Keyboard::key_names_[56], "F5");
}

}  // namespace
