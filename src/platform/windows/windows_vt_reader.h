// Reads the stream a VT terminal takes and hands on what it asks for: characters decoded from
// UTF-8, control bytes, ESC with its final byte, and control sequences (ESC [) with their
// numbers. A sequence cut off at the end of one feed goes on with the next. A terminal's private
// modes (ESC [ ? ...) are dropped: none changes what a console shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace od {

class VtReader {
 public:
  class Screen {
   public:
    virtual ~Screen() = default;
    virtual void print(wchar_t ch) = 0;
    virtual void control(std::uint8_t byte) = 0;
    virtual void escape(std::uint8_t final_byte) = 0;
    // `values`: the numbers given, none when there were none; one left out reads as 0.
    virtual void sequence(std::uint8_t final_byte, const std::vector<int>& values) = 0;
  };

  void feed(std::string_view bytes, Screen& screen);

 private:
  void text(std::uint8_t b, Screen& screen);
  void in_sequence(std::uint8_t b, Screen& screen);

  enum class Mode { Text, Escape, Sequence } mode_ = Mode::Text;
  bool intermediate_ = false;  // ESC and a byte such as '(' before the final one
  std::string params_;
  bool private_ = false;
  std::uint32_t code_ = 0;  // a UTF-8 character with need_ bytes still to come
  int need_ = 0;
};

}  // namespace od
