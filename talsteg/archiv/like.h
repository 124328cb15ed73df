// The LIKE pattern that finds a search text anywhere in a column, for statements that use
// ESCAPE '\'. Pure function; any thread may call it.
#pragma once

#include <string>
#include <string_view>

namespace archiv {

// A backslash before every "\", "%" and "_" (one pass, left to right), then "%" around it:
// 50%_a gives %50\%\_a%.
std::string like(std::string_view suchtext);

}  // namespace archiv
