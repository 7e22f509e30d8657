// Colour codes between backquotes, and the text attribute they give.
#pragma once

#include <cstdint>
#include <string_view>

#include "toolkit/od_control.h"

namespace od {

// Fills the empty entries of od_colour_names with the twelve default words.
void fill_default_colour_names(od_control_t& od);

// Reads the words of one colour code (the text between the backquotes) into an attribute.
std::uint8_t colour_code_attribute(std::string_view code, const od_control_t& od);

}  // namespace od
