// Tab in a pane moves the keyboard focus to the next pane (tree, list, log,
// tree), whatever the pane's own control would do with the key.
#pragma once

#include <QKeyEvent>
#include <QWidget>

namespace tarn {

// True when `key` is a plain Tab and the focus went to `next` (may be null:
// then nothing happens and the key goes on as usual).
inline bool TabToNextPane(const QKeyEvent& key, QWidget* next) {
  if (key.key() != Qt::Key_Tab || key.modifiers() != Qt::NoModifier || !next) return false;
  next->setFocus(Qt::TabFocusReason);
  return true;
}

}  // namespace tarn
