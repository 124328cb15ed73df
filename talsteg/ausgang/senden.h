// Sending a plain text through the client and archiving the sent copy; shared by POST /senden
// and POST /selbst/senden. The deadline is a parameter so that tests can shorten it; the
// routes pass kSendeFrist. Called on HTTP request threads; any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "gemeinsam/json.h"
#include "talsteg/archiv/speicher.h"
#include "wa/client.h"

namespace talsteg {

class Bruecke;

inline constexpr std::chrono::milliseconds kSendeFrist = std::chrono::seconds(30);
// The longest text a send takes, in code points.
inline constexpr std::size_t kHoechstZeichen = 4000;

// Sends a message whose only content is the text, with the given deadline; the library's
// error text on failure.
std::expected<wa::SendResponse, std::string> sendeText(wa::Client& client, const wa::Jid& an,
                                                       std::string_view text,
                                                       std::chrono::milliseconds frist);

// Upserts the chat row and the sent copy as an own message in one transaction: either both
// rows are written or neither. The send stands either way (the service has the message); a
// failed write is reported on standard error (see meldeFehlendeKopie) and the message is then
// missing from the archive.
std::expected<void, archiv::Fehler> archiviereGesendet(archiv::Speicher& speicher,
                                                       const wa::Jid& an,
                                                       std::string_view absender,
                                                       const wa::SendResponse& antwort,
                                                       std::string_view text);

// Reports a sent copy the archive could not take: one line on standard error that names the
// message, unless the store was closed for shutdown or erasure (no fault to report).
void meldeFehlendeKopie(const std::expected<void, archiv::Fehler>& ergebnis, std::string_view id);

// `senden` of the bridge with the deadline given: the chat test, the connection test, the
// send and the archived copy; {"id","zeit"} or the error text.
std::expected<gemeinsam::Json, std::string> sendenMitFrist(Bruecke& bruecke, std::string_view chat,
                                                           std::string_view text,
                                                           std::chrono::milliseconds frist);

}  // namespace talsteg
