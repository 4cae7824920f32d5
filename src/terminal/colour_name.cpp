#include "terminal/colour_name.h"

namespace terminal {

namespace {

// One hexadecimal component as a fraction of its largest value; negative
// when it is not one.
double colour_component(std::string_view digits) {
  if (digits.empty() || digits.size() > 4) return -1;
  double value = 0;
  for (char c : digits) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value / ((1 << (4 * digits.size())) - 1);
}

}  // namespace

std::optional<ColourComponents> parse_colour_name(std::string_view name) {
  std::string_view parts[3];
  if (name.substr(0, 4) == "rgb:") {
    name.remove_prefix(4);
    for (int i = 0; i < 3; ++i) {
      const std::size_t slash = name.find('/');
      // Two slashes part the three components, and no third follows.
      if ((i < 2) == (slash == std::string_view::npos)) return std::nullopt;
      parts[i] = name.substr(0, slash);
      name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
    }
  } else if (!name.empty() && name[0] == '#' && (name.size() - 1) % 3 == 0) {
    const std::size_t width = (name.size() - 1) / 3;
    for (int i = 0; i < 3; ++i) parts[i] = name.substr(1 + width * static_cast<std::size_t>(i), width);
  } else {
    return std::nullopt;
  }
  const ColourComponents colour{colour_component(parts[0]), colour_component(parts[1]),
                                colour_component(parts[2])};
  if (colour.red < 0 || colour.green < 0 || colour.blue < 0) return std::nullopt;
  return colour;
}

bool is_light_colour(std::string_view name) {
  const std::optional<ColourComponents> colour = parse_colour_name(name);
  if (!colour) return false;
  // Below 0.3 a thin underline is hard to see on black (pure blue is 0.07,
  // the PC's dark grey 0.33).
  return 0.2126 * colour->red + 0.7152 * colour->green + 0.0722 * colour->blue >= 0.3;
}

}  // namespace terminal
