// Helpers of the settings window that the tests reach directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace settings {

// A time in milliseconds as the time fields show it: seconds in the shortest
// %g form (3000 → "3", 1500 → "1.5", 350 → "0.35").
std::string msToField(std::int64_t ms);

// A time field's text as milliseconds: the text without surrounding white
// space, read as a decimal number of seconds and rounded to the nearest
// millisecond. nullopt (the key stays unchanged) when it does not parse, is
// not finite, is not above 0, rounds to 0 ms or does not fit 64 bits.
std::optional<std::int64_t> fieldToMs(std::string_view text);

}  // namespace settings
