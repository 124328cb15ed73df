#include "talsteg/archiv/inhalt.h"

#include "gemeinsam/utf8.h"

namespace talsteg {

namespace {

// "a b" with white space removed at both ends; used for document and location texts.
std::string paar(const std::string& a, const std::string& b) {
  return std::string(gemeinsam::trimme(a + " " + b));
}

}  // namespace

std::string textVon(const wa::proto::Message* inhalt) {
  if (inhalt == nullptr) {
    return "";
  }
  const wa::proto::Message& m = *inhalt;
  if (!m.conversation().empty()) return m.conversation();
  if (m.has_extendedtextmessage()) return m.extendedtextmessage().text();
  if (m.has_imagemessage()) return m.imagemessage().caption();
  if (m.has_videomessage()) return m.videomessage().caption();
  if (m.has_documentmessage()) {
    return paar(m.documentmessage().filename(), m.documentmessage().caption());
  }
  if (m.has_locationmessage()) return paar(m.locationmessage().name(), m.locationmessage().address());
  if (m.has_contactmessage()) return m.contactmessage().displayname();
  return "";
}

Medium medienVon(const wa::proto::Message* inhalt) {
  if (inhalt == nullptr) {
    return {};
  }
  const wa::proto::Message& m = *inhalt;
  if (m.has_audiomessage()) {
    const wa::proto::AudioMessage& audio = m.audiomessage();
    Medium medium;
    medium.art = audio.has_ptt() && audio.ptt() ? "sprachnachricht" : "audio";
    medium.mime = audio.mimetype();
    medium.sekunden = audio.seconds();
    std::string bytes;
    // The encoder fails only for messages beyond 2 GiB, which no delivered part can be;
    // its result is not examined.
    (void)audio.SerializeToString(&bytes);
    medium.bytes = std::move(bytes);
    return medium;
  }
  if (m.has_imagemessage()) return {"bild", m.imagemessage().mimetype(), 0, std::nullopt};
  if (m.has_videomessage()) {
    return {"video", m.videomessage().mimetype(), m.videomessage().seconds(), std::nullopt};
  }
  if (m.has_documentmessage()) return {"dokument", m.documentmessage().mimetype(), 0, std::nullopt};
  if (m.has_stickermessage()) return {"sticker", "", 0, std::nullopt};
  if (m.has_locationmessage()) return {"standort", "", 0, std::nullopt};
  if (m.has_contactmessage()) return {"kontakt", "", 0, std::nullopt};
  return {};
}

}  // namespace talsteg
