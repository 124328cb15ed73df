# build/bin/talsteg and its black-box tests.
add_executable(talsteg ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(talsteg PRIVATE talsteg_kern)
streng(talsteg)
