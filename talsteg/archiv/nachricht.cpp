#include "talsteg/archiv/nachricht.h"

namespace archiv {

gemeinsam::Json alsJson(const Nachricht& n) {
  gemeinsam::Json j = gemeinsam::Json::object();
  j["chat"] = n.chat;
  if (!n.chatName.empty()) {
    j["chatName"] = n.chatName;
  }
  j["id"] = n.id;
  j["absender"] = n.absender;
  j["absenderName"] = n.absenderName;
  j["vonMir"] = n.vonMir;
  j["zeit"] = n.zeit;
  j["text"] = n.text;
  j["art"] = n.art;
  if (n.sekunden != 0) {
    j["sekunden"] = n.sekunden;
  }
  return j;
}

gemeinsam::Json alsJson(const std::vector<Nachricht>& nachrichten) {
  gemeinsam::Json liste = gemeinsam::Json::array();
  for (const auto& n : nachrichten) {
    liste.push_back(alsJson(n));
  }
  return liste;
}

}  // namespace archiv
