// The archive's own additions beside the fixed tables: the counts of chats and messages kept
// by triggers, an index on chats(letzte), and the trigram search index over the message
// texts with its build state. Run on the writing connection while it is held alone.
//
// The search index covers exactly the messages whose rowid is at most `bis` of the one row
// of suchindex_stand: each is in the trigram index or, new or with a new text, listed in
// suchindex_neu until the next batch indexes it. The triggers keep that true, the
// background build raises `bis` batch by batch, and `bis` = suchindexFertig marks a
// complete index. Rowids of nachrichten may be
// renumbered by VACUUM (the table has no INTEGER PRIMARY KEY), and VACUUM raises the schema
// version; the index is only trusted while the schema version it was built under holds.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>

#include <sqlite3.h>

#include "talsteg/archiv/fehler.h"

namespace archiv {

inline constexpr std::int64_t suchindexFertig = std::numeric_limits<std::int64_t>::max();

// Creates what is missing, fills the counts from COUNT(*) when they are absent, and empties
// the search index (to be built again) when it is new, lacks its state, or was built under
// another schema version; true when it did so. One transaction.
std::expected<bool, Fehler> richteZusaetzeEin(sqlite3* db);

// Empties the search index and starts its build again (a damaged index).
std::expected<void, Fehler> setzeSuchindexZurueck(sqlite3* db);

// Adds the next at most `anzahl` messages to a search index under construction, or indexes
// at most `anzahl` pending ones, in one transaction. Gives true once the index is complete
// and nothing is pending.
std::expected<bool, Fehler> baueSuchindexWeiter(sqlite3* db, std::int64_t anzahl);

}  // namespace archiv
