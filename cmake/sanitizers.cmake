if(VELMORA_ASAN AND VELMORA_TSAN)
  message(FATAL_ERROR "VELMORA_ASAN and VELMORA_TSAN cannot be combined")
endif()
# Properties of every test under the sanitizers, and of the tests that use up the process's
# descriptors on purpose (see velmora_test).
set(VELMORA_SANITIZER_TEST_PROPERTIES)
set(VELMORA_SANITIZER_EXHAUSTION_PROPERTIES)
if(VELMORA_ASAN)
  # Every finding ends the program. The vptr check is the one exception at compile time: it
  # probes memory through a pipe of its own, so it reports a false finding when the process
  # has no descriptor left. It stays recoverable so that the runtime can skip it in the
  # tests that exhaust descriptors, and halt_on_error makes it fatal everywhere else.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all
                      -fsanitize-recover=vptr)
  add_link_options(-fsanitize=address,undefined)
  set(ubsan "halt_on_error=1:print_stacktrace=1")
  set(VELMORA_SANITIZER_TEST_PROPERTIES ENVIRONMENT_MODIFICATION "UBSAN_OPTIONS=set:${ubsan}")
  set(VELMORA_SANITIZER_EXHAUSTION_PROPERTIES ENVIRONMENT_MODIFICATION
      "UBSAN_OPTIONS=set:${ubsan}:suppressions=${PROJECT_SOURCE_DIR}/cmake/descriptor_exhaustion.supp")
endif()
if(VELMORA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(VELMORA_FUZZ)
  # Coverage for the libraries too, not just each target's own file; the targets add the
  # fuzzer's main themselves.
  # UBSan findings end the run, so libFuzzer saves the input like any crash.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
