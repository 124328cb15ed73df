// The session store on SQLite: container, devices, contacts and lid mappings.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <fmt/format.h>

#include "geraet.h"
#include "sqlite.h"
#include "wa/store.h"

namespace wa {

namespace {

using intern::Anweisung;
using intern::Datenbank;

// Schema version 1. Everything of a device hangs on its row and goes with it.
constexpr const char* schema = R"sql(
CREATE TABLE IF NOT EXISTS wa_geraet (
  nr INTEGER PRIMARY KEY,
  jid TEXT UNIQUE,
  lid TEXT NOT NULL DEFAULT '',
  push_name TEXT NOT NULL DEFAULT '',
  schluessel_privat BLOB NOT NULL,
  schluessel_oeffentlich BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS wa_kontakt (
  geraet INTEGER NOT NULL REFERENCES wa_geraet(nr) ON DELETE CASCADE,
  jid TEXT NOT NULL,
  voller_name TEXT NOT NULL DEFAULT '',
  vorname TEXT NOT NULL DEFAULT '',
  firmenname TEXT NOT NULL DEFAULT '',
  push_name TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (geraet, jid)
);
CREATE TABLE IF NOT EXISTS wa_lid (
  geraet INTEGER NOT NULL REFERENCES wa_geraet(nr) ON DELETE CASCADE,
  lid TEXT NOT NULL,
  pn TEXT NOT NULL,
  PRIMARY KEY (geraet, lid)
);
PRAGMA user_version = 1;
)sql";

std::string prozentDekodiert(std::string_view s) {
  std::string aus;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      aus += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      aus += s[i];
    }
  }
  return aus;
}

std::string gross(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// The pragmas named by the address's query parameters. Values are checked against fixed
// lists, so an address can never put its own SQL into a pragma.
Result<std::vector<std::string>> pragmasAus(std::string_view adresse) {
  std::vector<std::string> pragmas;
  std::string fremdSchluessel = "ON";
  auto frage = adresse.find('?');
  std::string_view rest = frage == std::string_view::npos ? std::string_view{} : adresse.substr(frage + 1);
  if (auto raute = rest.find('#'); raute != std::string_view::npos) rest = rest.substr(0, raute);
  while (!rest.empty()) {
    auto und = rest.find('&');
    std::string_view paar = rest.substr(0, und);
    rest = und == std::string_view::npos ? std::string_view{} : rest.substr(und + 1);
    auto gleich = paar.find('=');
    std::string name = prozentDekodiert(paar.substr(0, gleich));
    std::string wert = gleich == std::string_view::npos ? "" : prozentDekodiert(paar.substr(gleich + 1));
    std::string w = gross(wert);
    if (name == "_foreign_keys") {
      if (w == "1" || w == "ON" || w == "TRUE" || w == "YES") fremdSchluessel = "ON";
      else if (w == "0" || w == "OFF" || w == "FALSE" || w == "NO") fremdSchluessel = "OFF";
      else return fail(fmt::format("session store address: invalid _foreign_keys value {:?}", wert));
    } else if (name == "_busy_timeout") {
      if (w.empty() || w.size() > 9 || !std::ranges::all_of(w, [](unsigned char c) { return std::isdigit(c); }))
        return fail(fmt::format("session store address: invalid _busy_timeout value {:?}", wert));
      pragmas.push_back(fmt::format("PRAGMA busy_timeout = {};", std::stol(w)));
    } else if (name == "_journal_mode") {
      static const char* erlaubt[] = {"DELETE", "TRUNCATE", "PERSIST", "MEMORY", "WAL", "OFF"};
      if (std::ranges::find(erlaubt, w) == std::end(erlaubt))
        return fail(fmt::format("session store address: invalid _journal_mode value {:?}", wert));
      pragmas.push_back(fmt::format("PRAGMA journal_mode = {};", w));
    }
  }
  pragmas.insert(pragmas.begin(), fmt::format("PRAGMA foreign_keys = {};", fremdSchluessel));
  pragmas.emplace_back("PRAGMA synchronous = NORMAL;");
  return pragmas;
}

struct Schluesselpaar {
  std::string privat;
  std::string oeffentlich;
};

Result<Schluesselpaar> neuesSchluesselpaar() {
  EVP_PKEY* roh = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (!roh) return fail("failed to make the identity key");
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> schluessel(roh, EVP_PKEY_free);
  Schluesselpaar paar{std::string(32, '\0'), std::string(32, '\0')};
  std::size_t n1 = 32, n2 = 32;
  if (EVP_PKEY_get_raw_private_key(roh, reinterpret_cast<unsigned char*>(paar.privat.data()), &n1) != 1 ||
      EVP_PKEY_get_raw_public_key(roh, reinterpret_cast<unsigned char*>(paar.oeffentlich.data()), &n2) != 1 ||
      n1 != 32 || n2 != 32)
    return fail("failed to read the identity key");
  return paar;
}

Jid jidOderLeer(const std::string& text) {
  if (text.empty()) return Jid{};
  auto j = parseJid(text);
  return j ? *j : Jid{};
}

class SqlGeraet;

class Kontakte final : public ContactStore {
 public:
  explicit Kontakte(SqlGeraet& g) : geraet_(g) {}
  Result<ContactInfo> getContact(const Jid& jid) override;

 private:
  SqlGeraet& geraet_;
};

class Lids final : public LidStore {
 public:
  explicit Lids(SqlGeraet& g) : geraet_(g) {}
  Result<Jid> getPNForLID(const Jid& lid) override;

 private:
  SqlGeraet& geraet_;
};

// One device row, cached in memory. `mu_` guards the cache and is taken before the
// database's own mutex, never after it.
class SqlGeraet final : public intern::Geraet {
 public:
  explicit SqlGeraet(std::shared_ptr<Datenbank> db) : db_(std::move(db)) {}

  // Reads the first row of the store into the cache; none there leaves the device new.
  Result<void> lade() {
    std::lock_guard lock(mu_);
    std::lock_guard dbLock(db_->mu);
    Anweisung st(*db_, "SELECT nr, COALESCE(jid, ''), lid, push_name, schluessel_privat, schluessel_oeffentlich "
                       "FROM wa_geraet ORDER BY nr LIMIT 1");
    auto zeile = st.schritt();
    if (!zeile) return std::unexpected(zeile.error());
    if (!*zeile) return {};
    nr_ = st.spalteZahl(0);
    auto jid = st.spalteText(1);
    if (!jid.empty()) {
      auto j = parseJid(jid);
      if (!j) return fail(fmt::format("session store holds an invalid device JID {:?}", jid));
      id_ = *j;
    }
    lid_ = jidOderLeer(st.spalteText(2));
    pushName_ = st.spalteText(3);
    schluessel_ = {st.spalteText(4), st.spalteText(5)};
    return {};
  }

  ~SqlGeraet() override { OPENSSL_cleanse(schluessel_.privat.data(), schluessel_.privat.size()); }

  std::optional<Jid> id() const override {
    std::lock_guard lock(mu_);
    return id_;
  }
  Jid lid() const override {
    std::lock_guard lock(mu_);
    return lid_;
  }
  std::string pushName() const override {
    std::lock_guard lock(mu_);
    return pushName_;
  }
  ContactStore* contacts() override { return &kontakte_; }
  LidStore* lids() override { return &lids_; }

  Result<void> deleteDevice(const Context&) override {
    std::lock_guard lock(mu_);
    if (nr_ != 0) {
      std::lock_guard dbLock(db_->mu);
      // Children first, so deletion works even where foreign keys are switched off.
      for (const char* sql : {"DELETE FROM wa_kontakt WHERE geraet = ?1", "DELETE FROM wa_lid WHERE geraet = ?1",
                              "DELETE FROM wa_geraet WHERE nr = ?1"}) {
        Anweisung st(*db_, sql);
        if (auto r = st.zahl(1, nr_).fertig(); !r) return r;
      }
    }
    nr_ = 0;
    id_.reset();
    lid_ = Jid{};
    pushName_.clear();
    OPENSSL_cleanse(schluessel_.privat.data(), schluessel_.privat.size());
    schluessel_ = {};
    return {};
  }

  Result<std::string> identitaetsSchluessel() override {
    std::lock_guard lock(mu_);
    if (auto r = angelegt(); !r) return std::unexpected(r.error());
    return schluessel_.oeffentlich;
  }

  Result<void> gekoppelt(const Jid& id, const Jid& lid, const std::string& pushName) override {
    std::lock_guard lock(mu_);
    if (auto r = angelegt(); !r) return r;
    std::lock_guard dbLock(db_->mu);
    Anweisung st(*db_, "UPDATE wa_geraet SET jid = ?1, lid = ?2, push_name = ?3 WHERE nr = ?4");
    auto r = st.text(1, id.toString()).text(2, lid.toString()).text(3, pushName).zahl(4, nr_).fertig();
    if (!r) return r;
    id_ = id;
    lid_ = lid;
    pushName_ = pushName;
    return {};
  }

  Result<void> kontoStand(const std::string& pushName, const Jid& lid, const std::vector<intern::Kontakt>& kontakte,
                          const std::vector<intern::Zuordnung>& zuordnungen) override {
    std::lock_guard lock(mu_);
    if (auto r = angelegt(); !r) return r;
    std::lock_guard dbLock(db_->mu);
    if (auto r = db_->fuehreAus("BEGIN IMMEDIATE"); !r) return r;
    auto r = kontoStandSchreiben(pushName, lid, kontakte, zuordnungen);
    if (!r) {
      (void)db_->fuehreAus("ROLLBACK");
      return r;
    }
    if (auto c = db_->fuehreAus("COMMIT"); !c) {
      (void)db_->fuehreAus("ROLLBACK");
      return c;
    }
    if (!pushName.empty()) pushName_ = pushName;
    if (!lid.isEmpty()) lid_ = lid;
    return {};
  }

  Result<void> setzePushName(const std::string& name) override { return kontoStand(name, Jid{}, {}, {}); }

  Result<ContactInfo> kontakt(const Jid& jid) {
    std::lock_guard lock(mu_);
    ContactInfo info;
    if (nr_ == 0) return info;
    std::lock_guard dbLock(db_->mu);
    Anweisung st(*db_, "SELECT voller_name, vorname, firmenname, push_name FROM wa_kontakt WHERE geraet = ?1 AND jid = ?2");
    auto zeile = st.zahl(1, nr_).text(2, jid.toNonAd().toString()).schritt();
    if (!zeile) return std::unexpected(zeile.error());
    if (*zeile) info = ContactInfo{true, st.spalteText(0), st.spalteText(1), st.spalteText(2), st.spalteText(3)};
    return info;
  }

  Result<Jid> pnFuer(const Jid& lid) {
    std::lock_guard lock(mu_);
    if (nr_ == 0) return Jid{};
    std::lock_guard dbLock(db_->mu);
    Anweisung st(*db_, "SELECT pn FROM wa_lid WHERE geraet = ?1 AND lid = ?2");
    auto zeile = st.zahl(1, nr_).text(2, lid.toNonAd().toString()).schritt();
    if (!zeile) return std::unexpected(zeile.error());
    return *zeile ? jidOderLeer(st.spalteText(0)) : Jid{};
  }

 private:
  // Makes sure the device has its row and identity key. Caller holds mu_.
  Result<void> angelegt() {
    if (nr_ != 0) return {};
    auto paar = neuesSchluesselpaar();
    if (!paar) return std::unexpected(paar.error());
    std::lock_guard dbLock(db_->mu);
    Anweisung st(*db_, "INSERT INTO wa_geraet (schluessel_privat, schluessel_oeffentlich) VALUES (?1, ?2)");
    if (auto r = st.blob(1, paar->privat).blob(2, paar->oeffentlich).fertig(); !r) return r;
    nr_ = sqlite3_last_insert_rowid(db_->roh());
    schluessel_ = std::move(*paar);
    return {};
  }

  // Caller holds mu_ and the database's mutex, inside a transaction.
  Result<void> kontoStandSchreiben(const std::string& pushName, const Jid& lid,
                                   const std::vector<intern::Kontakt>& kontakte,
                                   const std::vector<intern::Zuordnung>& zuordnungen) {
    if (!pushName.empty()) {
      Anweisung st(*db_, "UPDATE wa_geraet SET push_name = ?1 WHERE nr = ?2");
      if (auto r = st.text(1, pushName).zahl(2, nr_).fertig(); !r) return r;
    }
    if (!lid.isEmpty()) {
      Anweisung st(*db_, "UPDATE wa_geraet SET lid = ?1 WHERE nr = ?2");
      if (auto r = st.text(1, lid.toString()).zahl(2, nr_).fertig(); !r) return r;
    }
    for (const auto& k : kontakte) {
      Anweisung st(*db_,
                   "INSERT INTO wa_kontakt (geraet, jid, voller_name, vorname, firmenname, push_name) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (geraet, jid) DO UPDATE SET "
                   "voller_name = excluded.voller_name, vorname = excluded.vorname, "
                   "firmenname = excluded.firmenname, push_name = excluded.push_name");
      auto r = st.zahl(1, nr_)
                   .text(2, k.jid.toNonAd().toString())
                   .text(3, k.info.fullName)
                   .text(4, k.info.firstName)
                   .text(5, k.info.businessName)
                   .text(6, k.info.pushName)
                   .fertig();
      if (!r) return r;
    }
    for (const auto& z : zuordnungen) {
      Anweisung st(*db_,
                   "INSERT INTO wa_lid (geraet, lid, pn) VALUES (?1, ?2, ?3) "
                   "ON CONFLICT (geraet, lid) DO UPDATE SET pn = excluded.pn");
      auto r = st.zahl(1, nr_).text(2, z.lid.toNonAd().toString()).text(3, z.pn.toNonAd().toString()).fertig();
      if (!r) return r;
    }
    return {};
  }

  std::shared_ptr<Datenbank> db_;
  mutable std::mutex mu_;
  std::int64_t nr_ = 0;  // 0: no row yet
  std::optional<Jid> id_;
  Jid lid_;
  std::string pushName_;
  Schluesselpaar schluessel_;
  Kontakte kontakte_{*this};
  Lids lids_{*this};
};

Result<ContactInfo> Kontakte::getContact(const Jid& jid) { return geraet_.kontakt(jid); }
Result<Jid> Lids::getPNForLID(const Jid& lid) { return geraet_.pnFuer(lid); }

class SqlContainer final : public Container {
 public:
  SqlContainer(std::shared_ptr<Datenbank> db, std::shared_ptr<Logger> log) : db_(std::move(db)), log_(std::move(log)) {}

  Result<std::shared_ptr<Device>> getFirstDevice() override {
    std::lock_guard lock(mu_);
    {
      std::lock_guard dbLock(db_->mu);
      if (!db_->roh()) return std::unexpected(db_->fehler("first device"));
    }
    if (erstes_) return erstes_;
    auto geraet = std::make_shared<SqlGeraet>(db_);
    if (auto r = geraet->lade(); !r) return std::unexpected(r.error());
    erstes_ = geraet;
    return erstes_;
  }

  Result<void> close() override {
    std::lock_guard dbLock(db_->mu);
    db_->schliesse();
    return {};
  }

 private:
  std::shared_ptr<Datenbank> db_;
  std::shared_ptr<Logger> log_;
  std::mutex mu_;
  std::shared_ptr<Device> erstes_;
};

}  // namespace

Result<std::shared_ptr<Container>> Container::open(std::string_view address, std::shared_ptr<Logger> log) {
  if (!log) log = noopLogger();
  auto pragmas = pragmasAus(address);
  if (!pragmas) return std::unexpected(pragmas.error());
  auto db = std::make_shared<Datenbank>();
  std::lock_guard lock(db->mu);
  if (auto r = db->oeffne(std::string(address)); !r) return std::unexpected(r.error());
  for (const auto& p : *pragmas)
    if (auto r = db->fuehreAus(p.c_str()); !r) return std::unexpected(r.error());
  std::int64_t stand = 0;
  {
    Anweisung version(*db, "PRAGMA user_version");
    auto zeile = version.schritt();
    if (!zeile) return std::unexpected(zeile.error());
    if (*zeile) stand = version.spalteZahl(0);
  }
  if (stand > 1) return fail(fmt::format("session store has schema version {}, newer than this library", stand));
  if (stand < 1) {
    log->infof("creating session store tables");
    if (auto r = db->fuehreAus("BEGIN IMMEDIATE"); !r) return std::unexpected(r.error());
    if (auto r = db->fuehreAus(schema); !r) {
      (void)db->fuehreAus("ROLLBACK");
      return std::unexpected(r.error());
    }
    if (auto r = db->fuehreAus("COMMIT"); !r) return std::unexpected(r.error());
  }
  return std::shared_ptr<Container>(std::make_shared<SqlContainer>(std::move(db), std::move(log)));
}

}  // namespace wa
