#pragma once
// The skin's menu and list controls: CMyMenu (items of 159 x 25 pixels over picture
// 294 with white text), and the list with its own header (CListCtrlCl, CHeaderCtrlCl)
// drawn from pictures 381, 382 and 348 to 350.
#include <QHeaderView>
#include <QMenu>
#include <QTreeWidget>

namespace kv {

class CMyMenu : public QMenu {
 public:
  explicit CMyMenu(QWidget* parent);
};

class CHeaderCtrlCl : public QHeaderView {
 public:
  explicit CHeaderCtrlCl(QWidget* parent);
};

class CListCtrlCl : public QTreeWidget {
 public:
  explicit CListCtrlCl(QWidget* parent);
};

}  // namespace kv
