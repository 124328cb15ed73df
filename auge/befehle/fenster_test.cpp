#include <unistd.h>

#include "auge/test/umgebung.h"

namespace auge {
namespace {

class Fenster : public test::Umgebung {
 protected:
  FensterInfo info(std::uint32_t nummer, std::int32_t pid, Rechteck rahmen = {0, 0, 400, 300}) {
    FensterInfo f;
    f.nummer = nummer;
    f.besitzerPid = pid;
    f.ebene = 0;
    f.alpha = 1;
    f.rahmen = rahmen;
    f.besitzerName = "App " + std::to_string(pid);
    return f;
  }
  std::vector<std::uint32_t> fids() {
    std::vector<std::uint32_t> ergebnis;
    const Json antwort = lauf({{"befehl", "fenster"}});
    for (const Json& e : antwort["fenster"]) ergebnis.push_back(e["fid"]);
    return ergebnis;
  }
};

TEST_F(Fenster, ListsOrdinaryWindowsOfOthersInOrder) {
  kontext.eigenPid = 50;
  desktop.anwendungen[60] = {"de.brisalt.orvel.talsteg", nullptr};
  desktop.anwendungen[10] = {"org.beispiel.editor", nullptr};
  desktop.fenster = {info(1, 10), info(2, 10), info(3, 50), info(4, 60), info(5, ::getpid()),
                     info(6, 0), info(7, 11, {-5, -5, 40, 40}), info(8, 11, {0, 0, 39.9, 500}),
                     info(9, 11, {0, 0, 500, 39.9})};
  desktop.fenster.push_back(info(10, 11));
  desktop.fenster.back().ebene = 25;
  desktop.fenster.push_back(info(11, 11));
  desktop.fenster.back().alpha = 0;
  desktop.fenster.push_back(info(12, 11));
  desktop.fenster.back().rahmen.reset();
  desktop.fenster.push_back(info(13, 11));
  desktop.fenster.back().besitzerPid.reset();
  desktop.fenster.push_back(info(14, 11));
  desktop.fenster.back().alpha.reset();
  EXPECT_EQ(fids(), (std::vector<std::uint32_t>{1, 2, 7}));
}

TEST_F(Fenster, EntryMembers) {
  desktop.anwendungen[10] = {"org.beispiel.editor", nullptr};
  desktop.vorn = 10;
  desktop.fenster = {info(3, 11, {10.5, -3.5, 99.4, 40.6}), info(1, 10), info(2, 10)};
  desktop.fenster[0].titel = "Zeile 1\nZeile 2";
  desktop.fenster[0].besitzerName.reset();
  desktop.fenster[1].titel = std::string(130, 'T');
  desktop.fenster[2].titel = "";
  const Json liste = lauf({{"befehl", "fenster"}})["fenster"];
  ASSERT_EQ(liste.size(), 3u);
  EXPECT_EQ(gemeinsam::jsonText(liste[0]),
            R"({"fid":3,"pid":11,"app":"","bundle":"","rahmen":{"x":11,"y":-4,"b":99,"h":41},)"
            R"("vorn":false,"titel":"Zeile 1 Zeile 2"})");
  EXPECT_EQ(liste[1]["vorn"], true);
  EXPECT_EQ(liste[1]["bundle"], "org.beispiel.editor");
  EXPECT_EQ(liste[1]["app"], "App 10");
  EXPECT_EQ(liste[1]["titel"], std::string(120, 'T'));
  EXPECT_EQ(liste[2]["vorn"], false);
  EXPECT_FALSE(liste[2].contains("titel"));
}

TEST_F(Fenster, NoFrontmostApplicationMarksNone) {
  desktop.vorn = 0;
  desktop.fenster = {info(1, 10), info(2, 11)};
  const Json antwort = lauf({{"befehl", "fenster"}});
  ASSERT_EQ(antwort["fenster"].size(), 2u);
  for (const Json& e : antwort["fenster"]) EXPECT_EQ(e["vorn"], false);
}

TEST_F(Fenster, StopsAfterEightyEntries) {
  for (std::uint32_t i = 1; i <= 100; ++i) desktop.fenster.push_back(info(i, 10));
  desktop.fenster.insert(desktop.fenster.begin(), info(500, 0));  // skipped, does not count
  const auto liste = fids();
  ASSERT_EQ(liste.size(), 80u);
  EXPECT_EQ(liste.front(), 1u);
  EXPECT_EQ(liste.back(), 80u);
}

TEST_F(Fenster, EmptyDesktop) {
  EXPECT_EQ(gemeinsam::jsonText(lauf({{"befehl", "fenster"}})), R"({"ok":true,"fenster":[]})");
}

}  // namespace
}  // namespace auge
