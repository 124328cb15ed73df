// The output lines of `ocr`: one compact JSON object per line. Pure functions; any thread may
// call them. The caller writes the line feed and flushes.
#pragma once

#include <string>
#include <string_view>

namespace ocr {

// {"fehler":code} for the errors that end the run ("aufruf", "pdf", "passwort").
std::string fehlerZeile(std::string_view code);

// {"seite":n,"text":text} and, when fehler is not empty, "fehler" ("bild", "vision").
std::string seitenZeile(long long seite, std::string_view text, std::string_view fehler = {});

}  // namespace ocr
