/*
 * Builds the per-slot table of engine entry-point names and libraries from the shared X-macro
 * list, applies one platform override, and lists the slots that playback cannot do without.
 */
#include "playback/engine/engine_entry_points.h"


namespace kv {
namespace {

// Expanding the list in order puts each row at index n, because the list numbers its rows 0, 1, 2
// and so on without gaps. Each row's name and symbol are the same stringized identifier.
const EntryPointInfo kTable[kEngineSlotCount] = {
#define KV_SLOT_INFO(n, name, lib) {#name, #name, EngineLibrary::lib},
    KV_ENGINE_ENTRY_POINTS(KV_SLOT_INFO)
#undef KV_SLOT_INFO
};

// The window-drawing call takes an X11 window on this platform.
const EntryPointInfo kSetWindow = {"libvlc_media_player_set_hwnd",
                                   "libvlc_media_player_set_xwindow", EngineLibrary::Vlc};

}  // namespace

const EntryPointInfo& EntryPoint(int slot) {
  // Slot 14 keeps its table name but is looked up under the X11 symbol.
  if (slot == Slot_libvlc_media_player_set_hwnd) return kSetWindow;
  return kTable[slot];
}

const int kPlaybackSlots[] = {
    Slot_libvlc_audio_set_volume,        Slot_libvlc_event_attach,
    Slot_libvlc_media_new_path,          Slot_libvlc_media_player_event_manager,
    Slot_libvlc_media_player_get_length, Slot_libvlc_media_player_get_time,
    Slot_libvlc_media_player_is_playing, Slot_libvlc_media_player_new_from_media,
    Slot_libvlc_media_player_next_frame, Slot_libvlc_media_player_pause,
    Slot_libvlc_media_player_play,       Slot_libvlc_media_player_release,
    Slot_libvlc_media_player_set_hwnd,   Slot_libvlc_video_set_format_callbacks,
    Slot_libvlc_video_set_callbacks,     Slot_libvlc_media_player_set_position,
    Slot_libvlc_media_player_stop,       Slot_libvlc_new,
    Slot_libvlc_release,                 Slot_libvlc_media_get_duration,
    Slot_libvlc_audio_set_mute,
};
const std::size_t kPlaybackSlotCount = sizeof(kPlaybackSlots) / sizeof(kPlaybackSlots[0]);

}  // namespace kv
