# unicorn, the emulator under board-sim and the bare emulator, as the target
# unicorn::unicorn: Debian's libunicorn-dev, through pkg-config or by its files.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(UNICORN IMPORTED_TARGET GLOBAL unicorn)
endif()
if(UNICORN_FOUND)
  add_library(unicorn::unicorn ALIAS PkgConfig::UNICORN)
else()
  find_library(UNICORN_LIBRARY unicorn)
  find_path(UNICORN_INCLUDE_DIR unicorn/unicorn.h)
  if(NOT UNICORN_LIBRARY OR NOT UNICORN_INCLUDE_DIR)
    message(FATAL_ERROR "unicorn not found: install the Debian package libunicorn-dev (make deps does it)")
  endif()
  add_library(unicorn::unicorn UNKNOWN IMPORTED GLOBAL)
  set_target_properties(unicorn::unicorn PROPERTIES
    IMPORTED_LOCATION ${UNICORN_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${UNICORN_INCLUDE_DIR})
endif()
