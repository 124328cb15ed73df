#include "talsteg/ausgang/weitergeleitet.h"

namespace talsteg {

namespace {

// The context info of the first present part, in the order the forwarding test reads them;
// null when no such part is present or it carries none.
const wa::proto::ContextInfo* kontextVon(const wa::proto::Message& m) {
  auto von = [](const auto& teil) -> const wa::proto::ContextInfo* {
    return teil.has_contextinfo() ? &teil.contextinfo() : nullptr;
  };
  if (m.has_contactmessage()) return von(m.contactmessage());
  if (m.has_contactsarraymessage()) return von(m.contactsarraymessage());
  if (m.has_locationmessage()) return von(m.locationmessage());
  if (m.has_livelocationmessage()) return von(m.livelocationmessage());
  if (m.has_stickermessage()) return von(m.stickermessage());
  if (m.has_pollcreationmessage()) return von(m.pollcreationmessage());
  if (m.has_pollcreationmessagev3()) return von(m.pollcreationmessagev3());
  if (m.has_extendedtextmessage()) return von(m.extendedtextmessage());
  if (m.has_imagemessage()) return von(m.imagemessage());
  if (m.has_videomessage()) return von(m.videomessage());
  if (m.has_documentmessage()) return von(m.documentmessage());
  if (m.has_audiomessage()) return von(m.audiomessage());
  return nullptr;
}

}  // namespace

bool weitergeleitet(const wa::proto::Message* inhalt) {
  if (inhalt == nullptr) {
    return false;
  }
  const wa::proto::ContextInfo* kontext = kontextVon(*inhalt);
  if (kontext == nullptr) {
    return false;
  }
  if (kontext->has_isforwarded() && kontext->isforwarded()) {
    return true;
  }
  return kontext->has_forwardingscore() && kontext->forwardingscore() > 0;
}

}  // namespace talsteg
