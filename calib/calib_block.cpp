/*
 * Calibration blocks are a 16-byte sync word, a 4-byte little-endian text length, then base64 text
 * of AES-ECB ciphertext. DecodeCalibrationBlock finds the sync word, decodes and deciphers the
 * text, and puts the sync word back in front. That yields the list ParseTlvList reads: sync word,
 * data length, entry count, four unread bytes, then type-length-value entries.
 * BuildCalibrationBlock makes the reverse trip, and FindTlvEntry looks entries up in the parsed
 * Reader.
 */
#include "calib/calib_block.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "calib/aes_ecb.h"

namespace kv {

const std::uint8_t kCalibSyncWord[kSyncWordLength] = {'D', 'O', 'R', 'V', 'A', 'N', 'T', 'E',
                                                      'C', 'H', 'N', 'O', 'L', 'O', 'G', 'Y'};

const std::uint8_t kCalibrationKey[16] = {'7', '0', '7', '0', '7', '0', '7', '0',
                                          '8', '1', '8', '1', '8', '1', '8', '1'};

namespace {

// Offset of the base64 text from the first byte of the sync word.
constexpr std::size_t kTextOffset = 20;

int Base64Value(std::uint8_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::uint32_t ReadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t ReadLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

// On a hit, *leftsize counts the bytes from the sync word's first byte to the end of the buffer.
// On a miss it is 15 for a scanned buffer, or length when the buffer was null or shorter than the
// sync word.
bool FindSyncWord(const std::uint8_t* buffer, std::size_t length, std::size_t* leftsize) {
  std::size_t left = length;
  if (buffer && length >= kSyncWordLength) {
    const std::uint8_t* end = buffer + length;
    const std::uint8_t* hit =
        std::search(buffer, end, kCalibSyncWord, kCalibSyncWord + kSyncWordLength);
    if (hit != end) {
      if (leftsize) *leftsize = static_cast<std::size_t>(end - hit);
      return true;
    }
    left = kSyncWordLength - 1;  // the scan stopped when fewer than 16 bytes remained
  }
  if (leftsize) *leftsize = left;
  return false;
}

// Decoding stops at the first byte outside the base64 alphabet, so '=' padding or a trailing zero
// ends the text; it appends to out and returns the bytes added. Example: "TWE" leaves group 79236
// with count 3, giving bytes 77 and 97.
std::size_t DecodeBase64Text(const std::uint8_t* text, const std::uint8_t* textEnd,
                             std::vector<std::uint8_t>* out) {
  std::size_t before = out->size();
  std::uint32_t group = 0;
  int count = 0;
  for (const std::uint8_t* p = text; p < textEnd; ++p) {
    int v = Base64Value(*p);
    if (v < 0) break;
    group = (group << 6) | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      out->push_back(static_cast<std::uint8_t>(group >> 16));
      out->push_back(static_cast<std::uint8_t>(group >> 8));
      out->push_back(static_cast<std::uint8_t>(group));
      group = 0;
      count = 0;
    }
  }
  // A trailing group of 2 or 3 characters carries 1 or 2 bytes; 1 carries none.
  if (count == 2) {
    out->push_back(static_cast<std::uint8_t>(group >> 4));
  } else if (count == 3) {
    out->push_back(static_cast<std::uint8_t>(group >> 10));
    out->push_back(static_cast<std::uint8_t>(group >> 2));
  }
  return out->size() - before;
}

std::vector<std::uint8_t> EncodeBase64(const std::uint8_t* data, std::size_t length) {
  // EVP_EncodeBlock writes 4 characters per 3 input bytes plus a terminating zero, which the
  // resize drops: 32 bytes need 45 and keep 44.
  std::vector<std::uint8_t> text(4 * ((length + 2) / 3) + 1);
  int n = EVP_EncodeBlock(text.data(), data, static_cast<int>(length));
  text.resize(static_cast<std::size_t>(n));
  return text;
}

BlockResult DecodeCalibrationBlock(const CalibrationPayload& payload,
                                   std::vector<std::uint8_t>* decrypted) {
  decrypted->clear();
  const std::uint8_t* data = payload.pData.data();
  // An lSize of zero or less gives an empty range and so NoSyncWord.
  std::size_t size = payload.lSize > 0 ? std::min(static_cast<std::size_t>(payload.lSize),
                                                  payload.pData.size())
                                       : 0;
  std::size_t left = 0;
  if (!FindSyncWord(data, size, &left)) return BlockResult::NoSyncWord;
  const std::uint8_t* sync = data + (size - left);
  const std::uint8_t* end = data + size;
  // The 4-byte length field after the sync word is not read: decoding runs to the first non-base64
  // byte instead. With 20 or fewer bytes from the sync word the range is empty and the result is
  // DecodedNothing.
  const std::uint8_t* text = left > kTextOffset ? sync + kTextOffset : end;

  // The decode buffer keeps 16 bytes in front for the sync word that heads the
  // deciphered list.
  std::vector<std::uint8_t> decoded;
  try {
    decoded.reserve(kSyncWordLength + (static_cast<std::size_t>(end - text) + 3) / 4 * 3 + 1);
  } catch (const std::bad_alloc&) {
    return BlockResult::NoMemory;
  }
  decoded.assign(kCalibSyncWord, kCalibSyncWord + kSyncWordLength);
  if (DecodeBase64Text(text, end, &decoded) == 0) return BlockResult::DecodedNothing;

  std::vector<std::uint8_t> plain;
  // A decoded length that is not a whole number of 16-byte blocks fails here as DecryptFailed.
  if (AesEcbDecrypt(kCalibrationKey, sizeof kCalibrationKey, decoded.data() + kSyncWordLength,
                    decoded.size() - kSyncWordLength, &plain) != CipherCode::kOk)
    return BlockResult::DecryptFailed;
  // Two spare zero bytes behind the plaintext, as the entry reader expects.
  decrypted->reserve(kSyncWordLength + plain.size() + 2);
  decrypted->assign(kCalibSyncWord, kCalibSyncWord + kSyncWordLength);
  decrypted->insert(decrypted->end(), plain.begin(), plain.end());
  return BlockResult::Ok;
}

// Returns 1 when the first 16 bytes are not the sync word and 2 when the stated data length
// exceeds the buffer. Otherwise it returns 0, also for a buffer too short for the header, with
// count left at 0 by the zeroing. Entries start at offset 28 and are recorded until the stated
// count, kMaxTlvEntries or the buffer end is reached.
int ParseTlvList(const std::uint8_t* buffer, std::size_t length, Reader* reader) {
  std::memset(reader, 0, sizeof *reader);
  if (!buffer || length < 16) return 0;
  std::memcpy(reader->Header.magic, buffer, 16);
  if (std::memcmp(reader->Header.magic, kCalibSyncWord, kSyncWordLength) != 0) return 1;
  if (length < 24) return 0;
  reader->Header.dataLength = ReadLe32(buffer + 16);
  if (reader->Header.dataLength > length) return 2;
  reader->Header.iTLVNum = ReadLe32(buffer + 20);
  std::size_t offset = 28;
  for (std::uint32_t i = 0; i < reader->Header.iTLVNum && reader->count < kMaxTlvEntries; ++i) {
    if (offset + 4 > length) break;
    std::uint16_t type = ReadLe16(buffer + offset);
    std::uint16_t len = ReadLe16(buffer + offset + 2);
    if (offset + 4 + len > length) break;  // a value that runs past the end is not recorded
    reader->entries[reader->count++] = {type, len, buffer + offset + 4};
    offset += 4 + static_cast<std::size_t>(len);
  }
  return 0;
}

// Returns the first entry of that type, so a later duplicate is never found; null when none
// matches.
const TlvEntry* FindTlvEntry(const Reader& reader, std::uint16_t type) {
  for (int i = 0; i < reader.count; ++i)
    if (reader.entries[i].type == type) return &reader.entries[i];
  return nullptr;
}

std::vector<std::uint8_t> BuildCalibrationBlock(const std::vector<BlockEntry>& entries) {
  // Plaintext: data length, entry count, 4 unread bytes, then the entries. The data
  // length counts the whole list including the 16-byte header the reader puts in front.
  std::vector<std::uint8_t> plain(12, 0);
  for (const BlockEntry& e : entries) {
    std::uint16_t len = static_cast<std::uint16_t>(e.value.size());
    plain.push_back(static_cast<std::uint8_t>(e.type));
    plain.push_back(static_cast<std::uint8_t>(e.type >> 8));
    plain.push_back(static_cast<std::uint8_t>(len));
    plain.push_back(static_cast<std::uint8_t>(len >> 8));
    plain.insert(plain.end(), e.value.begin(), e.value.begin() + len);
  }
  // Example: one entry with a 3-byte value makes plain 12 + 4 + 3 = 19 bytes, so the data length
  // is 35, the size of the list ParseTlvList sees once the sync word is in front.
  std::uint32_t dataLength = static_cast<std::uint32_t>(plain.size() + kSyncWordLength);
  std::uint32_t count = static_cast<std::uint32_t>(entries.size());
  for (int i = 0; i < 4; ++i) {
    plain[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(dataLength >> (8 * i));
    plain[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(count >> (8 * i));
  }
  std::vector<std::uint8_t> cipher;
  // The key is fixed and of a valid length: only a broken libcrypto fails here, which
  // leaves the cipher text empty.
  (void)AesEcbEncrypt(kCalibrationKey, sizeof kCalibrationKey, plain.data(), plain.size(), &cipher);
  std::vector<std::uint8_t> text = EncodeBase64(cipher.data(), cipher.size());

  // The block is the sync word, the text length in little-endian order, the text and a closing
  // zero byte; DecodeCalibrationBlock skips the first 20 bytes.
  std::vector<std::uint8_t> block(kCalibSyncWord, kCalibSyncWord + kSyncWordLength);
  std::uint32_t textLength = static_cast<std::uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) block.push_back(static_cast<std::uint8_t>(textLength >> (8 * i)));
  block.insert(block.end(), text.begin(), text.end());
  block.push_back(0);
  return block;
}

}  // namespace kv
