// Carries the libraries' precompiled header (bibkopf.h); has no code of its own.
