// The 13-byte header of an LZMA-alone stream, as the host tools write and
// check it: property byte, 32-bit dictionary size, 64-bit decoded size, all
// little-endian.
#ifndef QUENVAR_IMAGE_STREAM_HEADER_HPP
#define QUENVAR_IMAGE_STREAM_HEADER_HPP

#include <array>
#include <cstddef>
#include <cstdint>

namespace stream_header {

constexpr std::size_t size = 13;
constexpr std::size_t dictionary_offset = 1;
constexpr std::size_t decoded_size_offset = 5;

// lc < 9, lp < 5 and pb < 5 give property bytes below 9 * 5 * 5.
constexpr unsigned property_limit = 9 * 5 * 5;
// The decoded size an encoder records when it did not know it.
constexpr std::uint64_t unknown_size = ~std::uint64_t{0};

struct Header {
  std::uint8_t properties;
  std::uint32_t dictionary_size;
  std::uint64_t decoded_size;
};

struct Parameters {
  unsigned lc;
  unsigned lp;
  unsigned pb;
};

constexpr std::uint8_t property_byte(Parameters p) {
  return static_cast<std::uint8_t>(p.lc + 9 * p.lp + 45 * p.pb);
}

constexpr Parameters split(std::uint8_t properties) {
  return Parameters{properties % 9u, properties / 9u % 5u, properties / 45u};
}

inline std::uint64_t read_le(const std::uint8_t* bytes, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = value << 8 | bytes[i];
  return value;
}

inline void write_le(std::uint8_t* bytes, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// `bytes` holds at least `size` bytes.
inline Header parse(const std::uint8_t* bytes) {
  return Header{bytes[0], static_cast<std::uint32_t>(read_le(bytes + dictionary_offset, 4)),
                read_le(bytes + decoded_size_offset, 8)};
}

inline std::array<std::uint8_t, size> encode(const Header& header) {
  std::array<std::uint8_t, size> bytes{};
  bytes[0] = header.properties;
  write_le(bytes.data() + dictionary_offset, header.dictionary_size, 4);
  write_le(bytes.data() + decoded_size_offset, header.decoded_size, 8);
  return bytes;
}

}  // namespace stream_header

#endif
