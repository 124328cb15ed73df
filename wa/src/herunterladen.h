// Fetching a media file over plain HTTP (the service's media endpoint on loopback). Internal;
// any thread, each call with its own I/O context.
#pragma once

#include <string>

#include "rahmen.h"

namespace wa::intern {

// Largest media file accepted; a bigger body is an error, not a silent cut.
inline constexpr std::uint64_t maxMedium = 512ull << 20;

// GETs the url; the whole body of a 200 reply, or an error ("context deadline exceeded" when
// the deadline passes).
Result<std::string> ladeHerunter(const std::string& url, Frist frist);

}  // namespace wa::intern
