# build/bin/talsteg and its black-box tests.
add_executable(talsteg ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(talsteg PRIVATE talsteg_kern)
streng(talsteg)
bibkopf_nutzen(talsteg)

neuer_test(talsteg_programm_test
  QUELLEN ${CMAKE_CURRENT_SOURCE_DIR}/programm_test.cpp
  BIBLIOTHEKEN talsteg_testhilfe
  NEBENLAEUFIG ZEIT 120)
add_dependencies(talsteg_programm_test talsteg)

if(TARGET wa-dienst)
  neuer_test(talsteg_dienst_test
    QUELLEN ${CMAKE_CURRENT_SOURCE_DIR}/dienst_test.cpp
    BIBLIOTHEKEN talsteg_testhilfe
    NEBENLAEUFIG ZEIT 180)
  add_dependencies(talsteg_dienst_test talsteg wa-dienst)
endif()
