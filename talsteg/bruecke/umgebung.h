// Taking the API secret out of the process environment. Called once by the main flow before
// any thread starts (the environment is not thread-safe).
#pragma once

#include <string>

namespace talsteg {

// Reads the variable, removes it from the environment and overwrites its bytes where they
// lie, so that the secret cannot be read from the process's initial environment block
// (/proc/<pid>/environ) either. Empty when the variable is not set.
std::string nimmAusUmgebung(const char* name);

}  // namespace talsteg
