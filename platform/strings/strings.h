#pragma once
// The program's user-visible texts, looked up by numeric id in the language in use:
// English (1033) or Simplified Chinese (2052). Both tables carry the same ids.
#include <string>

namespace kv {

constexpr int kLangEnglish = 1033;
constexpr int kLangChinese = 2052;

// Ids of texts that the code refers to by name.
enum StringId {
  IDS_CONFIRM = 104,
  IDS_SELECT_LANGUAGE = 106,
  IDS_UPLOAD_TO = 203,
  IDS_CREATE_OUTPUT_FAILED = 302,
  IDS_CONVERT_FAILED = 303,
  IDS_FINISH = 304,
  IDS_OPEN_OUTPUT_DIR = 305,
  IDS_OPEN = 465,
  IDS_START = 466,
  IDS_STOP = 467,
  IDS_OPEN_DIR = 468,
  IDS_BROWSE = 469,
  IDS_MERGE = 470,
  IDS_SELECT_ROTATION = 471,
  IDS_VIDEO_QUALITY = 472,
  IDS_OUTPUT_PATH = 473,
  IDS_OUTPUT_NAME = 474,
  IDS_QUALITY_LOW = 475,
  IDS_QUALITY_MEDIUM = 476,
  IDS_QUALITY_HIGH = 477,
  IDS_PROGRESS = 478,
  IDS_TIME_LEFT = 479,
  IDS_NO_OPENGL2_PLAY_FLAT = 480,
  IDS_NOT_QUALIFIED_CAMERA = 481,
  IDS_ALREADY_STITCHED = 482,
  IDS_OPENGL2_REQUIRED = 483,
  IDS_CANCEL_STITCHING = 484,
  IDS_STITCH_DONE = 485,
  IDS_STITCH_FAILED = 486,
  IDS_OUTPUT_PATH_MISSING = 487,
  IDS_SCREENSHOT_SAVED = 488,
  IDS_SELECT_FILES = 489,
  IDS_OUT_OF_MEMORY = 491,
  IDS_MERGE_SAVED = 493,
  IDS_MERGE_FAILED = 494,
  IDS_NOT_YET_STITCHED = 495,
  IDS_FILE_PATH = 496,
  IDS_ADD = 497,
  IDS_DELETE = 498,
  IDS_INDEX = 499,
  IDS_INPUT_FILES = 500,
  IDS_RECORD_SAVED = 501,
  IDS_SELECT_OUTPUT_DIR = 502,
  IDS_ENGINE_MISSING = 503,
  IDS_FILE_UNREADABLE = 504,
  IDS_SCREENSHOT_FAILED = 505,
  IDS_DRAWING_FAILED = 506,
  // Tooltips of the bars' buttons.
  IDS_TIP_MINIMIZE = 510,
  IDS_TIP_FULL_SCREEN = 511,
  IDS_TIP_RESTORE = 512,
  IDS_TIP_CLOSE = 513,
  IDS_TIP_LANGUAGE = 514,
  IDS_TIP_SKIN = 515,
  IDS_TIP_PANEL = 516,
  IDS_TIP_VIEW_2D = 517,
  IDS_TIP_VIEW_SPHERE = 518,
  IDS_TIP_VIEW_TILE = 519,
  IDS_TIP_VIEW_PLANET = 520,
  IDS_TIP_VIEW_HALFBALL = 521,
  IDS_TIP_VIEW_INDOME = 522,
  IDS_TIP_VIEW_LAYER = 523,
  IDS_TIP_DIRECTION = 524,
  IDS_TIP_RESET = 525,
  IDS_TIP_SNAPSHOT = 526,
  IDS_TIP_RECORD = 527,
  IDS_TIP_STOP_RECORD = 528,
  IDS_TIP_PLAY = 529,
  IDS_TIP_PAUSE = 530,
  IDS_TIP_NEXT_FRAME = 532,
  IDS_TIP_BACK_TO_START = 533,
  IDS_TIP_LOOP_OFF = 534,
  IDS_TIP_LOOP_ON = 535,
  IDS_TIP_MUTE = 536,
  IDS_TIP_SOUND_ON = 537,
  IDS_TIP_OPEN_FILE = 538,
  IDS_TIP_CONVERTER = 539,
  IDS_TIP_VOLUME = 540,
  IDS_TIP_SEEK = 541,
  IDS_CANCEL_MERGE = 542,
  IDS_SELECT_FILES_TITLE = 543,  // the title of the Merger's file chooser
  // Why a file cannot be read (platform/strings/file_problem.h): the message and its reasons.
  IDS_CANNOT_READ = 544,
  IDS_REASON_MISSING = 545,
  IDS_REASON_FOLDER = 546,
  IDS_REASON_EMPTY = 547,
  IDS_REASON_NO_PERMISSION = 548,
  IDS_REASON_NOT_MEDIA = 549,
  IDS_REASON_CUT_SHORT = 550,
  // The caption bar while a recording runs, and after it stopped until its file is done.
  IDS_RECORDING = 551,
  IDS_SAVING_RECORDING = 552,
  // A language change restarts the player: the question when work is running.
  IDS_LANGUAGE_STOPS_WORK = 553,
  IDS_WORK_CONVERTING = 554,
  IDS_WORK_MERGING = 555,
  IDS_WORK_RECORDING = 556,
  IDS_WORK_SAVING_RECORDING = 557,
  // The Converter's range times, the Merger's order and name, and missing helper programs.
  IDS_RANGE_START = 580,
  IDS_RANGE_END = 581,
  IDS_RANGE_LENGTH = 582,
  IDS_TIME_SET_TO_END = 583,
  IDS_START_AFTER_END = 584,
  IDS_END_BEFORE_START = 585,
  IDS_TYPE_TIME = 586,
  IDS_MOVE_UP = 587,
  IDS_MOVE_DOWN = 588,
  IDS_NAME_TAKEN = 589,
  IDS_BAD_FILE_NAME = 590,
  IDS_NO_FILE_MANAGER = 591,
  IDS_NO_WEB_BROWSER = 592,
  // The Reframe window: key views on a timeline, exported to a flat video.
  IDS_REFRAME_TITLE = 600,
  IDS_TIP_REFRAME = 601,
  IDS_ADD_KEY = 602,
  IDS_DELETE_KEY = 603,
  IDS_ARRIVE_SMOOTH = 604,
  IDS_ARRIVE_LINEAR = 605,
  IDS_HOLD_KEY = 606,
  IDS_OUTPUT_SIZE = 607,
  IDS_CUSTOM_SIZE = 608,
  IDS_EXPORT = 609,
  IDS_EXPORTING = 610,
  IDS_REFRAME_SAVED = 611,
  IDS_REFRAME_FAILED = 612,
  IDS_REFRAME_NEEDS_FILE = 613,
  IDS_REFRAME_HINT = 614,
  // The skin menu's choice of how a playing view that falls behind is drawn.
  IDS_DRAW_SMALLER_WHEN_BEHIND = 615,
  // Said when H.264 is chosen for a picture wider than most hardware decoders take.
  IDS_H264_TOO_WIDE_FOR_DEVICES = 616,
  // The Converter's codec choice and what refuses it.
  IDS_VIDEO_CODEC = 617,
  IDS_HEVC_ENCODER_MISSING = 618,
  IDS_PICTURE_TOO_LARGE_TO_ENCODE = 619,
  // The Converter's front and level of the output, and matching the lenses.
  IDS_FRONT_AND_LEVEL = 620,
  IDS_SET_FRONT = 621,
  IDS_LEVEL = 622,
  IDS_ROLL = 623,
  IDS_RESET_TURN = 624,
  IDS_TURN_ANGLES = 625,  // %1 yaw, %2 pitch, %3 roll, in degrees
  IDS_TURN_NONE = 626,
  IDS_MATCH_LENSES = 627,
  IDS_SET_FRONT_TIP = 628,
  IDS_LEVEL_TIP = 629,
};

// The text of id in the language in use (UTF-8). A language without a table of its
// own gets English; an unknown id gives an empty text.
std::string LoadString(int id);

// The text of id in the given language (1033 or 2052; others fall back to English).
std::string LoadString(int id, int language);

// The user-interface language id in use: the one set with SetUiLanguage (the
// player sets the stored choice at start), else the system locale (English 1033,
// Chinese 2052, anything else 0, which reads English).
int UiLanguage();

// Overrides the language in use (tests, and a language switch within the process).
void SetUiLanguage(int language);

// Language id from a locale name such as "zh_CN.UTF-8" or "en_US" (1033, 2052 or 0).
int LanguageFromLocaleName(const std::string& name);

}  // namespace kv
