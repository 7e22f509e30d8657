// One drop-file format, chosen at build time, as any bytes.
#include <string>

#include "control_checks.h"
#include "fuzz_support.h"
#include "toolkit/dropfile.h"

#ifndef DROPFILE_FORMAT
#error "DROPFILE_FORMAT names the format, DROPFILE_NAME its file name"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  od::od_control_t od;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Whether the file is taken or refused, the record must stay sound.
  (void)od::dropfile::parse(od::dropfile::Format::DROPFILE_FORMAT, bytes, DROPFILE_NAME, od);
  fuzz::check_control_texts(od);
  return 0;
}
