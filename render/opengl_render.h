#pragma once
// The panoramic renderer. The engine binding owns one; it is created on the first
// open and destroyed with the binding, after the player has been released.

namespace kv {

class COpenglRender {
 public:
  COpenglRender() = default;
  virtual ~COpenglRender() = default;
  COpenglRender(const COpenglRender&) = delete;
  COpenglRender& operator=(const COpenglRender&) = delete;
};

}  // namespace kv
