# The client library `wa` and its tests. Included by wa/CMakeLists.txt.
find_package(SQLite3 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(fmt REQUIRED)
find_package(Boost REQUIRED)
find_package(Threads REQUIRED)

add_library(wa STATIC
  src/jid.cpp
  src/props.cpp
  src/logger.cpp
  src/events.cpp
  src/media.cpp
  src/sqlite.cpp
  src/store.cpp
  src/rahmen.cpp
  src/verteiler.cpp
  src/herunterladen.cpp
  src/webnachricht.cpp
  src/client.cpp
  src/verbindung.cpp
  src/anfragen.cpp
  src/empfang.cpp
  src/zustellung.cpp)
target_include_directories(wa PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(wa PUBLIC wa_proto fmt::fmt PRIVATE SQLite::SQLite3 OpenSSL::Crypto Boost::headers Threads::Threads)
streng(wa)
bibkopf_nutzen(wa)

neues_fuzzziel(wa_medien_fuzz QUELLEN src/fuzz/medien_fuzz.cpp BIBLIOTHEKEN wa)
if(TARGET wa_medien_fuzz)
  target_include_directories(wa_medien_fuzz PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
endif()

neuer_test(wa_test
  QUELLEN src/jid_test.cpp src/media_test.cpp src/store_test.cpp src/webnachricht_test.cpp src/client_test.cpp
          src/herunterladen_test.cpp
  BIBLIOTHEKEN wa SQLite::SQLite3
  NEBENLAEUFIG)

