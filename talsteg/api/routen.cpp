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

namespace {

// One entry: the handler over its part, behind the guard with its method. The part outlives
// the server (the bridge owns it and stops the server first).
template <class Teil>
Route route(const Bruecke& b, std::string pfad, std::string methode, Teil& teil,
            Antwort (*handler)(Teil&, Anfrage&)) {
  return Route{std::move(pfad), bewacht(b.host, b.token, std::move(methode),
                                        [&teil, handler](Anfrage& a) { return handler(teil, a); })};
}

}  // namespace

Router routen(Bruecke& b) {
  archiv::Speicher& archiv = *b.speicher;
  Router router;
  router.push_back(route(b, "/status", "GET", b, statusRoute));
  router.push_back(route(b, "/anmelden", "POST", b, anmeldenRoute));
  router.push_back(route(b, "/abmelden", "POST", b, abmeldenRoute));
  router.push_back(route(b, "/chats", "GET", archiv, chatsRoute));
  router.push_back(route(b, "/nachrichten", "GET", archiv, nachrichtenRoute));
  router.push_back(route(b, "/suche", "GET", archiv, sucheRoute));
  router.push_back(route(b, "/medien", "POST", b, medienRoute));
  router.push_back(route(b, "/senden", "POST", b, sendenRoute));
  router.push_back(route(b, "/selbst", "GET", b, selbstListe));
  router.push_back(route(b, "/selbst/senden", "POST", b, selbstSenden));
  return router;
}

}  // namespace talsteg
