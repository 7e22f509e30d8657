// Colour codes between backquotes, and the text attribute they give.
#pragma once

#include <cstdint>
#include <string_view>

namespace od {

// Reads the words of one colour code (the text between the backquotes) into an attribute:
// the first colour is the text, a second the background; BRIGHT and FLASHING add to it.
std::uint8_t colour_code_attribute(std::string_view code);
// One of the twelve colour words, in any letter case.
bool is_colour_word(std::string_view word);

}  // namespace od
