# The LZMA SDK's C sources, installed by Debian's lzma-dev under /usr/include/lzma.
# They are compiled from there, never copied into this tree.
find_path(LZMA_SDK_DIR NAMES LzmaDec.c LzmaDec.h Types.h
          PATHS /usr/include/lzma NO_DEFAULT_PATH)
if(NOT LZMA_SDK_DIR OR NOT EXISTS "${LZMA_SDK_DIR}/LzmaDec.c")
  message(FATAL_ERROR
    "LZMA SDK sources not found (/usr/include/lzma/LzmaDec.c): install the "
    "Debian package lzma-dev (make deps does it)")
endif()
set(LZMA_SDK_DEC_SOURCE "${LZMA_SDK_DIR}/LzmaDec.c")
set(LZMA_SDK_ENC_SOURCES "${LZMA_SDK_DIR}/LzmaEnc.c" "${LZMA_SDK_DIR}/LzFind.c")
