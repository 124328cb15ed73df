// The JSON form of the status record.
#include "talsteg/bruecke/zustand.h"

namespace talsteg {

gemeinsam::Json alsJson(const Zustand& zustand) {
  gemeinsam::Json j = gemeinsam::Json::object();
  j["status"] = zustand.Status;
  if (!zustand.Grund.empty()) j["grund"] = zustand.Grund;
  if (!zustand.QRBild.empty()) j["qrBild"] = zustand.QRBild;
  if (zustand.QRBis != 0) j["qrBis"] = zustand.QRBis;
  if (!zustand.Name.empty()) j["name"] = zustand.Name;
  if (!zustand.Nummer.empty()) j["nummer"] = zustand.Nummer;
  if (zustand.GesperrtBis != 0) j["gesperrtBis"] = zustand.GesperrtBis;
  j["chats"] = zustand.Chats;
  j["nachrichten"] = zustand.Nachrichten;
  j["version"] = zustand.Version;
  return j;
}

}  // namespace talsteg
