// Request-target helpers of the HTTP server: cleaning a path, percent-decoding, the query
// string and the escaped form of a path for a Location header. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talsteg {

// The shortest equivalent of a slash-separated path: repeated slashes become one, "." elements
// go, ".." removes the element before it (never above the root); the root stays "/".
std::string saeuberePfad(std::string_view pfad);

// The path a request is routed by: rooted and cleaned, with a trailing slash kept when the
// request had one. A request whose path differs from this gets a redirect to it.
std::string kanonischerPfad(std::string_view pfad);

// Percent-decoding; with `plusIstLeer` a "+" is a blank (query strings). None when an escape
// is malformed.
std::optional<std::string> entschluessele(std::string_view text, bool plusIstLeer);

// The pairs of a query string in order, decoded; malformed pairs and pairs holding ";" are
// skipped, repeated names kept.
std::vector<std::pair<std::string, std::string>> leseQuery(std::string_view query);

// The path with every byte outside the unreserved set and "/" percent-escaped.
std::string maskierePfad(std::string_view pfad);

}  // namespace talsteg
