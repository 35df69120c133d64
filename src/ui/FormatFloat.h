#pragma once

#include "base/ValueTypes.h"

#include <string>
#include <string_view>

namespace harvolen {

// Formats an amount with a number format of the list notation: up to three
// sections "positive;negative;zero" separated by ";"; in a section "0" is a
// digit that is always shown, "#" a digit shown when significant, "." the
// decimal point, a "," anywhere among the digits groups the integer digits by
// three (with a blank), and every other character, or text in quotes, is
// literal. The section for the value's sign is used; when it is empty or
// missing, the first non-empty section is used, with a minus sign for a
// negative amount. An explicit negative section gets the amount without sign.
std::string FormatFloat(std::string_view format, Currency value);

}  // namespace harvolen
