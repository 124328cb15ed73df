#include "talsteg/archiv/chat.h"

namespace archiv {

gemeinsam::Json alsJson(const Chat& chat) {
  gemeinsam::Json j = gemeinsam::Json::object();
  j["jid"] = chat.jid;
  j["name"] = chat.name;
  j["gruppe"] = chat.gruppe;
  j["letzte"] = chat.letzte;
  j["vorschau"] = chat.vorschau;
  return j;
}

gemeinsam::Json alsJson(const std::vector<Chat>& chats) {
  gemeinsam::Json liste = gemeinsam::Json::array();
  for (const auto& chat : chats) {
    liste.push_back(alsJson(chat));
  }
  return liste;
}

}  // namespace archiv
