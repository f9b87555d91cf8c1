// The reader's entry points: open, track list, descriptions, properties, samples,
// seek and close.
#include <algorithm>
#include <cstring>
#include <new>

#include "bmff/fourcc.h"
#include "mp4/mp4_reader.h"
#include "mp4/reader_stream.h"
#include "mp4/reader_types.h"
#include "mp4/reader_walk.h"

using kv::mp4::Fourcc;
using kv::mp4::SampleRecord;
using kv::mp4::Track;

namespace {

// Room added to the largest sample for the video description's buffer size.
constexpr std::uint32_t kVideoBufferMargin = 1024;
// Buffer size advised for the audio of a stream that is not a local file.
constexpr std::uint32_t kStreamAudioBuffer = 16384;
// Bytes a caller may need in front of an audio sample; samples are delivered as stored.
constexpr std::uint32_t kAudioHeaderSize = 0;

// Saturates into the 32-bit unsigned range; the __int128 argument keeps products such as bytes *
// 8000 from overflowing first.
std::uint32_t ClampU32(__int128 v) { return static_cast<std::uint32_t>(std::clamp<__int128>(v, 0, UINT32_MAX)); }

// Media time (before the edit) to milliseconds, rounded to the nearest.
std::int32_t MediaTimeToMs(const Track& track, __int128 time) {
  // timeOffset shifts media time before scaling, and rounding is half away from zero; time 3003 at
  // timescale 30000 gives (3003000 + 15000) / 30000 = 100 ms.
  __int128 scaled = (time + track.timeOffset) * 1000;
  __int128 scale = track.timescale;
  __int128 ms = scaled >= 0 ? (scaled + scale / 2) / scale : -((-scaled + scale / 2) / scale);
  return static_cast<std::int32_t>(std::clamp<__int128>(ms, INT32_MIN, INT32_MAX));
}

std::uint32_t DurationToMs(const Track& track, __int128 duration) {
  // Rounds half up, e.g. 1001 at timescale 30000 gives (1001000 + 15000) / 30000 = 33 ms.
  return ClampU32((duration * 1000 + track.timescale / 2) / track.timescale);
}

Track* UsableTrack(MP4Spliter* reader, std::uint32_t trackId) {
  // Track ids are 1-based positions in tracks; a track is usable only with a known handler and a
  // built sample index.
  if (!reader || trackId == 0 || trackId > reader->tracks.size()) return nullptr;
  Track* track = reader->tracks[trackId - 1].get();
  return track->handler != 0 && track->indexed ? track : nullptr;
}

// The track's duration: the media header's, or the span of its samples (fragments).
std::uint32_t TrackDurationMs(const Track& track) {
  if (track.mediaDuration != 0) return DurationToMs(track, track.mediaDuration);
  if (track.samples.empty()) return 0;
  const SampleRecord& first = track.samples.front();
  const SampleRecord& last = track.samples.back();
  // The span runs from the first sample's start to the last one's end, so an initial decode time
  // is not counted as duration.
  return DurationToMs(track, static_cast<__int128>(last.dts) + last.duration - first.dts);
}

std::uint32_t BitRate(const Track& track, std::uint32_t durationMs) {
  if (track.fileBitRate != 0) return track.fileBitRate;
  if (durationMs == 0) return 0;
  // Average bits per second: bytes * 8 * 1000 / ms, e.g. 1,000,000 bytes over 10,000 ms gives
  // 800,000.
  return ClampU32(static_cast<__int128>(track.totalBytes) * 8000 / durationMs);
}

void DescribeVideo(const MP4Spliter& reader, const Track& track, MP4VideoDescription* d) {
  std::memset(d, 0, sizeof *d);
  d->codec = track.codec;
  d->durationMs = TrackDurationMs(track);
  d->width = track.width ? track.width : track.tkhdWidth;
  d->height = track.height ? track.height : track.tkhdHeight;
  // Samples over duration: 300 samples in 10,000 ms give 30.0.
  d->frameRate = d->durationMs ? static_cast<float>(track.samples.size() * 1000.0 / d->durationMs) : 0.0f;
  d->bitRate = BitRate(track, d->durationMs);
  // A local file's largest sample is known from the index; for a stream the buffer is sized from
  // the picture at 1.5 bytes per pixel, so 640x480 gives 460800 + 1024.
  if (reader.localFile)
    d->maxSampleSize = ClampU32(static_cast<__int128>(track.maxSampleSize) + kVideoBufferMargin);
  else
    d->maxSampleSize = ClampU32(static_cast<__int128>(d->width) * d->height * 3 / 2 + kVideoBufferMargin);
}

void DescribeAudio(const MP4Spliter& reader, const Track& track, MP4AudioDescription* d) {
  std::memset(d, 0, sizeof *d);
  d->codec = track.codec;
  d->durationMs = TrackDurationMs(track);
  d->channels = track.channels;
  // A zero sample rate is reported as the timescale.
  d->sampleRate = track.sampleRate ? track.sampleRate : track.timescale;
  d->sampleBits = track.sampleBits;
  d->bitRate = BitRate(track, d->durationMs);
  if (reader.localFile)
    d->maxSampleSize = ClampU32(static_cast<__int128>(track.maxSampleSize) + kAudioHeaderSize);
  else
    d->maxSampleSize = kAudioHeaderSize + kStreamAudioBuffer;
}

void DescribeText(const Track& track, MP4TextDescription* d) {
  std::memset(d, 0, sizeof *d);
  d->codec = track.codec;
  d->durationMs = TrackDurationMs(track);
  d->boxTop = track.textBox[0];
  d->boxLeft = track.textBox[1];
  d->boxBottom = track.textBox[2];
  d->boxRight = track.textBox[3];
  d->displayFlags = track.textDisplayFlags;
}

int CountUsableTracks(const MP4Spliter& reader) {
  int count = 0;
  // Counts tracks with a known handler only; unlike UsableTrack it does not check indexed.
  for (const auto& track : reader.tracks) count += track->handler != 0 ? 1 : 0;
  return count;
}

// After the walk: the fragments behind the moov, then at least one usable track.
int FinishOpen(MP4Spliter& reader) {
  if (reader.fragmentsExpected) {
    int result = kv::mp4::ReadFragments(reader);
    // Only a format error from the fragments fails the open; any other result still succeeds if a
    // usable track exists.
    if (result == MP4_ERR_FORMAT) return result;
  }
  return CountUsableTracks(reader) > 0 ? MP4_OK : MP4_ERR_FORMAT;
}

// Forgets what a failed walk read, so that the next open reads it again from the
// position where the walk started.
void ResetForRetry(MP4Spliter& reader, std::uint64_t walkStart, bool mdatFoundBefore) {
  // bMdatFound goes back to its value from before the walk, so a retry starts from the same state
  // as this attempt.
  reader.tracks.clear();
  reader.bMoovFound = false;
  reader.bMdatFound = mdatFoundBefore;
  reader.insideMoov = false;
  reader.fragmentsExpected = false;
  kv::mp4::StreamSeekTo(reader, walkStart);
}

bool StreamComplete(const MP4StreamDesc* s) {
  // Every callback must be present; this is checked once, before any is called.
  return s->open && s->close && s->read && s->seek && s->tell && s->size;
}

int OpenReader(const MP4StreamDesc* stream, int mode, MP4Spliter** handle, int flag) {
  MP4Spliter* reader = *handle;
  // On a retry the caller passes back the reader it kept, so the stream, mode and local-file
  // setting of the first call stay; only flag is updated.
  if (!reader) {
    reader = new MP4Spliter();
    reader->stream = *stream;
    reader->mode = mode;
    reader->localFile = stream->isLocalFile == 1;
    *handle = reader;
  }
  reader->flag = flag != 0;
  // streamOpened keeps the stream from being opened again across retries.
  if (!reader->streamOpened) {
    int result = reader->stream.open(reader->stream.handle, &reader->streamHandle);
    if (result != 0) return result;
    reader->streamOpened = true;
  }
  // Once the movie has been read, a further open does nothing.
  if (reader->bMoovFound) return MP4_OK;
  std::uint64_t walkStart = 0;
  int result = kv::mp4::StreamTell(*reader, &walkStart);
  bool mdatFoundBefore = reader->bMdatFound;
  if (result == 0) result = kv::mp4::WalkBoxes(*reader);
  if (result == 0) result = FinishOpen(*reader);
  // Only a network stream's passing failure is rewound; MP4_ERR_MOOV_LATER keeps what the walk
  // read, and format errors or local files are released by MP4SpliterOpen.
  if (result != 0 && result != MP4_ERR_MOOV_LATER && !reader->localFile && result != MP4_ERR_FORMAT)
    ResetForRetry(*reader, walkStart, mdatFoundBefore);
  return result;
}

}  // namespace

extern "C" {

int MP4SpliterOpen(const MP4StreamDesc* stream, int mode, MP4Spliter** reader, int flag) {
  if (!stream || !reader || (mode != MP4_OPEN_ALL_TRACKS && mode != MP4_OPEN_VIDEO_ONLY) || !StreamComplete(stream))
    return MP4_ERR_ARGUMENT;
  int result;
  // An allocation failure anywhere in the open becomes a memory error instead of an exception
  // crossing the C boundary.
  try {
    result = OpenReader(stream, mode, reader, flag);
  } catch (const std::bad_alloc&) {
    result = MP4_ERR_MEMORY;
  }
  // A local file, or a file without a movie, is released; a network stream keeps its
  // reader so that open can be called again when more data has arrived.
  if (result != 0 && *reader && ((*reader)->localFile || result == MP4_ERR_FORMAT)) {
    MP4SpliterClose(*reader);
    *reader = nullptr;
  }
  return result;
}

int MP4SpliterGetTrackList(MP4Spliter* reader, MP4TrackList* list) {
  if (!reader || !list) return MP4_ERR_ARGUMENT;
  try {
    // The returned array lives in reader->trackList and is rebuilt by each call; it lists every
    // track, usable or not.
    reader->trackList.clear();
    for (const auto& track : reader->tracks) reader->trackList.push_back(MP4TrackEntry{track->id, track->handler});
  } catch (const std::bad_alloc&) {
    return MP4_ERR_MEMORY;
  }
  list->count = static_cast<std::uint32_t>(reader->trackList.size());
  list->tracks = reader->trackList.data();
  return MP4_OK;
}

int MP4SpliterGetTrackInfo(MP4Spliter* reader, std::uint32_t trackId, void* buffer, std::uint32_t bufferSize) {
  Track* track = UsableTrack(reader, trackId);
  if (!track || !buffer) return MP4_ERR_ARGUMENT;
  // The buffer must hold the description struct of the track's handler; other handlers have no
  // description.
  switch (track->handler) {
    case Fourcc("vide"):
      if (bufferSize < sizeof(MP4VideoDescription)) return MP4_ERR_DESC_BUFFER;
      DescribeVideo(*reader, *track, static_cast<MP4VideoDescription*>(buffer));
      return MP4_OK;
    case Fourcc("soun"):
      if (bufferSize < sizeof(MP4AudioDescription)) return MP4_ERR_DESC_BUFFER;
      DescribeAudio(*reader, *track, static_cast<MP4AudioDescription*>(buffer));
      return MP4_OK;
    case Fourcc("text"):
      if (bufferSize < sizeof(MP4TextDescription)) return MP4_ERR_DESC_BUFFER;
      DescribeText(*track, static_cast<MP4TextDescription*>(buffer));
      return MP4_OK;
    default:
      return MP4_ERR_ARGUMENT;
  }
}

int MP4SpliterGetProperty(MP4Spliter* reader, std::uint32_t propertyId, void* data, std::uint32_t* size) {
  if (!reader || !data || !size || propertyId != MP4_PROPERTY_DECODER_CONFIG) return MP4_ERR_ARGUMENT;
  if (*size < sizeof(MP4TrackData)) return MP4_ERR_DESC_BUFFER;
  auto* record = static_cast<MP4TrackData*>(data);
  Track* track = UsableTrack(reader, record->trackId);
  if (!track) return MP4_ERR_ARGUMENT;
  // The pointer refers to the track's own bytes inside the reader; an empty config gives null with
  // length 0.
  record->data = track->decoderConfig.empty() ? nullptr : track->decoderConfig.data();
  record->length = static_cast<std::uint32_t>(track->decoderConfig.size());
  *size = sizeof(MP4TrackData);
  return MP4_OK;
}

int MP4SpliterReadSample(MP4Spliter* reader, std::uint32_t trackId, void* buffer, std::uint32_t bufferSize,
                         MP4SampleInfo* info) {
  Track* track = UsableTrack(reader, trackId);
  if (!track || !info) return MP4_ERR_ARGUMENT;
  // next is the index of the sample the following read returns.
  if (track->next >= track->samples.size()) {
    // A streamed fragmented file may have received further fragments since.
    if (!reader->fragmentsExpected || reader->localFile) return MP4_ERR_NO_MORE;
    try {
      int result = kv::mp4::ReadFragments(*reader);
      if (result != MP4_OK && result != MP4_ERR_NO_MORE) return result;
    } catch (const std::bad_alloc&) {
      return MP4_ERR_MEMORY;
    }
    if (track->next >= track->samples.size()) return MP4_ERR_NO_MORE;
  }
  const SampleRecord& sample = track->samples[track->next];
  // info is filled before the buffer check, so a null or small buffer still learns the size it
  // needs, and next does not advance.
  std::memset(info, 0, sizeof *info);
  info->size = sample.size;
  info->decodeTime = MediaTimeToMs(*track, sample.dts);
  info->presentTime = MediaTimeToMs(*track, static_cast<__int128>(sample.dts) + sample.ctsOffset);
  info->duration = DurationToMs(*track, sample.duration);
  info->keyFrame = sample.sync;
  if (!buffer || bufferSize < sample.size) return MP4_ERR_SAMPLE_BUFFER;
  // Each read seeks to the sample's own offset, so reads of different tracks may interleave.
  int result = kv::mp4::StreamSeekTo(*reader, sample.offset);
  if (result == 0) result = kv::mp4::StreamReadExact(*reader, buffer, sample.size);
  if (result != 0) return result;
  ++track->next;
  return MP4_OK;
}

int MP4SpliterSeek(MP4Spliter* reader, std::uint32_t trackId, std::int32_t* timeMs, int flag) {
  Track* track = UsableTrack(reader, trackId);
  if (!track || !timeMs) return MP4_ERR_ARGUMENT;
  const auto& samples = track->samples;
  if (samples.empty()) return MP4_ERR_NO_MORE;
  // The last sample that starts at or before the time (decoding times only grow).
  auto after = std::upper_bound(samples.begin(), samples.end(), *timeMs,
                                [track](std::int32_t ms, const SampleRecord& s) { return ms < MediaTimeToMs(*track, s.dts); });
  // A time before the first sample selects sample 0.
  std::size_t index = after == samples.begin() ? 0 : static_cast<std::size_t>(after - samples.begin()) - 1;
  const SampleRecord& found = samples[index];
  // A time at or past the last sample's end is refused, unless that sample's duration is zero.
  if (after == samples.end() &&
      *timeMs >= MediaTimeToMs(*track, static_cast<__int128>(found.dts) + found.duration) && found.duration != 0)
    return MP4_ERR_NO_MORE;  // past the end of the track
  // With flag set, steps back to the nearest sync sample, stopping at sample 0 even when it is not
  // a sync sample.
  if (flag != 0)
    while (index > 0 && !samples[index].sync) --index;
  track->next = index;
  *timeMs = MediaTimeToMs(*track, samples[index].dts);
  return MP4_OK;
}

int MP4SpliterClose(MP4Spliter* reader) {
  if (!reader) return MP4_ERR_ARGUMENT;
  // The stream is closed only if open got as far as opening it.
  if (reader->streamOpened) reader->stream.close(reader->streamHandle);
  delete reader;
  return MP4_OK;
}

}  // extern "C"
