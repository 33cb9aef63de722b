/*
 * Changes only the layout with the icon above the name. Each cell reports the fixed cell_ size,
 * and the name is wrapped beforehand by WrapName to the cell's width less a margin on both sides.
 * Items with the icon beside the name keep the base delegate's size and text.
 */
#include "ui/IconNameDelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QStyle>
#include <QTextLayout>

namespace tarn {
namespace {

bool IconAbove(const QStyleOptionViewItem& option) {
  return option.decorationPosition == QStyleOptionViewItem::Top;
}

// The style's focus frame margin plus one pixel, taken off each side of the text.
int TextMargin(const QStyleOptionViewItem& option) {
  const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
  return style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
}

}  // namespace

QString WrapName(const QString& text, const QFont& font, int width, int maxLines) {
  // A width or line count of zero or less leaves the text unwrapped.
  if (width <= 0 || maxLines <= 0) return text;
  QTextLayout layout(text, font);
  QTextOption wrap;
  wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(wrap);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    // With kMaxLines of 2, the first line wraps and the second takes all the remaining text,
    // showing the ellipsis only if that text does not fit.
    if (lines.size() == maxLines - 1) {
      // The last line takes the rest, cut to fit.
      lines << QFontMetrics(font).elidedText(text.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
      break;
    }
    // trimmed drops the blank left at a wrap point.
    lines << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines.join(QChar::LineSeparator);
}

QSize IconNameDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (!IconAbove(option)) return QStyledItemDelegate::sizeHint(option, index);
  return cell_;
}

void IconNameDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (!IconAbove(*option)) return;
  option->features |= QStyleOptionViewItem::WrapText;
  // Before layout the rect may be invalid, so the cell width is used; a 100-pixel cell with a
  // 3-pixel margin leaves 94 pixels.
  const int width = (option->rect.isValid() ? option->rect.width() : cell_.width()) - 2 * TextMargin(*option);
  option->text = WrapName(option->text, option->font, width, kMaxLines);
}

}  // namespace tarn
