# A freestanding program for the board, built on the target side against the
# console path: NAME.elf as linked with LINKER_SCRIPT, and NAME.bin, its
# .text as raw bytes, for board-sim --raw or for packing as a kernel.
#
#   add_target_program(NAME LINKER_SCRIPT <script> SOURCES <files...>
#                      [DEPENDS <targets that make the script>])
function(add_target_program name)
  cmake_parse_arguments(PROGRAM "" "LINKER_SCRIPT" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${PROGRAM_SOURCES})
  if(PROGRAM_DEPENDS)
    add_dependencies(${name} ${PROGRAM_DEPENDS})
  endif()
  target_link_libraries(${name} PRIVATE console hw_mips)
  target_link_options(${name} PRIVATE -T ${PROGRAM_LINKER_SCRIPT} -Wl,--build-id=none)
  set_target_properties(${name} PROPERTIES SUFFIX .elf LINK_DEPENDS ${PROGRAM_LINKER_SCRIPT})
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary -j .text $<TARGET_FILE:${name}>
            ${CMAKE_CURRENT_BINARY_DIR}/${name}.bin
    VERBATIM)
endfunction()
