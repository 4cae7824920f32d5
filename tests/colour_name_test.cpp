#include "terminal/colour_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace terminal {
namespace {

// A name as a terminal may report it, and what it reads as.
struct ColourCase {
  const char* name;
  std::string text;
  std::optional<ColourComponents> components;  // none: not a colour name
  bool light;
};

void PrintTo(const ColourCase& c, std::ostream* out) { *out << c.name; }

class ColourNameTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourNameTest, ReadsAsItsComponents) {
  const ColourCase& c = GetParam();
  const std::optional<ColourComponents> read = parse_colour_name(c.text);
  ASSERT_EQ(read.has_value(), c.components.has_value()) << c.text;
  if (read) {
    EXPECT_NEAR(read->red, c.components->red, 1e-4) << c.text;
    EXPECT_NEAR(read->green, c.components->green, 1e-4) << c.text;
    EXPECT_NEAR(read->blue, c.components->blue, 1e-4) << c.text;
  }
  EXPECT_EQ(is_light_colour(c.text), c.light) << c.text;
}

constexpr double kHalf = 128.0 / 255;

INSTANTIATE_TEST_SUITE_P(
    Names, ColourNameTest,
    ::testing::Values(
        // Four digits a component, as xterm and most terminals answer.
        ColourCase{"rgb_four_digits_white", "rgb:ffff/ffff/ffff", ColourComponents{1, 1, 1}, true},
        ColourCase{"rgb_four_digits_black", "rgb:0000/0000/0000", ColourComponents{0, 0, 0}, false},
        // The digits count scales the component: 8 of 15, 80 of 255.
        ColourCase{"rgb_mixed_widths", "rgb:8/80/8000",
                   ColourComponents{8.0 / 15, kHalf, 32768.0 / 65535}, true},
        ColourCase{"rgb_capital_digits", "rgb:FF/FF/FF", ColourComponents{1, 1, 1}, true},
        // Pure blue is dark by its luma (0.07); the PC's dark grey is light.
        ColourCase{"rgb_blue_is_dark", "rgb:00/00/ff", ColourComponents{0, 0, 1}, false},
        ColourCase{"rgb_dark_grey_is_light", "rgb:55/55/55",
                   ColourComponents{85.0 / 255, 85.0 / 255, 85.0 / 255}, true},
        ColourCase{"hash_one_digit", "#fff", ColourComponents{1, 1, 1}, true},
        ColourCase{"hash_two_digits", "#e0e0e0",
                   ColourComponents{224.0 / 255, 224.0 / 255, 224.0 / 255}, true},
        ColourCase{"hash_four_digits", "#000000000000", ColourComponents{0, 0, 0}, false},
        // What is not a name reads as nothing, and so as dark.
        ColourCase{"empty", "", std::nullopt, false},
        ColourCase{"named_colour", "white", std::nullopt, false},
        ColourCase{"rgb_two_components", "rgb:ff/ff", std::nullopt, false},
        ColourCase{"rgb_four_components", "rgb:ff/ff/ff/ff", std::nullopt, false},
        ColourCase{"rgb_empty_component", "rgb:ff//ff", std::nullopt, false},
        ColourCase{"rgb_five_digits", "rgb:fffff/ffff/ffff", std::nullopt, false},
        ColourCase{"rgb_not_hex", "rgb:fg/ff/ff", std::nullopt, false},
        ColourCase{"hash_uneven", "#ffff", std::nullopt, false},
        ColourCase{"hash_alone", "#", std::nullopt, false},
        ColourCase{"hash_five_digits", "#fffffffffffffff", std::nullopt, false}),
    [](const ::testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace terminal
