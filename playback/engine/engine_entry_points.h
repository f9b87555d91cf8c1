/*
 * Declares the media engine's entry points as one X-macro list, from which both the slot
 * enumeration here and the name table in the source file are generated, so a row added to the list
 * reaches both. Each slot records which of four libraries to search. The engine resolves slots by
 * number through EntryPoint, and kPlaybackSlots names the subset whose absence stops files from
 * opening.
 */
#pragma once
// The media engine's entry-point table: 68 slots resolved by name at run time.
#include <cstddef>

namespace kv {

// Which loaded library a slot is searched in. VlcExtension tries libvlc first and falls back to
// the companion library; each of the other three is searched in one library only.
enum class EngineLibrary { Vlc, VlcExtension, Core, Convert };

// slot, entry point, library. Extension slots are looked for in libvlc first and
// then in our companion library, which supplies the ones we implement ourselves.
#define KV_ENGINE_ENTRY_POINTS(X)                             \
  X(0, libvlc_audio_get_volume, Vlc)                          \
  X(1, libvlc_audio_set_volume, Vlc)                          \
  X(2, libvlc_event_attach, Vlc)                              \
  X(3, libvlc_media_new_path, Vlc)                            \
  X(4, libvlc_media_player_event_manager, Vlc)                \
  X(5, libvlc_media_player_get_length, Vlc)                   \
  X(6, libvlc_media_player_get_position, Vlc)                 \
  X(7, libvlc_media_player_get_time, Vlc)                     \
  X(8, libvlc_media_player_is_playing, Vlc)                   \
  X(9, libvlc_media_player_new_from_media, Vlc)               \
  X(10, libvlc_media_player_next_frame, Vlc)                  \
  X(11, libvlc_media_player_pause, Vlc)                       \
  X(12, libvlc_media_player_play, Vlc)                        \
  X(13, libvlc_media_player_release, Vlc)                     \
  X(14, libvlc_media_player_set_hwnd, Vlc)                    \
  X(15, libvlc_video_set_format_callbacks, Vlc)               \
  X(16, libvlc_video_set_callbacks, Vlc)                      \
  X(17, libvlc_media_player_set_position, Vlc)                \
  X(18, libvlc_media_player_stop, Vlc)                        \
  X(19, libvlc_media_release, Vlc)                            \
  X(20, libvlc_new, Vlc)                                      \
  X(21, libvlc_release, Vlc)                                  \
  X(22, libvlc_media_new_location, Vlc)                       \
  X(23, libvlc_video_set_subtitle_file, Vlc)                  \
  X(24, libvlc_media_tracks_get, Vlc)                         \
  X(25, libvlc_media_get_tracks_info, Vlc)                    \
  X(26, libvlc_media_parse, Vlc)                              \
  X(27, libvlc_get_input_thread, VlcExtension)                \
  X(28, vlc_fourcc_GetDescription, Core)                      \
  X(29, libvlc_video_get_track_description, Vlc)              \
  X(30, libvlc_media_tracks_release, Vlc)                     \
  X(31, libvlc_media_get_duration, Vlc)                       \
  X(32, input_item_IsPreparsed, Core)                         \
  X(33, input_item_GetDuration, Core)                         \
  X(34, libvlc_audio_get_channel, Vlc)                        \
  X(35, libvlc_audio_output_list_get, Vlc)                    \
  X(36, libvlc_audio_get_track, Vlc)                          \
  X(37, libvlc_audio_get_track_description, Vlc)              \
  X(38, libvlc_audio_get_track_count, Vlc)                    \
  X(39, libvlc_media_is_parsed, Vlc)                          \
  X(40, libvlc_media_player_get_fps, Vlc)                     \
  X(41, libvlc_video_get_title_description, Vlc)              \
  X(42, libvlc_media_tracks_get_arc, VlcExtension)            \
  X(43, libvlc_media_tracks_get_lock, VlcExtension)           \
  X(44, libvlc_media_tracks_get_unlock, VlcExtension)         \
  X(45, libvlc_audio_set_mute, Vlc)                           \
  X(46, libvlc_media_add_option, Vlc)                         \
  X(47, libvlc_media_player_set_media, Vlc)                   \
  X(48, libvlc_video_set_format, Vlc)                         \
  X(49, libvlc_media_player_new, Vlc)                         \
  X(50, libvlc_video_get_crop_geometry, Vlc)                  \
  X(51, vlc_object_find_name, Core)                           \
  X(52, libvlc_media_get_object_arc, VlcExtension)            \
  X(53, config_PutPsz, Core)                                  \
  X(54, config_GetPsz, Core)                                  \
  X(55, var_SetChecked, Core)                                 \
  X(56, input_Control, Core)                                  \
  X(57, vlc_object_release, Core)                             \
  X(58, libvlc_video_take_snapshot, Vlc)                      \
  X(59, libvlc_video_get_size, Vlc)                           \
  X(60, libvlc_media_player_is_recordable, VlcExtension)      \
  X(61, libvlc_media_player_is_recording, VlcExtension)       \
  X(62, libvlc_media_player_record_start, VlcExtension)       \
  X(63, libvlc_media_player_record_stop, VlcExtension)        \
  X(64, synth_trans, Convert)                                 \
  X(65, stop_transcoding, Convert)                            \
  X(66, setposition_callback, Convert)                        \
  X(67, synth_image, Convert)                                 \
  X(68, libvlc_get_version, Vlc)                              \
  X(69, libvlc_media_get_stats, Vlc)                          \
  X(70, libvlc_log_set, Vlc)                                  \
  X(71, libvlc_log_unset, Vlc)

// Slot numbers come from the list's first column, and kEngineSlotCount follows the last one, 71,
// so it is 72. It is a true count only while the numbers run from 0 without gaps.
enum EngineSlot {
#define KV_SLOT_ENUM(n, name, lib) Slot_##name = n,
  KV_ENGINE_ENTRY_POINTS(KV_SLOT_ENUM)
#undef KV_SLOT_ENUM
  kEngineSlotCount
};
// The engine's 68 slots, then the calls the binding adds for its figures and its log.
constexpr int kEngineTableSlots = 68;
// Guards the count: rows 0 to 67 form the engine table and 68 to 71 are the four added calls.
// Adding or removing a row fails the build until kEngineTableSlots or this assertion is updated.
static_assert(kEngineSlotCount == kEngineTableSlots + 4, "68 table slots and 4 more");

// Describes one slot for lookup. Rows from the list have identical name and symbol; only the
// window-drawing slot differs.
struct EntryPointInfo {
  const char* name;        // the name in the table
  // The symbol actually searched for; the window slot uses libvlc_media_player_set_xwindow instead
  // of its table name.
  const char* symbol;      // the name looked up on this platform
  // Selects the library or libraries the symbol is searched in.
  EngineLibrary library;
};

// Returns the row for slot. The slot must lie in 0 to kEngineSlotCount - 1, because the array is
// indexed without a check.
const EntryPointInfo& EntryPoint(int slot);

// Slots that opening and playing a file call; when one of them is missing the
// player refuses to open files.
extern const int kPlaybackSlots[];
// The number of entries in kPlaybackSlots, computed from the array's size where it is defined.
extern const std::size_t kPlaybackSlotCount;

}  // namespace kv
