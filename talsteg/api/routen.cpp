// The route table and the handlers of the bridge's own routes.
#include "talsteg/api/routen.h"

#include "talsteg/api/wache.h"
#include "talsteg/bruecke/bruecke.h"

namespace talsteg {

Antwort statusRoute(Bruecke& bruecke, Anfrage&) {
  return antworte(200, alsJson(bruecke.status()));
}

Antwort anmeldenRoute(Bruecke& bruecke, Anfrage&) {
  if (auto r = bruecke.anmelden(); !r) return fehler(502, "anmeldung", r.error());
  return antworte(200, alsJson(bruecke.status()));
}

Antwort abmeldenRoute(Bruecke& bruecke, Anfrage&) {
  const bool amHandy = bruecke.allesLoeschen(true, "abgemeldet");
  return antworte(200, gemeinsam::karte({{"amHandyAbgemeldet", amHandy}, {"ok", true}}));
}

Router routen(Bruecke& bruecke) {
  Bruecke* b = &bruecke;
  auto route = [b](std::string pfad, std::string methode,
                   Antwort (*handler)(Bruecke&, Anfrage&)) {
    return Route{std::move(pfad), bewacht(b->host, b->token, std::move(methode),
                                          [b, handler](Anfrage& a) { return handler(*b, a); })};
  };
  auto methode = [b](std::string pfad, std::string verb, Antwort (Bruecke::*handler)(Anfrage&)) {
    return Route{std::move(pfad), bewacht(b->host, b->token, std::move(verb),
                                          [b, handler](Anfrage& a) { return (b->*handler)(a); })};
  };
  Router router;
  router.push_back(route("/status", "GET", statusRoute));
  router.push_back(route("/anmelden", "POST", anmeldenRoute));
  router.push_back(route("/abmelden", "POST", abmeldenRoute));
  router.push_back(methode("/chats", "GET", &Bruecke::chatsRoute));
  router.push_back(methode("/nachrichten", "GET", &Bruecke::nachrichtenRoute));
  router.push_back(methode("/suche", "GET", &Bruecke::sucheRoute));
  router.push_back(methode("/medien", "POST", &Bruecke::medienRoute));
  router.push_back(methode("/senden", "POST", &Bruecke::sendenRoute));
  router.push_back(methode("/selbst", "GET", &Bruecke::selbstListe));
  router.push_back(methode("/selbst/senden", "POST", &Bruecke::selbstSenden));
  return router;
}

}  // namespace talsteg
