/*
 * Holds the program's user-visible texts as one constant table and answers lookups by numeric id.
 * Each row pairs an id with its English and Chinese wording. LoadString(id, language)
 * binary-searches the table and picks a column by language; LoadString(id) forwards to it with the
 * language UiLanguage reports. The table lives in static storage and is never changed, so lookups
 * share no mutable state here and need no call order.
 */
#include "platform/strings/strings.h"

#include <algorithm>
#include <iterator>

namespace kv {
namespace {

// One row of kStrings. LoadString compares only the id, so the rows must stay in ascending id
// order and each id should appear once; with a duplicate, lower_bound returns the first of them.
struct Entry {
  // The key LoadString searches on. Ids need not be contiguous: the table skips 490, 492, 507 to
  // 509 and others, and such a gap simply finds no row.
  int id;
  // The text returned for every language other than kLangChinese. It points at a string literal,
  // so it lives for the whole run.
  const char* english;
  // The text returned only when the language asked for equals kLangChinese (2052).
  const char* chinese;
};

// Sorted by id.
constexpr Entry kStrings[] = {
    {104, "Confirm", "确认"},
    {106, "Please select language:", "请选择语言:"},
    {203, "Upload To", "上传到"},
    {302, "Failed to create output file.", "创建输出文件失败。"},
    {303, "Failed to convert.", "转换失败。"},
    {304, "Finish", "完成"},
    {305, "Do you want to open the output directory?", "是否打开输出目录？"},
    {465, "Open", "打开"},
    {466, "Start", "开始"},
    {467, "Stop", "停止"},
    {468, "Open Dir", "打开目录"},
    {469, "Browse", "浏览"},
    {470, "Merge", "合并"},
    {471, "Please select the rotation:", "请选择旋转角度:"},
    {472, "Video Quality:", "视频质量:"},
    {473, "Output Path:", "输出路径:"},
    {474, "Output Name:", "输出文件名:"},
    {475, "Low", "低"},
    {476, "Medium", "中"},
    {477, "High", "高"},
    {478, "Progress", "进度"},
    {479, "Time Left", "剩余时间"},
    {480, "The driver of Video Card does not support OpenGL2.0. Do you want to play as "
          "non-panoramic video?",
     "显卡驱动不支持OpenGL2.0。是否以非全景视频方式播放？"},
    {481, "This file is not captured by a qualified camera!", "此文件不是由合格的相机拍摄的！"},
    {482, "This file is already stitched!", "此文件已经拼接过了！"},
    {483, "OpenGL2.0 is required. Please upgrade the driver of video card!",
     "需要OpenGL2.0，请升级显卡驱动！"},
    {484, "Do you want to cancel the stitching?", "是否取消拼接？"},
    {485, "Image stitching done", "图片拼接完成"},
    {486, "Image stitching failed", "图片拼接失败"},
    {487, "Output Path does not exist!", "输出路径不存在！"},
    {488, "Screenshot saved in", "截图已保存到"},
    {489, "Please select Files!", "请选择文件！"},
    {491, "Out of memory!", "内存不足！"},
    {493, "Merge file saved in", "合并文件已保存到"},
    {494, "Merge file failed!", "合并文件失败！"},
    {495, "This file is not yet stitched, please stitch firstly!", "此文件尚未拼接，请先拼接！"},
    {496, "File Path", "文件路径"},
    {497, "Add", "添加"},
    {498, "Delete", "删除"},
    {499, "Index", "序号"},
    {500, "Input Files", "输入文件"},
    {501, "Screen record saved in", "录屏已保存到"},
    {502, "Select Output Directory", "选择输出目录"},
    {503, "The media engine (libvlc) could not be loaded, so files cannot be played. "
          "Please install libvlc and its plugins.",
     "无法加载媒体引擎 (libvlc)，因此无法播放文件。请安装 libvlc 及其插件。"},
    {504, "This file cannot be read, or it holds no picture that can be shown.",
     "无法读取此文件，或文件中没有可以显示的画面。"},
    {505, "The screenshot could not be saved in", "截图无法保存到"},
    {506, "The picture cannot be drawn: the graphics driver gave no OpenGL context or ran out of memory.",
     "无法绘制画面：显卡驱动未能提供 OpenGL 环境，或显存不足。"},
    {510, "Minimize", "最小化"},
    {511, "Full screen (F11)", "全屏 (F11)"},
    {512, "Restore", "还原"},
    {513, "Close", "关闭"},
    {514, "Language", "语言"},
    {515, "Skin colour", "皮肤颜色"},
    {516, "Show or hide the view panel", "显示或隐藏视图面板"},
    {517, "Flat picture (2D)", "平面画面 (2D)"},
    {518, "Sphere", "球面"},
    {519, "Tile", "平铺"},
    {520, "Little planet", "小行星"},
    {521, "Half ball", "半球"},
    {522, "Dome", "穹顶"},
    {523, "Flat unwrap", "展开"},
    {524, "Turn the picture over", "翻转画面"},
    {525, "Reset the view", "重置视角"},
    {526, "Take a screenshot (S)", "截图 (S)"},
    {527, "Record the view (V)", "录制画面 (V)"},
    {528, "Stop recording (V)", "停止录制 (V)"},
    {529, "Play", "播放"},
    {530, "Pause", "暂停"},
    {532, "Next frame", "下一帧"},
    {533, "Back to the start", "回到开头"},
    {534, "Loop: off", "循环播放：关"},
    {535, "Loop: on", "循环播放：开"},
    {536, "Mute", "静音"},
    {537, "Sound on", "取消静音"},
    {538, "Open a file", "打开文件"},
    {539, "Converter", "转换器"},
    {540, "Volume", "音量"},
    {541, "Position", "播放位置"},
    {542, "Do you want to cancel the merge?", "是否取消合并？"},
    {543, "Select Files", "选择文件"},
    {544, "\"%1\" cannot be read: %2.", "无法读取“%1”：%2。"},
    {545, "the file does not exist", "文件不存在"},
    {546, "it is a folder, not a file", "这是一个文件夹，不是文件"},
    {547, "the file is empty", "文件是空的"},
    {548, "you have no permission to read it", "没有读取它的权限"},
    {549, "it holds no picture that can be shown (it is not a video or a photo)",
     "其中没有可以显示的画面（不是视频或照片）"},
    {550, "its picture is damaged or cut short", "其画面已损坏或不完整"},
    {551, "REC", "录制中"},
    {552, "Saving the recording…", "正在保存录像…"},
    {553, "The player restarts to change the language, which stops the work running now: %1.\n"
          "A stopped conversion or merge is not kept; a recording is saved first.\n\n"
          "Stop it and restart now?",
     "切换语言需要重新启动播放器，这会停止正在进行的工作：%1。\n"
     "停止的转换或合并不会保留；录像会先保存。\n\n是否停止并立即重新启动？"},
    {554, "converting a file", "正在转换文件"},
    {555, "merging files", "正在合并文件"},
    {556, "recording the view", "正在录制画面"},
    {557, "saving a recording", "正在保存录像"},
    {580, "Start:", "起点："},
    {581, "End:", "终点："},
    {582, "Length:", "时长："},
    {583, "The video ends at %1: the time was set there.", "视频在 %1 结束，时间已设为该处。"},
    {584, "The start cannot come after the end (%1).", "起点不能晚于终点（%1）。"},
    {585, "The end cannot come before the start (%1).", "终点不能早于起点（%1）。"},
    {586, "Type a time as HH:MM:SS or HH:MM:SS.mmm and press Enter.",
     "请按 HH:MM:SS 或 HH:MM:SS.mmm 的格式输入时间，然后按回车键。"},
    {587, "Up", "上移"},
    {588, "Down", "下移"},
    {589, "\"%1\" already exists, so the next free name was used.",
     "“%1”已存在，因此使用了下一个可用的名称。"},
    {590, "\"%1\" cannot be used as a file name.", "“%1”不能用作文件名。"},
    {591, "No file manager was found to open this folder:", "找不到可以打开此文件夹的文件管理器："},
    {592, "No web browser was found to open this address:", "找不到可以打开此网址的网页浏览器："},
    {600, "Reframe", "重新构图"},
    {601, "Reframe: key views to a flat video", "重新构图：用关键视角导出平面视频"},
    {602, "Add key", "添加关键帧"},
    {603, "Delete key", "删除关键帧"},
    {604, "Smooth", "平滑"},
    {605, "Linear", "匀速"},
    {606, "Hold until the next key", "保持到下一关键帧"},
    {607, "Output:", "输出："},
    {608, "Custom", "自定义"},
    {609, "Export", "导出"},
    {610, "Exporting", "导出中"},
    {611, "The reframed video was saved:\n%1\n\nOpen its folder?", "重新构图的视频已保存：\n%1\n\n打开所在文件夹吗？"},
    {612, "The reframed video could not be made:", "无法生成重新构图的视频："},
    {613, "Open a video or a photo first: the Reframe window works on the file being played.",
     "请先打开视频或照片：重新构图窗口处理正在播放的文件。"},
    {614, "Drag the picture to look around (Shift: roll), the wheel zooms; Add key keeps the view at this time.",
     "拖动画面环视（按住 Shift 旋转），滚轮缩放；“添加关键帧”保存此时刻的视角。"},
    {615, "Draw smaller when playback falls behind", "播放跟不上时降低绘制分辨率"},
    {616, "Many devices (phones, televisions, most graphics cards) do not play H.264 wider than 4096 pixels; HEVC plays there.",
     "许多设备（手机、电视、大多数显卡）无法播放宽度超过 4096 像素的 H.264 视频；HEVC 可以。"},
};

}  // namespace

// Finds the row for id and copies the chosen column into a new std::string, so the caller owns the
// result. Any language value other than kLangChinese, including 0 and kLangEnglish, reads the
// English column.
std::string LoadString(int id, int language) {
  // Binary search over the sorted rows: lower_bound yields the first row whose id is not less than
  // id. For id 305 it lands on row 305; for 490, which has no row, it lands on 491.
  auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                             [](const Entry& e, int key) { return e.id < key; });
  // Both kinds of miss give an empty string: past the end, for an id above the largest such as
  // 700, or a row with a different id, as when 490 finds 491.
  if (it == std::end(kStrings) || it->id != id) return std::string();
  // Both branches are const char*, so the conditional yields one pointer and the return converts
  // it to std::string.
  return language == kLangChinese ? it->chinese : it->english;
}

// Asks UiLanguage at each call rather than caching its answer, so the texts follow whatever
// language it reports at that moment.
std::string LoadString(int id) { return LoadString(id, UiLanguage()); }

}  // namespace kv
