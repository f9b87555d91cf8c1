#pragma once
// CButtonEx: an image button. It shows one of its pictures centred (pressed while
// held, hover while the pointer is over it, else normal) over a background picture or
// brush, drawn through the skin colour; a double click counts as two clicks.
#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QString>

namespace kv {

class CButtonEx : public QAbstractButton {
 public:
  explicit CButtonEx(QWidget* parent);

  // Pictures by number (0 for none). The three layout integers place the background
  // picture: the background is centred, scaled by numerator / denominator when both
  // are set, or stretched over the button when stretch is non-zero.
  void SetImages(int normal, int hover, int pressed, int background, int stretch = 0, int numerator = 0,
                 int denominator = 0);
  // The same with a solid background brush instead of a background picture.
  void SetImagesOnBrush(QColor brush, int normal, int hover, int pressed);
  // Replaces the normal and pressed pictures (selection and toggle looks); the hover
  // picture becomes the shared highlight.
  void SetImage(int normal, int pressed);
  void SetTooltip(const QString& text, bool active);
  void SetText(const QString& text);

  bool Hovering() const { return hovering_; }
  int NormalNumber() const { return normalNumber_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QImage Picture(int number) const;

  QImage normal_, hover_, pressed_, background_;
  int normalNumber_ = 0, hoverNumber_ = 0, pressedNumber_ = 0;
  int stretch_ = 0, numerator_ = 0, denominator_ = 0;
  QColor brush_;
  bool hasBrush_ = false;
  bool hovering_ = false;
  QString text_;
};

}  // namespace kv
