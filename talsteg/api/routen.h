// The route table of the bridge's HTTP API and the handlers of the bridge's own routes.
// routen is called once at start-up; the handlers run on the server's handler threads, several at once.
#pragma once

#include "talsteg/api/server.h"

namespace talsteg {

class Bruecke;

// The ten routes, each behind the guard with its method.
Router routen(Bruecke& bruecke);

// GET /status: the status record.
Antwort statusRoute(Bruecke& bruecke, Anfrage& anfrage);
// POST /anmelden: start linking or reconnect; 502 "anmeldung" when that fails to start.
Antwort anmeldenRoute(Bruecke& bruecke, Anfrage& anfrage);
// POST /abmelden: log out and erase everything; the process ends shortly after.
Antwort abmeldenRoute(Bruecke& bruecke, Anfrage& anfrage);

}  // namespace talsteg
