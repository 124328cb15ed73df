// Fetching a media file over plain HTTP from the media server the service announced. Internal;
// any thread, each call with its own I/O context.
//
// A message names its media by a url, and anyone can send a message: the url is hostile. It
// only ever selects a path on the announced server. Any other scheme, host or port, userinfo,
// a fragment, and any byte that could end the request line (controls, spaces, percent-encoded
// controls) refuse the url before a socket opens; the request is built from the library's own
// fields, and no error repeats what the server said.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rahmen.h"

namespace wa::intern {

// The request target of a media url: "/..." when the url is http://<adresse>/... with only
// characters a url may carry; an error that names neither the url nor the reason's bytes.
// `adresse` is the announced "host:port".
Result<std::string> medienPfad(std::string_view url, std::string_view adresse);

// GETs pfad from adresse ("host:port"); the whole body of a 200 reply. A body longer than
// `hoechstens` bytes stops the download as soon as it is seen (errMediaTooLarge), so memory
// stays within the limit; "context deadline exceeded" when the deadline passes.
Result<std::string> ladeHerunter(std::string_view adresse, const std::string& pfad,
                                 std::uint64_t hoechstens, Frist frist);

}  // namespace wa::intern
