// The route table of the bridge's HTTP API and its handlers. Every handler is a free function
// over the part of the system it needs (the bridge, or the archive alone for the read routes),
// Antwort f(Teil&, Anfrage&), defined beside that part. routen is called once at start-up;
// the handlers run on the server's handler threads, several at once.
#pragma once

#include "talsteg/api/server.h"

namespace archiv {
class Speicher;
}

namespace talsteg {

class Bruecke;

// The ten routes, each behind the guard with its method.
Router routen(Bruecke& bruecke);

// --- api/routen.cpp ----------------------------------------------------------------------
// GET /status: the status record.
Antwort statusRoute(Bruecke& bruecke, Anfrage& anfrage);
// POST /anmelden: start linking or reconnect; 502 "anmeldung" when that fails to start.
Antwort anmeldenRoute(Bruecke& bruecke, Anfrage& anfrage);
// POST /abmelden: log out and erase everything; the process ends shortly after.
Antwort abmeldenRoute(Bruecke& bruecke, Anfrage& anfrage);

// --- archiv/lesen.cpp: they only read the archive, connected or not ------------------------
Antwort chatsRoute(archiv::Speicher& speicher, Anfrage& anfrage);
Antwort nachrichtenRoute(archiv::Speicher& speicher, Anfrage& anfrage);
Antwort sucheRoute(archiv::Speicher& speicher, Anfrage& anfrage);

// --- ausgang/ ----------------------------------------------------------------------------
// POST /senden (senden.cpp)
Antwort sendenRoute(Bruecke& bruecke, Anfrage& anfrage);
// POST /medien (medien.cpp)
Antwort medienRoute(Bruecke& bruecke, Anfrage& anfrage);
// GET /selbst and POST /selbst/senden (selbstkanal.cpp)
Antwort selbstListe(Bruecke& bruecke, Anfrage& anfrage);
Antwort selbstSenden(Bruecke& bruecke, Anfrage& anfrage);

}  // namespace talsteg
