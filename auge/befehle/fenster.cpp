// "fenster": the ordinary windows of other programs, front to back, at most 80.
#include "auge/befehle/befehle.h"
#include "auge/helfer.h"

namespace auge {

namespace {

constexpr std::size_t maxFenster = 80;
constexpr double kleinsteSeite = 40;

}  // namespace

Json fenster(Kontext& kontext, const Json&) {
  const std::vector<FensterInfo> beschreibungen = kontext.plattform.fensterListe();
  const std::int32_t vorn = kontext.plattform.vornPid();

  Json liste = Json::array();
  bool vornVergeben = false;
  for (const FensterInfo& info : beschreibungen) {
    // A missing member reads as zero, as a missing number does on the system's side.
    if (info.ebene.value_or(0) != 0) continue;
    if (!(info.alpha.value_or(0) > 0)) continue;
    const std::int32_t pid = info.besitzerPid.value_or(0);
    if (istEigen(kontext, pid)) continue;
    if (!info.rahmen || info.rahmen->breite < kleinsteSeite ||
        info.rahmen->hoehe < kleinsteSeite) {
      continue;
    }

    Json eintrag = Json::object();
    eintrag["fid"] = info.nummer.value_or(0);
    eintrag["pid"] = pid;
    eintrag["app"] = info.besitzerName.value_or("");
    eintrag["bundle"] = kontext.plattform.bundleKennung(pid).value_or("");
    eintrag["rahmen"] = rahmenVon(*info.rahmen);
    const bool istVorn = !vornVergeben && pid == vorn;
    vornVergeben = vornVergeben || istVorn;
    eintrag["vorn"] = istVorn;
    if (auto titel = text(info.titel, 120); titel && !titel->empty()) eintrag["titel"] = *titel;

    liste.push_back(std::move(eintrag));
    if (liste.size() == maxFenster) break;
  }

  Json antwort = erfolg();
  antwort["fenster"] = std::move(liste);
  return antwort;
}

}  // namespace auge
