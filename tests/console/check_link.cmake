# cmake -DNM=<nm> -DREADELF=<readelf> -DELF=<file> -P check_link.cmake
# Fails unless ELF is a big-endian 32-bit MIPS executable that leaves no
# symbol undefined: the console path calls no library.
foreach(tool NM READELF)
  if(NOT ${tool})
    message(FATAL_ERROR "mips-linux-gnu binutils not found (${tool}); install binutils-mips-linux-gnu")
  endif()
endforeach()
if(NOT EXISTS "${ELF}")
  message(FATAL_ERROR "${ELF}: missing; build the target project first")
endif()

execute_process(COMMAND ${NM} -u ${ELF}
  RESULT_VARIABLE nm_result OUTPUT_VARIABLE undefined ERROR_VARIABLE nm_error)
if(NOT nm_result EQUAL 0)
  message(FATAL_ERROR "${ELF}: ${NM} failed: ${nm_error}")
endif()
if(NOT undefined STREQUAL "")
  message(FATAL_ERROR "${ELF}: undefined symbols, the console path calls outside itself:\n${undefined}")
endif()

execute_process(COMMAND ${READELF} -h ${ELF}
  RESULT_VARIABLE readelf_result OUTPUT_VARIABLE header ERROR_VARIABLE readelf_error)
if(NOT readelf_result EQUAL 0)
  message(FATAL_ERROR "${ELF}: ${READELF} failed: ${readelf_error}")
endif()
foreach(expected "Class:[ \t]+ELF32\n" "Data:[ \t]+2's complement, big endian\n"
                 "Machine:[ \t]+MIPS R3000\n" "Type:[ \t]+EXEC ")
  if(NOT header MATCHES "${expected}")
    message(FATAL_ERROR "${ELF}: not a big-endian ELF32 MIPS executable (no match for '${expected}'):\n${header}")
  endif()
endforeach()
