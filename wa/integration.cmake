# The client library against the real wa-dienst over loopback. Included by wa/CMakeLists.txt
# after the service's own file, so that the target wa-dienst exists here.
if(TARGET wa-dienst)
  neuer_test(wa_dienst_test
    QUELLEN src/dienst_test.cpp
    BIBLIOTHEKEN wa gemeinsam OpenSSL::Crypto
    NEBENLAEUFIG)
  target_compile_definitions(wa_dienst_test PRIVATE WA_DIENST_PROGRAMM="$<TARGET_FILE:wa-dienst>")
  add_dependencies(wa_dienst_test wa-dienst)
endif()
