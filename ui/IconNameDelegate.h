// Names under large icons, as a file manager shows them: wrapped onto at
// most two lines (at a blank where there is one, anywhere in a long word
// otherwise), the second line cut with "..." only when the name is longer
// still. Every cell has the same size, so the view keeps uniform items.
#pragma once

#include <QSize>
#include <QStyledItemDelegate>

namespace tarn {

// `text` broken into at most `maxLines` lines of at most `width` pixels,
// joined by line separators; the last line elided when text is left over.
QString WrapName(const QString& text, const QFont& font, int width, int maxLines);

class IconNameDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kMaxLines = 2;
  IconNameDelegate(QSize cell, QObject* parent) : QStyledItemDelegate(parent), cell_(cell) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  QSize cell_;
};

}  // namespace tarn
