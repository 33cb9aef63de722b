// Tab in a pane moves the keyboard focus to the next pane (tree, list, log,
// tree), whatever the pane's own control would do with the key. Backspace
// and Alt+Up in the tree and the list go up one level, as in a file manager.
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

// Backspace, or Alt+Up (on the keypad too): the frame's Up One Level.
inline bool IsUpOneLevelKey(const QKeyEvent& key) {
  const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
  return (key.key() == Qt::Key_Backspace && modifiers == Qt::NoModifier) ||
         (key.key() == Qt::Key_Up && modifiers == Qt::AltModifier);
}

}  // namespace tarn
