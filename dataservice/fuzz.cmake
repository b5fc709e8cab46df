# libFuzzer targets of the identifier ciphers' readers (built with clang and
# ORVA_FUZZ=ON); seeds are in testdata/fuzz/<target>/.
foreach(target lb_base64_fuzz lb_cipher_text_fuzz)
  add_executable(${target} ${CMAKE_CURRENT_SOURCE_DIR}/${target}.cpp)
  target_link_libraries(${target} PRIVATE orva_ciphers)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  orva_warnings(${target})
endforeach()
