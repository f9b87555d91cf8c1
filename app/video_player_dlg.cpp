#include "app/video_player_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/user_folder.h"
#include "app/window_messages.h"
#include "platform/paths.h"
#include "platform/pictures.h"
#include "ui/video_control.h"

namespace kv {

CVideoPlayerDlg::CVideoPlayerDlg(const EngineLibraryNames& engineLibraries)
    : QDialog(nullptr), m_engine(engineLibraries) {
  m_icon = QIcon(QPixmap::fromImage(LoadPicture(kIconNumber)));
  for (size_t i = 0; i < kSkinImageNumbers.size(); ++i)
    m_skinImages[i] = LoadPicture(kSkinImageNumbers[i]);  // a missing one stays empty
  m_uiFont = QFont(QStringLiteral("新宋体"));
  m_uiFont.setPixelSize(14);
  m_uiFont.setWeight(QFont::Normal);
  m_uiFont.setStyleHint(QFont::SansSerif, QFont::PreferAntialias);
  m_programFolder = ProgramFolder();
  m_nThemeid = 2;
  std::printf("m_nThemeid=%d\n", m_nThemeid);
  std::fflush(stdout);
}

CVideoPlayerDlg::~CVideoPlayerDlg() {
  CloseMessages();
  qApp->removeEventFilter(this);
  for (QImage& image : m_skinImages) image = QImage();
}

void CVideoPlayerDlg::OnInitDialog() {
  // A borderless top-level window: the caption bar draws the title and buttons.
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setMinimumSize(kMinWidth, kMinHeight);
  setGeometry(0, 0, kMinWidth, kMinHeight);
  setWindowIcon(m_icon);
  setWindowTitle(QStringLiteral("VideoPlayer"));
  setFont(m_uiFont);

  m_videoArea = new CVideoControl(this);
  m_engine.m_videoWindow = Handle();
  m_engine.m_videoXWindow = m_videoArea->NativeWindow();
  m_videoArea->hide();
  m_videoArea->setAcceptDrops(true);

  ApplyTheme();
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  m_initialised = true;
  LayoutChildren();
  m_userFolder = ResolveUserFolder();

  // Escape, Enter and Space must never close or activate anything in this window.
  qApp->installEventFilter(this);
}

void CVideoPlayerDlg::ApplyTheme() {
  // The background brush: a 60 x 20 tile with a dark vertical gradient.
  QPixmap tile(60, 20);
  QPainter painter(&tile);
  QLinearGradient gradient(0, 0, 0, 20);
  gradient.setColorAt(0, QColor::fromRgba(0xFF202020));
  gradient.setColorAt(1, QColor::fromRgba(0xFF090909));
  painter.fillRect(tile.rect(), gradient);
  painter.end();
  m_backgroundBrush = QBrush(tile);
  LayoutChildren();
}

void CVideoPlayerDlg::LayoutChildren() {
  if (!m_initialised) return;
  const int w = width();
  const int h = height();
  if (m_videoArea) m_videoArea->setGeometry(0, 30, w, h - 85);
}

void CVideoPlayerDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect client = rect();
  painter.fillRect(client, m_backgroundBrush);
  const int w = client.width();
  const int h = client.height();
  // Caption strip and playback strip, then the frame pieces and separators.
  auto draw = [&](int index, const QRect& target) {
    const QImage& image = m_skinImages[static_cast<size_t>(index)];
    if (!image.isNull()) painter.drawImage(target, image);
  };
  draw(0, QRect(0, 0, w, 30));              // 158: caption background
  draw(12, QRect(0, h - 55, w, 55));        // 314: playback bar background
  draw(9, QRect(0, 30, w, 1));              // 189: line under the caption
  draw(10, QRect(0, h - 56, w, 1));         // 188: line above the playback bar
  draw(8, QRect(0, 30, 1, h - 86));         // 184: left edge
  draw(7, QRect(w - 1, 30, 1, h - 86));     // 185: right edge
  draw(2, QRect(0, 0, 4, 4));               // 135: corners
  draw(3, QRect(w - 4, 0, 4, 4));           // 153
  draw(4, QRect(0, h - 4, 4, 4));           // 178
  draw(5, QRect(w - 4, h - 4, 4, 4));       // 179
  painter.setPen(QColor(0xC8, 0xC8, 0xC8));
  painter.setFont(m_uiFont);
  painter.drawText(QRect(12, 0, w - 24, 30), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("Kavoro 360 Player"));
}

void CVideoPlayerDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  LayoutChildren();
}

void CVideoPlayerDlg::closeEvent(QCloseEvent* event) {
  // A close from the window manager ends the window like the caption's close button.
  event->accept();
  OnMessage(WM_CLOSE_PLAYER, 0, 0);
}

bool CVideoPlayerDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    const int k = key->key();
    if (k == Qt::Key_Escape || k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space) {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (widget && widget->window() == this) return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

LRESULT CVideoPlayerDlg::OnMessage(unsigned msg, WPARAM, LPARAM) {
  switch (msg) {
    case WM_CLOSE_PLAYER:
      done(QDialog::Accepted);
      PostMessage(Handle(), WM_STOP_SCREEN_RECORD);
      return 0;
    case WM_MINIMIZE_PLAYER:
      showMinimized();
      return 0;
    default:
      return 0;
  }
}

}  // namespace kv
