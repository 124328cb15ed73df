// Sending a plain text through the client and archiving the sent copy; shared by POST /senden
// and POST /selbst/senden. The deadline is a parameter so that tests can shorten it; the
// routes pass kSendeFrist. Called on HTTP request threads; any thread.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "gemeinsam/json.h"
#include "talsteg/archiv/speicher.h"
#include "wa/client.h"

namespace talsteg {

class Bruecke;

inline constexpr std::chrono::milliseconds kSendeFrist = std::chrono::seconds(30);

// Sends a message whose only content is the text, with the given deadline; the library's
// error text on failure.
std::expected<wa::SendResponse, std::string> sendeText(wa::Client& client, const wa::Jid& an,
                                                       std::string_view text,
                                                       std::chrono::milliseconds frist);

// Upserts the chat row and inserts the sent copy as an own message, in this order; store
// errors are not examined (the message is then missing from the archive).
void archiviereGesendet(archiv::Speicher& speicher, const wa::Jid& an, std::string_view absender,
                        const wa::SendResponse& antwort, std::string_view text);

// `senden` of the bridge with the deadline given: the chat test, the connection test, the
// send and the archived copy; {"id","zeit"} or the error text.
std::expected<gemeinsam::Json, std::string> sendenMitFrist(Bruecke& bruecke, std::string_view chat,
                                                           std::string_view text,
                                                           std::chrono::milliseconds frist);

}  // namespace talsteg
