// One drop-file format, chosen at build time, as any bytes.
#include <string>

#include "caller_checks.h"
#include "fuzz_support.h"
#include "toolkit/dropfile/dropfile.h"

#ifndef DROPFILE_FORMAT
#error "DROPFILE_FORMAT names the format, DROPFILE_NAME its file name"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  od::dropfile::Parsed parsed =
      od::dropfile::parse(od::dropfile::Format::DROPFILE_FORMAT, bytes, DROPFILE_NAME);
  // A file is taken or refused, never both; what is taken fits the door's fields.
  FUZZ_CHECK(parsed.caller.has_value() == parsed.error.empty());
  if (!parsed.caller) return 0;
  fuzz::check_caller_texts(*parsed.caller);
  FUZZ_CHECK(parsed.caller->time_limit >= std::chrono::minutes(0) &&
             parsed.caller->time_limit <= std::chrono::hours(24));
  return 0;
}
