// The files of fetched voice messages: the name derived from chat and id alone, the owner-only
// folder, and the atomic replacement that never shows a reader half a file. Pure functions
// and plain file-system calls; any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace talsteg {

// The first 12 bytes of SHA-256(chat ‖ 0x00 ‖ id) as 24 lower-case hex digits, then ".ogg"
// when the media type contains "ogg" (lower case) and ".audio" otherwise. Only hex digits
// and the suffix, so no chat or id can name a path outside the folder.
std::string medienDateiname(std::string_view chat, std::string_view id, std::string_view mime);

// Creates the folder and every missing parent with mode 0700; an existing folder is fine, a
// symbolic link in the folder's own place is refused (never followed).
std::expected<void, std::string> legeOrdnerAn(const std::string& pfad);

// Writes the data to ordner/name with mode 0600, replacing any file of that name: the data go
// into a new temporary file in the same folder, which is flushed to disk and then renamed
// over the target. Concurrent writers each leave one whole file; on failure nothing is left.
// Neither the folder nor the file is followed through a symbolic link: a link under the
// target's name is replaced by the file.
std::expected<void, std::string> schreibeAtomar(const std::string& ordner, const std::string& name,
                                                std::string_view daten);

}  // namespace talsteg
