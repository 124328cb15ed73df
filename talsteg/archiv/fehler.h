// The archive's error value: a kind and the exact text (SQLite's own message where SQLite
// failed). Owned by whoever receives it; plain value, any thread.
// `nichtGefunden` is the one shared "no such row" error; callers test for it by its kind.
#pragma once

#include <string>

namespace archiv {

enum class FehlerArt {
  datenbank,      // SQLite reported the failure; text is sqlite3_errmsg, code its result code
  geschlossen,    // the store was closed before the call
  nichtGefunden,  // no row matched
};

struct Fehler {
  FehlerArt art = FehlerArt::datenbank;
  std::string text;
  int code = 0;  // SQLite's extended result code, 0 when SQLite did not report the failure

  bool operator==(const Fehler&) const = default;
};

inline const Fehler nichtGefunden{FehlerArt::nichtGefunden, "nicht gefunden", 0};

inline bool istNichtGefunden(const Fehler& fehler) {
  return fehler.art == FehlerArt::nichtGefunden;
}

}  // namespace archiv
