# wa-dienst, the service and phone simulator, and its tests. Included by wa/CMakeLists.txt.
find_package(OpenSSL REQUIRED)
find_package(Boost REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)

set(dienst_ordner ${CMAKE_CURRENT_LIST_DIR})

add_library(wa_dienst STATIC
  ${dienst_ordner}/befehle.cpp
  ${dienst_ordner}/steuerung.cpp
  ${dienst_ordner}/rahmen.cpp
  ${dienst_ordner}/zufall.cpp
  ${dienst_ordner}/ausstehend.cpp
  ${dienst_ordner}/telefon.cpp
  ${dienst_ordner}/verbindung.cpp
  ${dienst_ordner}/medien.cpp
  ${dienst_ordner}/zentrale.cpp
  ${dienst_ordner}/zentrale_befehle.cpp
  ${dienst_ordner}/dienst.cpp
  ${dienst_ordner}/audio.cpp)
# Headers are included as "wa/dienst/...".
target_include_directories(wa_dienst PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(wa_dienst PUBLIC wa_proto gemeinsam Boost::headers Threads::Threads
                                PRIVATE wa OpenSSL::Crypto fmt::fmt)
streng(wa_dienst)
bibkopf_nutzen(wa_dienst)

add_executable(wa-dienst ${dienst_ordner}/main.cpp)
target_link_libraries(wa-dienst PRIVATE wa_dienst)
streng(wa-dienst)
bibkopf_nutzen(wa-dienst)

neuer_test(wa_dienst_steuerung_test
  QUELLEN ${dienst_ordner}/steuerung_test.cpp
  BIBLIOTHEKEN wa_dienst)

neuer_test(wa_dienst_verbindungen_test
  QUELLEN ${dienst_ordner}/dienst_test.cpp ${dienst_ordner}/testklient.cpp
  BIBLIOTHEKEN wa_dienst wa
  NEBENLAEUFIG ZEIT 120)

neuer_test(wa_dienst_programm_test
  QUELLEN ${dienst_ordner}/programm_test.cpp ${dienst_ordner}/testklient.cpp
  BIBLIOTHEKEN wa_dienst
  NEBENLAEUFIG ZEIT 60)
target_compile_definitions(wa_dienst_programm_test PRIVATE WA_DIENST_PROGRAMM="$<TARGET_FILE:wa-dienst>")
add_dependencies(wa_dienst_programm_test wa-dienst)
