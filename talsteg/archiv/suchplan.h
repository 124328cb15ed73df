// The message search on one connection: the same list as the plain statement
//   ... WHERE n.text LIKE like(q) ESCAPE '\' AND (chat = '' OR n.chat = chat)
//   ORDER BY n.zeit DESC LIMIT limit
// (equal times newest rowid first, as the time index gives them), found the cheapest way
// the query allows. Each plan checks every row with that same LIKE, so the trigram index is
// only a prefilter: it folds more letters than LIKE does, and its candidates are a superset.
// The statements belong to one connection; whoever holds the connection runs the search.
// A walk over the rows of all chats (a text the index cannot serve, or an index not yet
// usable) holds a core for as long as it reads: such walks run one at a time across the
// connections that share a `ganzerGang` mutex, so the server and the other reads keep the
// other core.
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "talsteg/archiv/anweisung.h"
#include "talsteg/archiv/fehler.h"
#include "talsteg/archiv/nachricht.h"

namespace archiv {

struct SuchAnweisungen {
  Anweisung beginne, ende, stand, version, anzahl, zeitweg, chatweg, zeile, ueberIndex;
  // Held during a walk over every row; shared by the connections of one archive and
  // outliving them (none: walks are not limited).
  std::mutex* ganzerGang = nullptr;
};

std::expected<SuchAnweisungen, Fehler> bereiteSuche(sqlite3* db);

// How far the walk goes before the index takes over.
struct Suchgrenzen {
  std::int64_t ersterGang = 0;  // rows walked newest first before the plan is chosen
  // What the index plan costs per expected match, in walked rows: after the first walk, the
  // walk goes on when the rest of it is expected to cost less than the index plan would.
  double indexFaktor = 0;
  std::int64_t gang = 0;  // rows walked in all before the index plan takes over; 0: twice
                          // the rows the walk was expected to need
};

// Bounds for a page of `limit`.
Suchgrenzen suchgrenzen(std::int64_t limit);

enum class Suchweg {
  zeit,   // the time index (or the chat's), newest first, each row checked
  index,  // the trigram index's candidates, each checked, sorted by time
};

struct Suchantwort {
  std::vector<Nachricht> liste;
  Suchweg weg = Suchweg::zeit;
  bool indexPruefen = false;  // the index was not usable for a reason the writer must look at
};

// The text handed to the trigram index for a search text, or none when the index cannot
// serve it: shorter than three code points, invalid UTF-8, or a NUL byte. A non-ASCII last
// code point is left out, since in a stored text a stray continuation byte right after it
// would be read into it.
std::optional<std::string> indexAnfrage(std::string_view suchtext);

// Runs the search in one read transaction. `grenzen` replaces the computed bounds.
std::expected<Suchantwort, Fehler> suche(sqlite3* db, SuchAnweisungen& a,
                                         std::string_view suchtext, std::string_view chat,
                                         std::int64_t limit,
                                         std::optional<Suchgrenzen> grenzen = std::nullopt);

}  // namespace archiv
