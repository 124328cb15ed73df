// Turns a database path into the "file:" URI that the bridge's SQLite databases are opened
// with (the archive and the session store). Pure function; any thread may call it.
#pragma once

#include <string>
#include <string_view>

namespace archiv {

// Each "/"-separated segment of the path is percent-encoded byte by byte: ASCII letters,
// digits and - . _ ~ $ & + : = @ stay, every other byte becomes %XX (upper-case hex).
// The slashes stay; "file:" goes in front; a non-empty parameter text follows after "?"
// unchanged.
std::string sqliteAdresseFuer(std::string_view pfad, std::string_view parameter);

}  // namespace archiv
