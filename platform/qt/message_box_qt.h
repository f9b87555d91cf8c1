#pragma once

namespace kv {

// Makes message boxes appear as Qt dialogs. Boxes asked for by a worker thread are
// shown by the window thread while the worker waits for the answer.
void InstallQtMessageBoxes();

}  // namespace kv
