# The Windows build's libraries: zlib from Debian's mingw-w64 package, the ones Debian
# packages only for the host cross-built by scripts/windows-libs into VELMORA_WINDOWS_LIBS,
# the header-only ones from the host, and googletest built from its Debian sources.
# The target names are the Linux build's, so the rooms' CMakeLists read the same.
if(NOT VELMORA_WINDOWS_LIBS OR NOT EXISTS ${VELMORA_WINDOWS_LIBS}/.built)
  message(FATAL_ERROR "VELMORA_WINDOWS_LIBS must name the prefix scripts/windows-libs prints")
endif()
# Static only: an import library (.dll.a) would tie the programs to DLLs nobody ships.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# The target's libstdc++ (12) waits on atomics without a futex and can miss a wake-up (GCC
# bug 106183). A stop_callback whose callback runs on the stopping thread waits on such a
# semaphore when it is destroyed, so a stopped task could hang there for good (seen as
# tests that hang now and then under load). POSIX semaphores serve those waits instead;
# the whole build takes the same choice, as it changes the semaphore's layout.
add_compile_definitions(_GLIBCXX_USE_POSIX_SEMAPHORE=1)

find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)

# windows_library(TARGET FILE [DEFINES ...] [LIBS ...]): one cross-built static library.
function(windows_library target file)
  cmake_parse_arguments(A "" "" "DEFINES;LIBS" ${ARGN})
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${VELMORA_WINDOWS_LIBS}/lib/${file}
    INTERFACE_INCLUDE_DIRECTORIES ${VELMORA_WINDOWS_LIBS}/include
    INTERFACE_COMPILE_DEFINITIONS "${A_DEFINES}"
    INTERFACE_LINK_LIBRARIES "${A_LIBS}")
endfunction()
windows_library(OpenSSL::Crypto libcrypto.a LIBS ws2_32 gdi32 crypt32)
windows_library(OpenSSL::SSL libssl.a LIBS OpenSSL::Crypto)
windows_library(PkgConfig::CURL libcurl.a DEFINES CURL_STATICLIB
  LIBS ws2_32 crypt32 bcrypt advapi32 winmm)
windows_library(PkgConfig::RE2 libre2.a LIBS Threads::Threads)
windows_library(PkgConfig::LIBZIP libzip.a DEFINES ZIP_STATIC LIBS ZLIB::ZLIB advapi32 bcrypt)
windows_library(PkgConfig::PNG libpng16.a LIBS ZLIB::ZLIB)
windows_library(PkgConfig::QRENCODE libqrencode.a)
windows_library(PkgConfig::UTF8PROC libutf8proc.a DEFINES UTF8PROC_STATIC)

# The host's header-only libraries through a folder that holds only them, never all of
# /usr/include, whose other headers are the host's and would shadow the target's.
set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers})
foreach(dir boost nlohmann tl fmt)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing; run scripts/setup")
  endif()
  file(CREATE_LINK /usr/include/${dir} ${host_headers}/${dir} SYMBOLIC)
endforeach()
# host_header_library(TARGET [DEFINES ...] [LIBS ...])
function(host_header_library target)
  cmake_parse_arguments(A "" "" "DEFINES;LIBS" ${ARGN})
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${host_headers}
    INTERFACE_COMPILE_DEFINITIONS "${A_DEFINES}"
    INTERFACE_LINK_LIBRARIES "${A_LIBS}")
endfunction()
# Asio on Windows 10 and later: Winsock with its extension functions.
host_header_library(Boost::headers DEFINES _WIN32_WINNT=0x0A00 LIBS ws2_32 mswsock)
host_header_library(nlohmann_json::nlohmann_json)
host_header_library(tl::expected)
host_header_library(fmt::fmt DEFINES FMT_HEADER_ONLY)

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# googletest itself names its targets GTest::gtest, GTest::gmock_main and so on.
