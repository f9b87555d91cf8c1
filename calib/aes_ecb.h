#pragma once
// AES in ECB mode with PKCS#7 padding (OpenSSL's libcrypto does the cipher).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "calib/calib_codes.h"

namespace kv {

// Decrypts in[0..inLen) with a 16-, 24- or 32-byte key. On success returns kOk and
// sets *plain to the plaintext without padding; otherwise a failure and *plain is
// left empty.
CipherCode AesEcbDecrypt(const std::uint8_t* key, std::size_t keyLen, const std::uint8_t* in,
                         std::size_t inLen, std::vector<std::uint8_t>* plain);

// Encrypts with PKCS#7 padding; the counterpart used to write calibration blocks.
CipherCode AesEcbEncrypt(const std::uint8_t* key, std::size_t keyLen, const std::uint8_t* in,
                         std::size_t inLen, std::vector<std::uint8_t>* cipher);

}  // namespace kv
