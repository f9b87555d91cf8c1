/*
 * Checks the string table: each listed id is loaded in English and in Chinese, a language other
 * than these two reads the English text, an unknown id gives empty text, the overload without a
 * language follows SetUiLanguage, and locale names map to a language code. Expected texts are
 * compared exactly, so any edit to the table's wording must be matched here.
 */
#include <gtest/gtest.h>

#include "platform/strings/strings.h"

namespace kv {
namespace {

TEST(Strings, LookUpByIdInBothLanguages) {
  struct Case {
    int id;
    const char* english;
    const char* chinese;
  };
  const Case cases[] = {
      {IDS_CONFIRM, "Confirm", "确认"},
      {IDS_SELECT_LANGUAGE, "Please select language:", "请选择语言:"},
      {IDS_UPLOAD_TO, "Upload To", "上传到"},
      {IDS_FINISH, "Finish", "完成"},
      {IDS_NOT_QUALIFIED_CAMERA, "This file is not captured by a qualified camera!", nullptr},
      {IDS_SCREENSHOT_SAVED, "Screenshot saved in", nullptr},
      {IDS_SELECT_OUTPUT_DIR, "Select Output Directory", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadString(c.id, kLangEnglish), c.english);
    // A row with a null Chinese text still requires the Chinese entry to be present and different
    // from the English one, which the checks after this block do.
    if (c.chinese) {
      EXPECT_EQ(LoadString(c.id, kLangChinese), c.chinese);
    }
    EXPECT_FALSE(LoadString(c.id, kLangChinese).empty());
    EXPECT_NE(LoadString(c.id, kLangChinese), c.english) << c.id << " has no Chinese text";
  }
  EXPECT_EQ(LoadString(IDS_FINISH, 1031), "Finish") << "other languages read English";
  EXPECT_EQ(LoadString(999, kLangEnglish), "");
}

TEST(Strings, LanguageInUseFollowsTheOverride) {
  SetUiLanguage(kLangChinese);
  EXPECT_EQ(LoadString(IDS_CONFIRM), "确认");
  // English is set last so later tests in the same process see the English texts.
  SetUiLanguage(kLangEnglish);
  EXPECT_EQ(LoadString(IDS_CONFIRM), "Confirm");
}

TEST(Strings, LanguageFromLocaleNames) {
  EXPECT_EQ(LanguageFromLocaleName("zh_CN.UTF-8"), kLangChinese);
  EXPECT_EQ(LanguageFromLocaleName("en_GB"), kLangEnglish);
  EXPECT_EQ(LanguageFromLocaleName("C.UTF-8"), kLangEnglish);
  // An unrecognised locale gives 0 rather than English, while the C locale counts as English.
  EXPECT_EQ(LanguageFromLocaleName("de_DE.UTF-8"), 0);
}

}  // namespace
}  // namespace kv
