#include "talsteg/archiv/leser.h"

#include <utility>

namespace archiv {
namespace {

// Same statements as the writer would run; the counts come from the table the triggers
// keep, so /status reads one row.
constexpr const char* sqlChats = R"sql(SELECT c.jid, c.name, c.gruppe, c.letzte,
    COALESCE((SELECT n.text FROM nachrichten n WHERE n.chat = c.jid ORDER BY n.zeit DESC LIMIT 1), '')
  FROM chats c
  WHERE (? = '' OR c.name LIKE ? ESCAPE '\' OR c.jid LIKE ? ESCAPE '\')
  ORDER BY c.letzte DESC LIMIT ?)sql";

constexpr const char* sqlNachrichten = R"sql(SELECT n.chat, COALESCE(c.name, ''), n.id, n.absender, n.absender_name, n.von_mir, n.zeit, n.text, n.art, n.sekunden FROM nachrichten n LEFT JOIN chats c ON c.jid = n.chat
  WHERE n.chat = ? AND (? = 0 OR n.zeit < ?) ORDER BY n.zeit DESC LIMIT ?)sql";

constexpr const char* sqlMedien =
    "SELECT art, mime, sekunden, medien FROM nachrichten WHERE chat = ? AND id = ?";
constexpr const char* sqlZahlen = "SELECT chats, nachrichten FROM zahlen WHERE eins = 1";

std::expected<std::unique_ptr<Leser>, Fehler> oeffneLeser(const std::string& uri,
                                                          std::mutex& ganzerGang) {
  auto db = oeffneSqlite(uri);
  if (!db) {
    return std::unexpected(db.error());
  }
  // Reads through a memory map share the operating system's cache of the file instead of
  // each connection copying pages into its own.
  if (auto r = fuehreAus(db->get(), "PRAGMA mmap_size = 1073741824"); !r) {
    return std::unexpected(r.error());
  }
  auto l = std::make_unique<Leser>();
  l->db = std::move(*db);
  const std::pair<Anweisung*, const char*> liste[] = {
      {&l->chats, sqlChats},
      {&l->nachrichten, sqlNachrichten},
      {&l->medien, sqlMedien},
      {&l->zahlen, sqlZahlen},
  };
  for (const auto& [ziel, sql] : liste) {
    auto s = bereite(l->db.get(), sql);
    if (!s) {
      return std::unexpected(s.error());
    }
    *ziel = std::move(*s);
  }
  auto suche = bereiteSuche(l->db.get());
  if (!suche) {
    return std::unexpected(suche.error());
  }
  l->suche = std::move(*suche);
  l->suche.ganzerGang = &ganzerGang;
  return l;
}

}  // namespace

Ausgeliehen::~Ausgeliehen() {
  if (leser_) {
    pool_->gibZurueck(std::move(leser_));
  }
}

LeserPool::LeserPool(std::string uri, std::size_t hoechstens)
    : uri_(std::move(uri)), hoechstens_(hoechstens) {}

std::expected<Ausgeliehen, Fehler> LeserPool::leihe() {
  std::unique_lock sperre(mu_);
  frei_.wait(sperre, [&] { return geschlossen_ || !freie_.empty() || offen_ < hoechstens_; });
  if (geschlossen_) {
    return std::unexpected(Fehler{FehlerArt::geschlossen, "database is closed", 0});
  }
  if (!freie_.empty()) {
    auto l = std::move(freie_.back());
    freie_.pop_back();
    return Ausgeliehen(this, std::move(l));
  }
  ++offen_;
  sperre.unlock();
  auto l = oeffneLeser(uri_, ganzerGang_);  // outside the lock: opening reads the file
  if (!l) {
    std::lock_guard wieder(mu_);
    --offen_;
    frei_.notify_all();
    return std::unexpected(l.error());
  }
  return Ausgeliehen(this, std::move(*l));
}

void LeserPool::gibZurueck(std::unique_ptr<Leser> leser) {
  std::lock_guard sperre(mu_);
  if (geschlossen_) {
    leser.reset();
    --offen_;
  } else {
    freie_.push_back(std::move(leser));
  }
  frei_.notify_all();
}

void LeserPool::schliesse() {
  std::unique_lock sperre(mu_);
  geschlossen_ = true;
  offen_ -= freie_.size();
  freie_.clear();
  frei_.notify_all();
  frei_.wait(sperre, [&] { return offen_ == 0; });
}

}  // namespace archiv
