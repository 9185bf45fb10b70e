// MD5 (RFC 1321), for printing the digest of an output file the way md5sum
// does, so that other tools can confirm it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class md5 {
 public:
  md5();
  void update(const uint8_t* data, size_t size);
  // The digest as 32 lower-case hex digits; the object is spent afterwards.
  std::string hex();

 private:
  void block(const uint8_t* p);
  uint32_t state_[4];
  uint64_t bytes_ = 0;
  uint8_t buffer_[64];
};
