// qrBild: a text drawn as a QR code (level M, smallest version, 8 px per module, 4-module
// quiet zone, 1-bit grey PNG) and handed out as a "data:image/png;base64," URL. Pure function;
// any thread.
#pragma once

#include <string>
#include <string_view>

namespace talsteg {

// The data URL; empty when the text cannot be encoded as a QR code.
std::string qrBild(std::string_view code);

// The PNG file alone (tests read it back); empty on failure.
std::string qrPng(std::string_view code);

}  // namespace talsteg
