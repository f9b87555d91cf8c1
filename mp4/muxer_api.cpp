// The writer's entry points: create, add track, properties, write sample, finalise.
#include <cstring>
#include <new>

#include "bmff/fourcc.h"
#include "mp4/mp4_file_stream.h"
#include "mp4/mp4_muxer.h"
#include "mp4/muxer_moov.h"
#include "mp4/muxer_samples.h"
#include "mp4/muxer_types.h"

using kv::mp4::Fourcc;
using kv::mp4::MuxTrack;

namespace {

// Track ids are 1-based positions in muxer->tracks, handed out in order by MP4MuxerAddTrack. Id 0
// or an id past the end gives null, which each caller here turns into MP4_ERR_ARGUMENT.
MuxTrack* TrackById(MP4Muxer* muxer, std::uint32_t trackId) {
  if (trackId == 0 || trackId > muxer->tracks.size()) return nullptr;
  return muxer->tracks[trackId - 1].get();
}

// The scratch file is closed only when the writer owns it. A file set through MP4_MUX_SCRATCH is
// marked not owned and stays open for the caller.
void FreeMuxer(MP4Muxer* muxer) {
  if (muxer->scratch.owned) MP4BufferedFileClose(muxer->scratch.file);
  delete muxer;
}

// Copies the handler's fixed-size description into the track with memcpy, so the caller's buffer
// need not be aligned. A size below the struct gives MP4_ERR_DESC_BUFFER, and an unknown handler
// gives MP4_ERR_ARGUMENT; the comma expression sets *error and then returns false.
bool FillTrack(MuxTrack& track, std::uint32_t handler, const void* description, std::uint32_t size, int* error) {
  switch (handler) {
    case Fourcc("vide"): {
      if (size < sizeof(MP4VideoDescription)) return *error = MP4_ERR_DESC_BUFFER, false;
      MP4VideoDescription d;
      std::memcpy(&d, description, sizeof d);
      track.codec = d.codec;
      track.width = d.width;
      track.height = d.height;
      track.bitRate = d.bitRate;
      return true;
    }
    case Fourcc("soun"): {
      if (size < sizeof(MP4AudioDescription)) return *error = MP4_ERR_DESC_BUFFER, false;
      MP4AudioDescription d;
      std::memcpy(&d, description, sizeof d);
      track.codec = d.codec;
      track.channels = d.channels;
      track.sampleRate = d.sampleRate;
      track.sampleBits = d.sampleBits;
      track.bitRate = d.bitRate;
      // The audio timescale becomes the sample rate, so 48000 gives one tick per sample. With a
      // rate of 0 the track keeps the timescale it was constructed with.
      if (d.sampleRate != 0) track.timescale = d.sampleRate;
      return true;
    }
    case Fourcc("text"): {
      if (size < sizeof(MP4TextDescription)) return *error = MP4_ERR_DESC_BUFFER, false;
      MP4TextDescription d;
      std::memcpy(&d, description, sizeof d);
      track.codec = d.codec;
      track.textBox[0] = d.boxTop;
      track.textBox[1] = d.boxLeft;
      track.textBox[2] = d.boxBottom;
      track.textBox[3] = d.boxRight;
      track.textDisplayFlags = d.displayFlags;
      return true;
    }
    default:
      return *error = MP4_ERR_ARGUMENT, false;
  }
}

// Properties that name a track and carry one value.
int SetTrackValue(MP4Muxer* muxer, std::uint32_t id, const void* data, std::uint32_t size) {
  // The struct is copied before it is read, so the caller's data may be unaligned. An unknown
  // track id is rejected before any field changes.
  if (size < sizeof(MP4TrackValue)) return MP4_ERR_DESC_BUFFER;
  MP4TrackValue v;
  std::memcpy(&v, data, sizeof v);
  MuxTrack* track = TrackById(muxer, v.trackId);
  if (!track) return MP4_ERR_ARGUMENT;
  switch (id) {
    case MP4_MUX_START_CODES:
      track->startCodeMode = v.value;
      break;
    case MP4_MUX_SAMPLES_PER_CHUNK:
      track->samplesPerChunk = v.value;
      break;
    case MP4_MUX_EXTRA_DURATION:
      // This adds rather than replaces: setting 40 and then 60 gives 100 ms of extra duration.
      track->extraDurationMs += v.value;
      break;
    case MP4_MUX_ROTATION:
      // Any other angle is rejected and leaves the previous rotation in place.
      if (v.value != 0 && v.value != 90 && v.value != 180 && v.value != 270) return MP4_ERR_ARGUMENT;
      track->rotation = v.value;
      break;
    default:
      break;
  }
  return MP4_OK;
}

// Properties that name a track and carry a block of bytes.
int SetTrackData(MP4Muxer* muxer, std::uint32_t id, const void* data, std::uint32_t size) {
  if (size < sizeof(MP4TrackData)) return MP4_ERR_DESC_BUFFER;
  MP4TrackData d;
  std::memcpy(&d, data, sizeof d);
  MuxTrack* track = TrackById(muxer, d.trackId);
  // A zero length with null data is accepted and clears the stored bytes.
  if (!track || (d.length > 0 && !d.data)) return MP4_ERR_ARGUMENT;
  const auto* bytes = static_cast<const std::uint8_t*>(d.data);
  if (id == MP4_MUX_DECODER_CONFIG) {
    track->decoderConfig.assign(bytes, bytes + d.length);
  } else {
    track->handlerName.assign(reinterpret_cast<const char*>(bytes), d.length);
    // Reassigning from c_str() cuts the name at its first zero byte: "Video\0xx" with length 8
    // becomes "Video".
    track->handlerName = track->handlerName.c_str();  // up to a terminating zero
  }
  return MP4_OK;
}

// Reads a native-order 32-bit word through memcpy, which avoids an unaligned load.
std::uint32_t Word(const void* data) {
  std::uint32_t v;
  std::memcpy(&v, data, sizeof v);
  return v;
}

// Routes each id to its parser. Every branch checks the size before it reads any data.
int SetProperty(MP4Muxer* muxer, std::uint32_t id, const void* data, std::uint32_t size) {
  switch (id) {
    case MP4_MUX_DECODER_CONFIG:
    case MP4_MUX_HANDLER_NAME:
      return SetTrackData(muxer, id, data, size);
    case MP4_MUX_START_CODES:
    case MP4_MUX_SAMPLES_PER_CHUNK:
    case MP4_MUX_EXTRA_DURATION:
    case MP4_MUX_ROTATION:
      return SetTrackValue(muxer, id, data, size);
    case MP4_MUX_TIMES:
      // Creation time comes first, then modification time, as two consecutive native-order words.
      if (size < 8) return MP4_ERR_DESC_BUFFER;
      muxer->creationTime = Word(data);
      muxer->modificationTime = Word(static_cast<const std::uint8_t*>(data) + 4);
      return MP4_OK;
    case MP4_MUX_MOOV_FIRST:
    case MP4_MUX_BRAND:
    case MP4_MUX_SETTING:
      // All three ids share this 4-byte size check and then store one word each.
      if (size < 4) return MP4_ERR_DESC_BUFFER;
      if (id == MP4_MUX_MOOV_FIRST) muxer->moovFirst = Word(data);
      if (id == MP4_MUX_BRAND) muxer->majorBrand = Word(data);
      if (id == MP4_MUX_SETTING) muxer->setting = Word(data);
      return MP4_OK;
    case MP4_MUX_SCRATCH: {
      if (size < sizeof(MP4BufferedFile*)) return MP4_ERR_DESC_BUFFER;
      MP4BufferedFile* file;
      std::memcpy(&file, data, sizeof file);
      // A non-zero scratch.end means table blocks already lie in the current scratch file, so
      // switching files at that point is refused.
      if (!file || muxer->scratch.end != 0) return MP4_ERR_ARGUMENT;  // blocks already spilled elsewhere
      // A file the writer made itself is closed before the caller's file replaces it.
      if (muxer->scratch.owned) MP4BufferedFileClose(muxer->scratch.file);
      muxer->scratch.file = file;
      muxer->scratch.owned = false;
      return MP4_OK;
    }
    case MP4_MUX_USER_DATA: {
      if (size < sizeof(MP4DataBlock)) return MP4_ERR_DESC_BUFFER;
      MP4DataBlock block;
      std::memcpy(&block, data, sizeof block);
      if (block.length > 0 && !block.data) return MP4_ERR_ARGUMENT;
      const auto* bytes = static_cast<const std::uint8_t*>(block.data);
      muxer->userData.assign(bytes, bytes + block.length);
      return MP4_OK;
    }
    default:
      return MP4_OK;  // unknown ids are accepted and ignored
  }
}

}  // namespace

extern "C" {

// All five callbacks and the output handle are required. On any failure *muxer is left untouched,
// and it is set only once the writer exists.
int MP4MuxerCreate(const MP4OutputCallbacks* callbacks, const MP4OutputContext* context, MP4Muxer** muxer) {
  if (!callbacks || !context || !muxer || !context->output || !callbacks->write || !callbacks->read ||
      !callbacks->seek || !callbacks->tell || !callbacks->flush)
    return MP4_ERR_ARGUMENT;
  try {
    auto* created = new MP4Muxer();
    created->callbacks = *callbacks;
    created->output = context->output;
    created->scratch.file = context->scratch;
    if (context->scratchFolder) created->scratch.folder = context->scratchFolder;
    // This only reserves capacity; more than 100 tracks can still be added.
    created->tracks.reserve(100);
    *muxer = created;
  } catch (const std::bad_alloc&) {
    return MP4_ERR_MEMORY;
  }
  return MP4_OK;
}

// The handler is stored before the description is parsed. On failure the unique_ptr frees the
// track, so no id is used up and the next successful add still gets size()+1.
int MP4MuxerAddTrack(MP4Muxer* muxer, std::uint32_t handler, const void* description, std::uint32_t size,
                     std::uint32_t* trackId) {
  if (!muxer || !description || !trackId) return MP4_ERR_ARGUMENT;
  try {
    auto track = std::make_unique<MuxTrack>();
    track->handler = handler;
    int error = 0;
    if (!FillTrack(*track, handler, description, size, &error)) return error;
    track->id = static_cast<std::uint32_t>(muxer->tracks.size() + 1);
    *trackId = track->id;
    muxer->tracks.push_back(std::move(track));
  } catch (const std::bad_alloc&) {
    return MP4_ERR_MEMORY;
  }
  return MP4_OK;
}

int MP4MuxerSetProperty(MP4Muxer* muxer, std::uint32_t propertyId, const void* data, std::uint32_t size) {
  // Data must be non-null even for ids that are later ignored.
  if (!muxer || !data) return MP4_ERR_ARGUMENT;
  try {
    return SetProperty(muxer, propertyId, data, size);
  } catch (const std::bad_alloc&) {
    return MP4_ERR_MEMORY;
  }
}

int MP4MuxerWriteSample(MP4Muxer* muxer, std::uint32_t trackId, const void* data, const MP4SampleInfo* info) {
  if (!muxer || !info || (info->size > 0 && !data)) return MP4_ERR_ARGUMENT;
  MuxTrack* track = TrackById(muxer, trackId);
  if (!track) return MP4_ERR_ARGUMENT;
  try {
    // While headerWritten is false, each call first writes the file header, and a header failure
    // is returned before any sample data is written.
    if (!muxer->headerWritten) {
      int result = kv::mp4::WriteFileHeader(*muxer);
      if (result != 0) return result;
    }
    return kv::mp4::WriteTrackSample(*muxer, *track, static_cast<const std::uint8_t*>(data), *info);
  } catch (const std::bad_alloc&) {
    return MP4_ERR_MEMORY;
  }
}

// Stops at the first failing step: header if not yet written, then each track in order, then the
// movie box. The writer is freed whatever the result, so the pointer is invalid afterwards even on
// error.
int MP4MuxerFinalize(MP4Muxer* muxer) {
  if (!muxer) return MP4_ERR_ARGUMENT;
  int result = 0;
  try {
    if (!muxer->headerWritten) result = kv::mp4::WriteFileHeader(*muxer);
    for (auto& track : muxer->tracks)
      if (result == 0) result = kv::mp4::FinishTrack(*muxer, *track);
    if (result == 0) result = kv::mp4::WriteMovieAndPatch(*muxer);
  } catch (const std::bad_alloc&) {
    result = MP4_ERR_MEMORY;
  }
  FreeMuxer(muxer);
  return result;
}

void MP4MuxerDestroy(MP4Muxer* muxer) {
  // A null writer is ignored.
  if (muxer) FreeMuxer(muxer);
}

}  // extern "C"
