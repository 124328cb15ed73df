// "baum": the operable controls of an application's window as a flat list with element ids.
#include "auge/befehle/baum.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "auge/befehle/befehle.h"
#include "auge/felder.h"
#include "auge/helfer.h"

namespace auge {

namespace {

const std::map<std::string_view, std::string_view>& rollenKarte() {
  static const std::map<std::string_view, std::string_view> karte = {
      {"AXButton", "knopf"},          {"AXDisclosureTriangle", "knopf"},
      {"AXCheckBox", "haken"},        {"AXRadioButton", "auswahl"},
      {"AXPopUpButton", "menue"},     {"AXMenuButton", "menue"},
      {"AXMenuItem", "menuepunkt"},   {"AXMenuBarItem", "menuepunkt"},
      {"AXTextField", "feld"},        {"AXComboBox", "feld"},
      {"AXTextArea", "textbereich"},  {"AXLink", "link"},
      {"AXTab", "reiter"},            {"AXRow", "zeile"},
      {"AXCell", "zelle"},            {"AXSlider", "regler"},
      {"AXIncrementor", "regler"},
  };
  return karte;
}

template <typename T>
T lies(Kontext& kontext, const ElementRef& element, std::string_view name) {
  const auto wert = kontext.plattform.attribut(element, name);
  if (wert) {
    if (const T* t = std::get_if<T>(&*wert)) return *t;
  }
  return T{};
}

bool leer(const std::optional<std::string>& text) { return !text || text->empty(); }

bool istDialog(std::string_view subrolle) {
  return subrolle == "AXDialog" || subrolle == "AXSystemDialog";
}

}  // namespace

std::optional<std::string_view> rolleFuer(std::string_view rolle, std::string_view subrolle) {
  if (subrolle == "AXTabButton") return "reiter";
  const auto& karte = rollenKarte();
  const auto it = karte.find(rolle);
  if (it == karte.end()) return std::nullopt;
  return it->second;
}

void lauf(Kontext& kontext, const ElementRef& element, std::int32_t tiefe,
          std::optional<std::string> dialogTitel, Json& liste, Grenzen& grenzen) {
  Plattform& plattform = kontext.plattform;
  if (tiefe > maxTiefeBaum || liste.size() >= grenzen.max) {
    if (liste.size() >= grenzen.max) grenzen.abgeschnitten = true;
    return;
  }
  if (plattform.uhr() > grenzen.frist) {
    grenzen.abgeschnitten = true;
    return;
  }

  const std::string rolle = attrText(kontext, element, "AXRole", 40).value_or("");
  const std::string subrolle = attrText(kontext, element, "AXSubrole", 40).value_or("");

  if (rolle == "AXSheet" || istDialog(subrolle)) {
    if (auto titel = attrText(kontext, element, "AXTitle", 120)) {
      dialogTitel = std::move(titel);
    } else if (auto beschreibung = attrText(kontext, element, "AXDescription", 120)) {
      dialogTitel = std::move(beschreibung);
    }
  }

  const std::optional<std::string_view> wort = rolleFuer(rolle, subrolle);
  if (wort) {
    const Punkt position = lies<Punkt>(kontext, element, "AXPosition");
    const Groesse groesse = lies<Groesse>(kontext, element, "AXSize");
    if (groesse.breite > 0 && groesse.hoehe > 0) {
      const bool passwort = subrolle == "AXSecureTextField";
      std::optional<std::string> name = attrText(kontext, element, "AXTitle", 80);
      const std::optional<std::string> beschreibung =
          attrText(kontext, element, "AXDescription", 80);
      if (leer(name)) {
        const ElementRef etikett = lies<ElementRef>(kontext, element, "AXTitleUIElement");
        if (etikett) {
          name = attrText(kontext, etikett, "AXValue", 80);
          if (!name) name = attrText(kontext, etikett, "AXTitle", 80);
        }
      }
      if (leer(name) && (*wort == "zelle" || *wort == "menuepunkt")) {
        name = attrText(kontext, element, "AXValue", 80);
      }

      std::string eid = "e";
      eid += std::to_string(liste.size() + 1);
      Json eintrag = Json::object();
      eintrag["eid"] = eid;
      eintrag["rolle"] = std::string(*wort);
      eintrag["name"] = name.value_or("");
      eintrag["rahmen"] = rahmenVon({position.x, position.y, groesse.breite, groesse.hoehe});
      eintrag["passwort"] = passwort;
      if (!leer(beschreibung) && beschreibung != name.value_or("")) {
        eintrag["beschreibung"] = *beschreibung;
      }
      // A password field's value is never read.
      if (!passwort && (*wort == "feld" || *wort == "textbereich")) {
        if (auto wert = attrText(kontext, element, "AXValue", 60); !leer(wert)) {
          eintrag["wert"] = *wert;
        }
      }
      if (const auto an = plattform.attribut(element, "AXEnabled")) {
        if (const bool* b = std::get_if<bool>(&*an); b && !*b) eintrag["an"] = false;
      }
      if (!leer(dialogTitel)) eintrag["dialogTitel"] = *dialogTitel;
      liste.push_back(std::move(eintrag));
      kontext.cache[eid] = element;
    }
  }

  const auto kinder = plattform.attribut(element, "AXChildren");
  if (!kinder) return;
  const Elemente* liste_kinder = std::get_if<Elemente>(&*kinder);
  if (liste_kinder == nullptr) return;
  for (const ElementRef& kind : *liste_kinder) {
    if (kind) lauf(kontext, kind, tiefe + 1, dialogTitel, liste, grenzen);
    if (grenzen.abgeschnitten && plattform.uhr() > grenzen.frist) break;
  }
}

Json baum(Kontext& kontext, const Json& anfrage) {
  Plattform& plattform = kontext.plattform;
  const auto pid = pidFeld(anfrage, "pid");
  if (!pid) return fehler("intern");
  if (istEigen(kontext, *pid)) return fehler("eigen");
  if (!plattform.bedienungErlaubt()) return fehler("recht_fehlt");

  kontext.cache.clear();

  const ElementRef anwendung = plattform.anwendungsElement(*pid);
  ElementRef fenster;
  if (anwendung) {
    plattform.setzeZeitlimit(anwendung, 0.5);
    fenster = lies<ElementRef>(kontext, anwendung, "AXFocusedWindow");
    if (!fenster) {
      const Elemente alle = lies<Elemente>(kontext, anwendung, "AXWindows");
      if (!alle.empty()) fenster = alle.front();
    }
  }

  Json liste = Json::array();
  Grenzen grenzen;
  grenzen.frist = plattform.uhr() + walkZeit;
  const auto max = zahlFeld(anfrage, "max");
  if (!max) return fehler("intern");
  const double begrenzt = *max == 0 ? 300.0 : std::clamp(*max, 10.0, 400.0);
  grenzen.max = static_cast<std::size_t>(begrenzt);

  if (fenster) {
    std::optional<std::string> dialogTitel;
    if (istDialog(attrText(kontext, fenster, "AXSubrole", 40).value_or(""))) {
      dialogTitel = attrText(kontext, fenster, "AXTitle", 120);
    }
    plattform.vorLauf(fenster, grenzen.frist);
    lauf(kontext, fenster, 0, std::move(dialogTitel), liste, grenzen);
    plattform.nachLauf();
  }

  Json antwort = erfolg();
  antwort["elemente"] = std::move(liste);
  antwort["abgeschnitten"] = grenzen.abgeschnitten;
  antwort["sichereEingabe"] = sichereEingabe(kontext);
  antwort["vornPid"] = plattform.vornPid();
  return antwort;
}

}  // namespace auge
