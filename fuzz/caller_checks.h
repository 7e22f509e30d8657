// What any reader must hand over: every text within its field and ending at no zero byte.
#pragma once

#include <string_view>

#include "fuzz_support.h"
#include "toolkit/caller.h"

namespace fuzz {

inline bool fits(std::string_view text, std::size_t size) {
  return text.size() <= size && text.find('\0') == std::string_view::npos;
}

inline void check_caller_texts(const od::Caller& caller) {
  FUZZ_CHECK(fits(caller.name, od::Caller::kNameSize));
  FUZZ_CHECK(fits(caller.handle, od::Caller::kHandleSize));
  FUZZ_CHECK(fits(caller.location, od::Caller::kLocationSize));
  FUZZ_CHECK(fits(caller.sysop_name, od::Caller::kSysopNameSize));
  FUZZ_CHECK(fits(caller.system_name, od::Caller::kSystemNameSize));
}

}  // namespace fuzz
