#pragma once
// Message boxes with texts from the string table. The box itself is drawn by
// whoever installed a handler (the player installs Qt's); without one, as in the
// command-line tool, the text goes to standard error and the default answer is taken.
#include <string>

#include "platform/core/messages.h"

namespace kv {

enum MessageBoxButtons { MB_OK = 0, MB_OKCANCEL = 1 };
enum MessageBoxAnswer { IDOK = 1, IDCANCEL = 2 };

using MessageBoxHandler = int (*)(WindowHandle owner, const std::string& text,
                                  const std::string& caption, int buttons);

// Installs the function that shows boxes; nullptr restores the console fallback.
void SetMessageBoxHandler(MessageBoxHandler handler);

// Shows a box with UTF-8 texts and returns IDOK or IDCANCEL.
int ShowMessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                   int buttons);

// Shows the text of string textId; captionId 0 means an empty caption.
int ShowMessageBoxById(WindowHandle owner, int textId, int captionId, int buttons);

}  // namespace kv
