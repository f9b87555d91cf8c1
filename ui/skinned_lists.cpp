/*
 * Builds the skin's menu, list header and list controls purely through fonts and style sheets.
 * Every item, section or row is drawn from a skin picture with fixed sizes and text colours, and
 * CListCtrlCl installs CHeaderCtrlCl as its header.
 */
#include "ui/skinned_lists.h"

namespace kv {

CMyMenu::CMyMenu(QWidget* parent) : QMenu(parent) {
  // The same font family is used by all three controls; only the pixel size and weight differ.
  QFont font(QStringLiteral("新宋体"));
  font.setPixelSize(12);
  font.setWeight(QFont::Medium);
  setFont(font);
  setStyleSheet(QStringLiteral(
      "QMenu { background: #1C1C1C; border: 1px solid #3A3A3A; }"
      "QMenu::item { min-width: 139px; height: 25px; padding: 0 10px; color: white;"
      " background-image: url(:/skin/294.png); }"
      "QMenu::item:selected { background: #0D55E7; }"));
}

CHeaderCtrlCl::CHeaderCtrlCl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  QFont font(QStringLiteral("新宋体"));
  font.setPixelSize(12);
  setFont(font);
  setStyleSheet(QStringLiteral(
      "QHeaderView::section { background-image: url(:/skin/348.png); color: white; border: none;"
      " border-right: 2px solid #555555; padding-left: 4px; height: 24px; }"
      "QHeaderView::section:pressed { background-image: url(:/skin/350.png); }"));
}

CListCtrlCl::CListCtrlCl(QWidget* parent) : QTreeWidget(parent) {
  // The list takes its own skinned header in place of the default one; the header is parented to
  // the list.
  setHeader(new CHeaderCtrlCl(this));
  QFont font(QStringLiteral("新宋体"));
  font.setPixelSize(14);
  font.setWeight(QFont::Normal);
  setFont(font);
  // Without root decoration the tree shows as a flat list with no expand column.
  setRootIsDecorated(false);
  // Extended selection allows several rows to be chosen with Ctrl and Shift.
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setStyleSheet(QStringLiteral(
      "QTreeView::item { background-image: url(:/skin/381.png); color: black; height: 22px; }"
      "QTreeView::item:selected { background-image: url(:/skin/382.png); color: black; }"));
}

}  // namespace kv
