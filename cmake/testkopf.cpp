// Carries the tests' precompiled header (testkopf.h); has no code of its own.
