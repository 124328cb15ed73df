// The library's logger as the parent application reads it on standard error: one line per
// error or warning with the module name, nothing for informational and debug messages.
#include "talsteg/bruecke/fehlerlog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace talsteg {
namespace {

// What the function writes to standard error (file descriptor 2), through a temporary file.
std::string fehlerAusgabeVon(const std::function<void()>& tue) {
  std::FILE* datei = std::tmpfile();
  if (datei == nullptr) return "<keine Datei>";
  const int gemerkt = ::dup(STDERR_FILENO);
  ::dup2(::fileno(datei), STDERR_FILENO);
  tue();
  ::dup2(gemerkt, STDERR_FILENO);
  ::close(gemerkt);
  std::string text;
  std::rewind(datei);
  for (int c; (c = std::fgetc(datei)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(datei);
  return text;
}

TEST(FehlerLog, SchreibtFehlerUndWarnungenMitDemModulUndSonstNichts) {
  struct Fall {
    const char* name;
    std::function<void(wa::Logger&)> ruf;
    std::string zeilen;
  };
  const std::vector<Fall> faelle = {
      {"Fehler", [](wa::Logger& l) { l.errorf("Verbindung {} weg: {}", 3, "EOF"); },
       "[whatsapp/client] Fehler: Verbindung 3 weg: EOF\n"},
      {"Warnung", [](wa::Logger& l) { l.warnf("Rahmen zu lang ({} Bytes)", 70000); },
       "[whatsapp/client] Warnung: Rahmen zu lang (70000 Bytes)\n"},
      {"Info und Debug", [](wa::Logger& l) { l.infof("verbunden"); l.debugf("Rahmen {}", 1); }, ""},
      {"Sub", [](wa::Logger& l) { l.sub("medien")->warnf("Hash falsch"); },
       "[whatsapp/client/medien] Warnung: Hash falsch\n"},
      {"Sub von Sub", [](wa::Logger& l) { l.sub("a")->sub("b")->errorf("x"); },
       "[whatsapp/client/a/b] Fehler: x\n"},
  };
  for (const Fall& fall : faelle) {
    auto log = fehlerLog("whatsapp/client");
    EXPECT_EQ(fehlerAusgabeVon([&] { fall.ruf(*log); }), fall.zeilen) << fall.name;
  }
}

}  // namespace
}  // namespace talsteg
