// X colour names as terminals report them (OSC 10 and OSC 12 answers), read
// as far as the front end needs them.
#pragma once

#include <optional>
#include <string_view>

namespace terminal {

// A colour's components as fractions of their largest value, 0 to 1.
struct ColourComponents {
  double red = 0;
  double green = 0;
  double blue = 0;
};

// The components of "rgb:r/g/b" (1 to 4 hexadecimal digits each) or "#rgb"
// (1 to 4 digits per component, the same for all three); nothing for any
// other name.
std::optional<ColourComponents> parse_colour_name(std::string_view name);

// Whether a colour the terminal reported is light enough to show on black:
// luma 0.3 or more by the Rec. 709 weights. One that cannot be read is taken
// as dark.
bool is_light_colour(std::string_view name);

}  // namespace terminal
