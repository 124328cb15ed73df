// End-to-end fixture: wa-dienst with an account, and build/bin/talsteg linked to it through
// the QR flow and connected, in a fresh data folder. Messages come from the simulated phone
// through the service's control lines. Test-only; one test thread owns it.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "talsteg/bruecke/testhilfe.h"

namespace talsteg::test {

class VerbundeneBruecke {
 public:
  static constexpr const char* kNummer = "4915100";
  static constexpr const char* kLid = "777";

  VerbundeneBruecke() {
    ok({{"befehl", "konto"}, {"nummer", kNummer}, {"name", "Ich"}, {"lid", kLid}});
    talsteg = std::make_unique<Talsteg>(ordner.pfad(), std::vector<std::string>{dienst.umgebung()});
    if (!talsteg->bereit()) throw std::runtime_error("talsteg: keine Bereitschaftszeile");
    auto anmelden = talsteg->rufe("POST", "/anmelden", "", {{"Content-Type", "application/json"}});
    EXPECT_EQ(anmelden.status, 200) << anmelden.koerper;
    talsteg->warteAufStatus("qr");
    auto scan = dienst.befehl({{"befehl", "scannen"}});
    EXPECT_EQ(scan["ok"], true) << scan.dump();
    geraet = scan.value("geraet", "");
    EXPECT_EQ(talsteg->warteAufStatus("verbunden")["status"], "verbunden");
  }

  void ok(const Json& befehl) {
    auto antwort = dienst.befehl(befehl);
    ASSERT_EQ(antwort["ok"], true) << befehl.dump() << " -> " << antwort.dump();
  }

  // A message from the phone's side; `inhalt` is protobuf JSON.
  void nachricht(const std::string& chat, const std::string& absender, const std::string& id, const Json& inhalt,
                 std::int64_t zeit, bool vonMir = false, const std::string& pushName = "") {
    Json befehl = {{"befehl", "nachricht"}, {"chat", chat},  {"absender", absender}, {"nachrichtId", id},
                   {"zeit", zeit},          {"vonMir", vonMir}, {"inhalt", inhalt}};
    if (!pushName.empty()) befehl["pushName"] = pushName;
    ok(befehl);
  }

  Json holeJson(const std::string& ziel) {
    auto antwort = talsteg->rufe("GET", ziel);
    EXPECT_EQ(antwort.status, 200) << ziel << " " << antwort.koerper;
    return antwort.status == 200 ? antwort.json() : Json{};
  }

  // Waits until the archive holds n messages (events are delivered asynchronously).
  bool warteAufAnzahl(std::int64_t n) {
    return warteBis([&] { return talsteg->status().value("nachrichten", 0) >= n; });
  }

  HttpAntwort post(const std::string& ziel, const std::string& koerper,
                   const std::string& typ = "application/json") {
    return talsteg->rufe("POST", ziel, koerper, {{"Content-Type", typ}});
  }

  TempOrdner ordner;
  WaDienst dienst;
  std::unique_ptr<Talsteg> talsteg;
  std::string geraet;
};

}  // namespace talsteg::test
