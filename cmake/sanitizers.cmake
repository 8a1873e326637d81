if(VELMORA_ASAN AND VELMORA_TSAN)
  message(FATAL_ERROR "VELMORA_ASAN and VELMORA_TSAN cannot be combined")
endif()
if(VELMORA_ASAN)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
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
