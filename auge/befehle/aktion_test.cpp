#include <unistd.h>

#include "auge/test/umgebung.h"

namespace auge {
namespace {

class Aktion : public test::Umgebung {
 protected:
  void SetUp() override {
    auto fenster = desktop.neueAnwendung(app, "org.beispiel.editor");
    knopf = fenster->neuesKind(testElement(app, "knopf", "AXButton", "OK"));
    feld = fenster->neuesKind(testElement(app, "feld", "AXTextField", "Name"));
    passwort = fenster->neuesKind(testElement(app, "passwort", "AXTextField", "Kennwort"));
    passwort->attribute["AXSubrole"] = std::string("AXSecureTextField");
    passwort->setzbar.insert("AXValue");
    ASSERT_EQ(lauf({{"befehl", "baum"}, {"pid", app}})["elemente"].size(), 3u);
    desktop.protokoll.clear();
  }
  std::string aktion(Json felder) {
    felder["befehl"] = "aktion";
    if (!felder.contains("pid")) felder["pid"] = app;
    return wort(felder);
  }
  // The accessibility calls other than reads, as "art name" of the element.
  std::vector<std::string> eingriffe() {
    std::vector<std::string> ergebnis;
    for (const Zugriff& z : desktop.protokoll) {
      if (z.art != "lesen") ergebnis.push_back(z.element + " " + z.art + " " + z.name);
    }
    return ergebnis;
  }

  std::shared_ptr<TestElement> knopf, feld, passwort;
};

TEST_F(Aktion, Druecken) {
  struct Fall {
    std::map<std::string, int> aktionen;
    std::string wort;
    std::vector<std::string> aufrufe;
  };
  const std::vector<Fall> faelle = {
      {{{"AXPress", 0}}, "ok", {"knopf aktion AXPress"}},
      {{{"AXPick", 0}}, "ok", {"knopf aktion AXPress", "knopf aktion AXPick"}},
      {{{"AXPress", axNichtAbschliessbar}}, "unklar", {"knopf aktion AXPress"}},
      {{{"AXPick", axNichtAbschliessbar}}, "unklar", {"knopf aktion AXPress", "knopf aktion AXPick"}},
      {{{"AXPress", axApiAus}}, "recht_fehlt", {"knopf aktion AXPress"}},
      {{{"AXPress", axFehler}}, "nicht_moeglich", {"knopf aktion AXPress"}},
      {{}, "nicht_moeglich", {"knopf aktion AXPress", "knopf aktion AXPick"}},
  };
  for (const Fall& f : faelle) {
    knopf->aktionen = {f.aktionen.begin(), f.aktionen.end()};
    desktop.protokoll.clear();
    EXPECT_EQ(aktion({{"eid", "e1"}, {"art", "druecken"}}), f.wort);
    EXPECT_EQ(eingriffe(), f.aufrufe);
  }
}

TEST_F(Aktion, SetzenFocusesThenWrites) {
  feld->setzbar.insert("AXValue");
  EXPECT_EQ(aktion({{"eid", "e2"}, {"art", "setzen"}, {"wert", std::string(500, 'w')}}), "ok");
  EXPECT_EQ(eingriffe(), (std::vector<std::string>{"feld setzbar AXValue", "feld setzen AXFocused",
                                                   "feld setzen AXValue"}));
  EXPECT_EQ(std::get<std::string>(feld->attribute["AXValue"]), std::string(500, 'w'));
  EXPECT_EQ(std::get<bool>(feld->attribute["AXFocused"]), true);
  // 500 code units with characters outside the BMP: 250 of them.
  std::string smileys;
  for (int i = 0; i < 250; ++i) smileys += "\xF0\x9F\x98\x80";
  EXPECT_EQ(aktion({{"eid", "e2"}, {"art", "setzen"}, {"wert", smileys}}), "ok");
  // A failed focus is ignored; the write decides.
  feld->schreibfehler["AXFocused"] = axFehler;
  EXPECT_EQ(aktion({{"eid", "e2"}, {"art", "setzen"}, {"wert", "x"}}), "ok");
  feld->schreibfehler["AXValue"] = axApiAus;
  EXPECT_EQ(aktion({{"eid", "e2"}, {"art", "setzen"}, {"wert", "x"}}), "recht_fehlt");
  feld->schreibfehler["AXValue"] = axNichtAbschliessbar;
  EXPECT_EQ(aktion({{"eid", "e2"}, {"art", "setzen"}, {"wert", "x"}}), "nicht_moeglich");
}

TEST_F(Aktion, FokusAndScrollen) {
  knopf->aktionen["AXScrollToVisible"] = 0;
  EXPECT_EQ(aktion({{"eid", "e1"}, {"art", "fokus"}}), "ok");
  EXPECT_EQ(aktion({{"eid", "e1"}, {"art", "scrollen"}}), "ok");
  EXPECT_EQ(eingriffe(), (std::vector<std::string>{"knopf setzen AXFocused",
                                                   "knopf aktion AXScrollToVisible"}));
  knopf->schreibfehler["AXFocused"] = axApiAus;
  EXPECT_EQ(aktion({{"eid", "e1"}, {"art", "fokus"}}), "recht_fehlt");
  knopf->aktionen["AXScrollToVisible"] = axAktionUnbekannt;
  EXPECT_EQ(aktion({{"eid", "e1"}, {"art", "scrollen"}}), "nicht_moeglich");
}

// error paths

TEST_F(Aktion, FailureWordsInOrder) {
  kontext.eigenPid = 77;
  desktop.anwendungen[5] = {"org.anderes", nullptr};
  struct Fall {
    Json felder;
    bool sicher;
    std::string wort;
  };
  const std::vector<Fall> faelle = {
      // the pid first, even before secure input
      {{{"pid", 0}, {"eid", "e1"}, {"art", "druecken"}}, true, "eigen"},
      {{{"pid", 77}, {"eid", 5}, {"art", 5}}, false, "eigen"},
      {{{"pid", ::getpid()}, {"eid", "e1"}, {"art", "druecken"}}, false, "eigen"},
      // then secure input, before the element
      {{{"eid", "e99"}, {"art", "druecken"}}, true, "augen_zu"},
      {{{"eid", "e99"}, {"art", "druecken"}}, false, "element"},
      {{{"eid", 1}, {"art", "druecken"}}, false, "element"},
      {{{"art", "druecken"}}, false, "element"},
      // the element belongs to another process than the one named
      {{{"pid", 5}, {"eid", "e1"}, {"art", "druecken"}}, false, "eigen"},
      {{{"eid", "e1"}}, false, "eingabe"},
      {{{"eid", "e1"}, {"art", "Druecken"}}, false, "eingabe"},
      {{{"eid", "e1"}, {"art", 5}}, false, "intern"},
      {{{"eid", "e1"}, {"art", nullptr}}, false, "intern"},
      {{{"eid", "e3"}, {"art", "setzen"}, {"wert", "x"}}, false, "passwort"},
      {{{"eid", "e3"}, {"art", "setzen"}}, false, "passwort"},
      {{{"eid", "e2"}, {"art", "setzen"}}, false, "eingabe"},
      {{{"eid", "e2"}, {"art", "setzen"}, {"wert", 5}}, false, "eingabe"},
      {{{"eid", "e2"}, {"art", "setzen"}, {"wert", std::string(501, 'w')}}, false, "eingabe"},
      {{{"eid", "e2"}, {"art", "setzen"}, {"wert", "x"}}, false, "nicht_setzbar"},
  };
  for (const Fall& f : faelle) {
    desktop.sichereEingabe = f.sicher;
    desktop.protokoll.clear();
    EXPECT_EQ(aktion(f.felder), f.wort) << f.felder;
    EXPECT_TRUE(eingriffe().empty() || f.wort == "nicht_setzbar") << f.felder;
  }
  // Nothing was ever written into the password field.
  EXPECT_FALSE(passwort->attribute.contains("AXFocused"));
}

TEST_F(Aktion, BeforeAnyWalkNoElementIsKnown) {
  kontext.cache.clear();
  EXPECT_EQ(aktion({{"eid", "e1"}, {"art", "druecken"}}), "element");
}

class Taste : public test::Umgebung {
 protected:
  std::string taste(Json felder) {
    felder["befehl"] = "taste";
    return wort(felder);
  }
};

TEST_F(Taste, SendsDownAndUpWithExactFlags) {
  struct Fall {
    std::string name;
    std::uint16_t code;
    std::uint64_t flags;
  };
  const std::vector<Fall> faelle = {
      {"tab", 48, 0},          {"umschalt-tab", 48, 0x20000}, {"pfeil-hoch", 126, 0},
      {"pfeil-runter", 125, 0}, {"pfeil-links", 123, 0},      {"pfeil-rechts", 124, 0},
      {"pos1", 115, 0},        {"ende", 119, 0},              {"bild-auf", 116, 0},
      {"bild-ab", 121, 0},     {"cmd-s", 1, 0x100000},        {"cmd-z", 6, 0x100000},
      {"cmd-f", 3, 0x100000},
  };
  for (const Fall& f : faelle) {
    desktop.tasten.clear();
    EXPECT_EQ(taste({{"pid", 555}, {"taste", f.name}}), "ok") << f.name;
    EXPECT_EQ(desktop.tasten, (std::vector<TastenEreignis>{{555, f.code, true, f.flags},
                                                           {555, f.code, false, f.flags}}))
        << f.name;
  }
}

// error paths

TEST_F(Taste, FailureWordsInOrder) {
  struct Fall {
    Json felder;
    bool sicher;
    bool recht;
    std::string wort;
  };
  const std::vector<Fall> faelle = {
      {{{"pid", 0}, {"taste", "Tab"}}, true, false, "taste"},
      {{{"pid", 0}, {"taste", 48}}, true, false, "taste"},
      {{{"pid", 0}}, true, false, "taste"},
      {{{"pid", 555}, {"taste", "enter"}}, true, false, "taste"},
      {{{"pid", 0}, {"taste", "tab"}}, true, false, "eigen"},
      {{{"taste", "tab"}}, true, false, "eigen"},
      {{{"pid", ::getpid()}, {"taste", "tab"}}, true, false, "eigen"},
      {{{"pid", 555}, {"taste", "tab"}}, true, false, "augen_zu"},
      {{{"pid", 555}, {"taste", "tab"}}, false, false, "recht_fehlt"},
      {{{"pid", nullptr}, {"taste", "tab"}}, false, true, "intern"},
  };
  for (const Fall& f : faelle) {
    desktop.sichereEingabe = f.sicher;
    desktop.bedienung = f.recht;
    EXPECT_EQ(taste(f.felder), f.wort) << f.felder;
  }
  EXPECT_TRUE(desktop.tasten.empty());
}

TEST_F(Taste, EventsThatCannotBeCreated) {
  desktop.tastenFehlerAb = 0;
  EXPECT_EQ(taste({{"pid", 555}, {"taste", "cmd-s"}}), "nicht_moeglich");
  EXPECT_TRUE(desktop.tasten.empty());
  // The key-up fails after the key-down was delivered.
  desktop.tastenFehlerAb = 1;
  EXPECT_EQ(taste({{"pid", 555}, {"taste", "cmd-s"}}), "nicht_moeglich");
  EXPECT_EQ(desktop.tasten, (std::vector<TastenEreignis>{{555, 1, true, 0x100000}}));
}

}  // namespace
}  // namespace auge
