#pragma once
// The calibration block that camera files carry in their metadata: a 16-byte sync
// word, 4 unread bytes, then base64 text of an AES-enciphered list of entries
// (type, length, value).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv {

constexpr std::size_t kSyncWordLength = 16;
// The sync word that starts every block (and heads the deciphered entry list).
extern const std::uint8_t kCalibSyncWord[kSyncWordLength];

// The camera's fixed AES-128 key, part of its file format. Used nowhere else.
extern const std::uint8_t kCalibrationKey[16];

// Entry types.
enum CalibEntryType : std::uint16_t {
  kEntryDeviceUuid = 3,
  kEntryCameraType = 5,
  kEntryCameraPara = 7,
};

// A metadata payload found by one of the readers. lSize is 0 while nothing was
// found and -1 after a failed read.
struct CalibrationPayload {
  std::vector<std::uint8_t> pData;
  std::int32_t lSize = 0;
};

struct TlvEntry {
  std::uint16_t type;
  std::uint16_t length;
  const std::uint8_t* value;  // inside the deciphered buffer, which must outlive the Reader
};

constexpr int kMaxTlvEntries = 32;

struct Reader {
  struct {
    std::uint8_t magic[16];
    std::uint32_t dataLength;
    std::uint32_t iTLVNum;
  } Header;
  TlvEntry entries[kMaxTlvEntries];
  int count;  // entries recorded
};

// True when the sync word occurs in buffer; leftsize receives the bytes from its first
// occurrence to the end (when absent: the bytes left when fewer than 16 remained).
bool FindSyncWord(const std::uint8_t* buffer, std::size_t length, std::size_t* leftsize);

// Decodes base64 text the camera's way: the text ends at the first byte outside the
// alphabet (or at textEnd); 4 characters give 3 bytes, a trailing group of 2, 3 or
// 4 gives 1, 2 or 3 bytes, a single trailing character gives nothing. Appends the
// bytes to out and returns how many were decoded.
std::size_t DecodeBase64Text(const std::uint8_t* text, const std::uint8_t* textEnd,
                             std::vector<std::uint8_t>* out);

// Plain standard base64 with "=" padding, for writing blocks.
std::vector<std::uint8_t> EncodeBase64(const std::uint8_t* data, std::size_t length);

// Outcome of decoding a block.
enum class BlockResult { Ok, NoSyncWord, NoMemory, DecodedNothing, DecryptFailed };

// Finds the first sync word in the payload, decodes the base64 text 20 bytes after
// its start, deciphers it, and gives the entry-list buffer: the 16 sync bytes then
// the plaintext (length = plaintext + 16).
BlockResult DecodeCalibrationBlock(const CalibrationPayload& payload,
                                   std::vector<std::uint8_t>* decrypted);

// Parses the deciphered buffer into reader (zero-filled first): 0 parsed (or no
// entries, or no buffer), 1 magic differs from the sync word, 2 declared data length
// exceeds the buffer. At most 32 entries are recorded; an entry whose value runs past
// the buffer ends the list unrecorded.
int ParseTlvList(const std::uint8_t* buffer, std::size_t length, Reader* reader);

// The first recorded entry of the type, or null.
const TlvEntry* FindTlvEntry(const Reader& reader, std::uint16_t type);

// Builds a whole block ready to be put into a file: sync word, 4 bytes holding the
// text length, base64 text of the enciphered entry list, and a terminating NUL.
// Entries are (type, value) pairs.
struct BlockEntry {
  std::uint16_t type;
  std::vector<std::uint8_t> value;
};
std::vector<std::uint8_t> BuildCalibrationBlock(const std::vector<BlockEntry>& entries);

}  // namespace kv
