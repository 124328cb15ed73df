// What the archive reads from a message content: its text (`textVon`) and its kind, media
// type, duration and, for audio, the media bytes that a later download needs (`medienVon`).
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "wa/proto/nachricht.pb.h"

namespace talsteg {

// The text of a content by the first rule that applies; '' for an absent content.
std::string textVon(const wa::proto::Message* inhalt);

struct Medium {
  std::string art;  // kind word; '' for text and unknown kinds
  std::string mime;
  std::int64_t sekunden = 0;
  // The audio part in the library's protocol-buffer encoding; none for every other kind.
  std::optional<std::string> bytes;

  bool operator==(const Medium&) const = default;
};

// Kind, media type, duration and media bytes of the first media part present.
Medium medienVon(const wa::proto::Message* inhalt);

}  // namespace talsteg
