# The browser build (emcmake): stands in for the packages that the desktop build finds
# on the system. The header-only libraries come from Debian's installed headers through
# an include folder of this build's own (a whole -I/usr/include would also bring the
# host's C library headers into the WebAssembly build); SDL2, SDL2_image, SDL2_ttf,
# SDL2_mixer, FreeType and libwebp come from scripts/web-deps's cache folder (BURROW_WEB_PREFIX).
set(BURROW_WEB_PREFIX "" CACHE PATH "Install folder of the browser libraries (scripts/web-deps)")
if(NOT BURROW_WEB_PREFIX OR NOT EXISTS "${BURROW_WEB_PREFIX}/done")
  message(FATAL_ERROR "BURROW_WEB_PREFIX must name a folder made by scripts/web-deps (./burrow web does this)")
endif()

set(BURROW_WEB_INCLUDE ${CMAKE_BINARY_DIR}/web-include)
file(MAKE_DIRECTORY ${BURROW_WEB_INCLUDE})
foreach(entry msgpack.hpp msgpack nlohmann tsl)
  if(NOT EXISTS /usr/include/${entry})
    message(FATAL_ERROR "/usr/include/${entry} is missing (scripts/install-deps installs it)")
  endif()
  file(CREATE_LINK /usr/include/${entry} ${BURROW_WEB_INCLUDE}/${entry} SYMBOLIC)
endforeach()

add_library(burrow_web_headers INTERFACE)
target_include_directories(burrow_web_headers SYSTEM INTERFACE ${BURROW_WEB_INCLUDE})
add_library(msgpack-cxx ALIAS burrow_web_headers)
add_library(nlohmann_json::nlohmann_json ALIAS burrow_web_headers)
add_library(tsl::ordered_map ALIAS burrow_web_headers)
# One thread in the browser: the engine's locks compile to nothing that blocks.
add_library(Threads::Threads INTERFACE IMPORTED)

add_library(burrow_web_sdl INTERFACE)
target_include_directories(burrow_web_sdl SYSTEM INTERFACE
  ${BURROW_WEB_PREFIX}/include/SDL2 ${BURROW_WEB_PREFIX}/include)
target_link_libraries(burrow_web_sdl INTERFACE
  ${BURROW_WEB_PREFIX}/lib/libSDL2_ttf.a ${BURROW_WEB_PREFIX}/lib/libSDL2_image.a
  ${BURROW_WEB_PREFIX}/lib/libSDL2_mixer.a
  ${BURROW_WEB_PREFIX}/lib/libSDL2.a ${BURROW_WEB_PREFIX}/lib/libfreetype.a
  ${BURROW_WEB_PREFIX}/lib/libwebp.a)
add_library(PkgConfig::BURROW_SDL ALIAS burrow_web_sdl)

# clang (the browser build's compiler) warns about fields that only some builds use.
add_compile_options(-Wno-unused-private-field)
# Built for size: a phone on a slow link downloads every byte of the wasm. Exceptions
# are WebAssembly's own (every browser since 2021 has them): the emulated ones wrap
# every call that may throw in a call out to JavaScript, a third of the wasm.
add_compile_options(-Oz -fwasm-exceptions)
add_link_options(-fwasm-exceptions)
