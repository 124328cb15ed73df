// Stand-in until the client library's media encryption is available on this branch.
#include "wa/dienst/audio.h"

namespace wa::dienst {

std::expected<proto::AudioMessage, Fehler> legeAudioAb(const AudioBefehl&, MedienServer&) {
  return std::unexpected(Fehler{"medien", "Audio wird noch nicht unterstützt."});
}

}  // namespace wa::dienst
