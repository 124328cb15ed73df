// Audio for the media server: encrypts the plain bytes the way the client expects media,
// stores the file and describes it as an AudioMessage. Network thread only (it stores into
// the media server).
#pragma once

#include <expected>

#include "wa/dienst/befehle.h"
#include "wa/dienst/medien.h"

namespace wa::dienst {

std::expected<proto::AudioMessage, Fehler> legeAudioAb(const AudioBefehl& befehl,
                                                       MedienServer& medien);

}  // namespace wa::dienst
