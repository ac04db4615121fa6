if(QUOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # GCC's flow analysis sees the sanitizers' instrumentation and reports uninitialised values
  # inside the standard library (<regex>'s automaton) that the plain build does not: the warning
  # stays an error in the plain build, which is where it means something.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()
