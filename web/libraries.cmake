# The browser edition's libraries under the names the desktop build finds
# them by, so every module's CMakeLists reads the same on both targets.
# SDL 1.2, SDL_image, SDL_mixer and WebGL come with emscripten; zlib and
# FreeType are built from Debian's sources by scripts/web-libs.sh.
set(KV_WEB_LIBS "${CMAKE_BINARY_DIR}/deps" CACHE PATH "Prefix of the libraries built by scripts/web-libs.sh")
if(NOT EXISTS "${KV_WEB_LIBS}/.complete")
  message(FATAL_ERROR "The browser edition's libraries are missing from ${KV_WEB_LIBS}: "
                      "run scripts/web-libs.sh ${KV_WEB_LIBS} first")
endif()

# Links through emcc need node-acorn from Debian's node modules.
set(CMAKE_C_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)

add_library(PkgConfig::SDL INTERFACE IMPORTED)
target_include_directories(PkgConfig::SDL INTERFACE ${EMSCRIPTEN_SYSROOT}/include/SDL)
target_link_options(PkgConfig::SDL INTERFACE -lSDL)
set(SDL_INCLUDE_DIRS ${EMSCRIPTEN_SYSROOT}/include/SDL)

add_library(PkgConfig::SDL_IMAGE INTERFACE IMPORTED)
target_link_libraries(PkgConfig::SDL_IMAGE INTERFACE PkgConfig::SDL)
add_library(PkgConfig::SDL_MIXER INTERFACE IMPORTED)
target_link_libraries(PkgConfig::SDL_MIXER INTERFACE PkgConfig::SDL)
# The browser has no sockets: uploads go through fetch.
add_library(PkgConfig::SDL_NET INTERFACE IMPORTED)

add_library(PkgConfig::FREETYPE STATIC IMPORTED)
set_target_properties(PkgConfig::FREETYPE PROPERTIES
  IMPORTED_LOCATION ${KV_WEB_LIBS}/lib/libfreetype.a
  INTERFACE_INCLUDE_DIRECTORIES ${KV_WEB_LIBS}/include/freetype2)

add_library(ZLIB::ZLIB STATIC IMPORTED)
set_target_properties(ZLIB::ZLIB PROPERTIES
  IMPORTED_LOCATION ${KV_WEB_LIBS}/lib/libz.a
  INTERFACE_INCLUDE_DIRECTORIES ${KV_WEB_LIBS}/include)
# replay/ asks for ZLIB by find_package; these answer it with the target above.
set(ZLIB_INCLUDE_DIR ${KV_WEB_LIBS}/include CACHE PATH "")
set(ZLIB_LIBRARY ${KV_WEB_LIBS}/lib/libz.a CACHE FILEPATH "")

# WebGL through the GLES2 headers; the desktop's GL 1.1 has no place here.
add_library(OpenGL::GL INTERFACE IMPORTED)
add_library(PkgConfig::GLU INTERFACE IMPORTED)

# One thread: the frame loop runs the ticks itself, so locks never contend.
add_library(Threads::Threads INTERFACE IMPORTED)
