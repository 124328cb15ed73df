#include "wa/dienst/audio.h"

#include <chrono>

#include "wa/media.h"

namespace wa::dienst {

std::expected<proto::AudioMessage, Fehler> legeAudioAb(const AudioBefehl& befehl,
                                                       MedienServer& medien) {
  auto verschluesselt = encryptMedia(befehl.daten, MediaType::Audio);
  if (!verschluesselt) {
    return std::unexpected(
        Fehler{"medien", "Die Audiodatei ließ sich nicht verschlüsseln: " +
                             verschluesselt.error().message});
  }
  std::string datei = std::move(verschluesselt->file);
  // A damaged copy: the stored bytes no longer match fileEncSha256.
  if (befehl.kaputt && !datei.empty()) datei[datei.size() / 2] ^= 0x5a;
  std::string pfad = medien.lege(std::move(datei));

  proto::AudioMessage audio;
  audio.set_url("http://127.0.0.1:" + std::to_string(medien.port()) + pfad);
  audio.set_mimetype(befehl.mimetype);
  audio.set_filesha256(verschluesselt->fileSha256);
  audio.set_filelength(befehl.daten.size());
  if (befehl.sekunden) audio.set_seconds(*befehl.sekunden);
  if (befehl.ptt) audio.set_ptt(*befehl.ptt);
  audio.set_mediakey(verschluesselt->mediaKey);
  audio.set_fileencsha256(verschluesselt->fileEncSha256);
  audio.set_directpath(pfad);
  audio.set_mediakeytimestamp(std::chrono::duration_cast<std::chrono::seconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count());
  return audio;
}

}  // namespace wa::dienst
