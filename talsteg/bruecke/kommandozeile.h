// The command line of talsteg: the options `daten` and `port`, parsed by the usual flag rules
// (one or two dashes, the value after "=" or as the next argument, parsing stops at the first
// argument that is not an option or after "--"). Pure functions; the main flow calls them.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace talsteg {

struct Optionen {
  std::string daten;
  std::int64_t port = 0;
};

// A help request ("-h", "-help"): print the option list and end with 0.
struct HilfeGewuenscht {};

// A malformed command line: print the message and the option list and end with 2.
struct AufrufFehler {
  std::string text;
};

using Kommandozeile = std::variant<Optionen, HilfeGewuenscht, AufrufFehler>;

// The arguments after the program name.
Kommandozeile leseKommandozeile(const std::vector<std::string>& argumente);

// The list of both options with their help texts, as printed on standard error.
std::string optionsListe();

// A whole number the way the flag parser reads one: optional sign, then decimal, "0x" hex,
// "0o"/"0" octal or "0b" binary digits, with "_" allowed between digits; none when malformed
// or out of range for 64 bits. The text says which.
std::variant<std::int64_t, std::string> leseGanzzahl(const std::string& text);

}  // namespace talsteg
