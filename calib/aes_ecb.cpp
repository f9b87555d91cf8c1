/*
 * Both directions run through Run, which picks the AES variant from the key length, checks the
 * input size, and makes one update-and-final pass into a scratch buffer that is then trimmed to
 * the bytes written. The public functions only reject a null output vector before handing over,
 * and the output is cleared first, so it is empty on every failure.
 */
#include "calib/aes_ecb.h"

#include <openssl/evp.h>

#include <memory>

#include "calib/calib_codes.h"

namespace kv {
namespace {

// Frees the libcrypto context when the unique_ptr goes out of scope, so each early return in Run
// releases it.
struct CtxDeleter {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

const EVP_CIPHER* EcbCipher(std::size_t keyLen) {
  switch (keyLen) {
    case 16: return EVP_aes_128_ecb();
    case 24: return EVP_aes_192_ecb();
    case 32: return EVP_aes_256_ecb();
    default: return nullptr;
  }
}

CipherCode Run(bool encrypt, const std::uint8_t* key, std::size_t keyLen, const std::uint8_t* in,
               std::size_t inLen, std::vector<std::uint8_t>* out) {
  out->clear();
  const EVP_CIPHER* cipher = EcbCipher(keyLen);
  if (!key || !cipher) return CipherCode::kBadKeyLength;
  if (!encrypt && (inLen == 0 || inLen % 16 != 0)) {
    // No block at all carries no padding; a partial block cannot be deciphered.
    return inLen == 0 ? CipherCode::kBadPadding : CipherCode::kNotWholeBlocks;
  }
  // Keeps inLen + 32 within int, the length type libcrypto takes and the type written + tail is
  // summed in.
  if (inLen > static_cast<std::size_t>(INT32_MAX) - 32) return CipherCode::kBadMode;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return CipherCode::kBadMode;
  const unsigned char zeroIv[16] = {};  // ECB takes no vector
  if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key, zeroIv, encrypt ? 1 : 0) != 1)
    return CipherCode::kBadMode;
  EVP_CIPHER_CTX_set_padding(ctx.get(), 1);
  // Padding adds at most one 16-byte block, so 32 spare bytes cover both writes; encrypting 32
  // bytes yields 48.
  std::vector<std::uint8_t> buffer(inLen + 32);
  int written = 0;
  int tail = 0;
  if (EVP_CipherUpdate(ctx.get(), buffer.data(), &written, in, static_cast<int>(inLen)) != 1)
    return CipherCode::kBadMode;
  // On decryption the final step checks the PKCS#7 padding, so a failure there is reported as bad
  // padding.
  if (EVP_CipherFinal_ex(ctx.get(), buffer.data() + written, &tail) != 1)
    return encrypt ? CipherCode::kBadMode : CipherCode::kBadPadding;
  buffer.resize(static_cast<std::size_t>(written + tail));
  *out = std::move(buffer);
  return CipherCode::kOk;
}

}  // namespace

CipherCode AesEcbDecrypt(const std::uint8_t* key, std::size_t keyLen, const std::uint8_t* in,
                         std::size_t inLen, std::vector<std::uint8_t>* plain) {
  if (!plain) return CipherCode::kBadMode;
  return Run(false, key, keyLen, in, inLen, plain);
}

CipherCode AesEcbEncrypt(const std::uint8_t* key, std::size_t keyLen, const std::uint8_t* in,
                         std::size_t inLen, std::vector<std::uint8_t>* cipher) {
  if (!cipher) return CipherCode::kBadMode;
  return Run(true, key, keyLen, in, inLen, cipher);
}

}  // namespace kv
