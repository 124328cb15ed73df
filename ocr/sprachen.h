// Language tags to Tesseract models: the primary subtag picks the model ("de-DE" -> deu,
// "en-US" -> eng, "zh-Hant" -> chi_tra), and only models installed in the tessdata folder count.
// Pure functions apart from reading the file system; any thread may call them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ocr {

// The Tesseract model name for a tag, or nullopt when the tag names no known language.
std::optional<std::string> modellFuer(std::string_view tag);

// The models for the tags, in order, each once, leaving out tags whose model is not
// installed in `ordner`. Empty when no tag has a usable model.
std::vector<std::string> installierteModelle(const std::vector<std::string>& tags, const std::string& ordner);

// The tessdata folder: TESSDATA_PREFIX (the folder itself or its parent) when it holds models,
// else the first of the usual system folders that does; nullopt when none does.
std::optional<std::string> tessdataOrdner(const char* umgebung);

}  // namespace ocr
