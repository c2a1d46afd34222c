# Locates the Debian packages the program is built on (scripts/setup.sh installs them).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Qt6 COMPONENTS Widgets Gui Core QUIET)
find_package(CURL QUIET)
find_package(OpenSSL QUIET COMPONENTS Crypto)
find_package(ZLIB QUIET)
pkg_check_modules(MINIZIP QUIET IMPORTED_TARGET minizip)

find_path(TINYXML_INCLUDE_DIR tinyxml.h)
find_library(TINYXML_LIBRARY tinyxml)
if(TINYXML_INCLUDE_DIR AND TINYXML_LIBRARY AND NOT TARGET vexa::tinyxml)
  add_library(vexa::tinyxml INTERFACE IMPORTED)
  # Debian builds TinyXML with its STL option; the headers must agree.
  set_target_properties(vexa::tinyxml PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${TINYXML_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES ${TINYXML_LIBRARY}
    INTERFACE_COMPILE_DEFINITIONS TIXML_USE_STL)
endif()

if(VEXA_TESTS)
  find_package(GTest REQUIRED)
endif()
find_package(benchmark QUIET)
