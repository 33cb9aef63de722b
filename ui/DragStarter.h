// How a pane hands a drag of remote entries on to whoever runs it (the main
// frame's DragOutController): the entries as values, the pressed row's
// picture and where in it the pointer is.
#pragma once

#include <QPixmap>
#include <QPoint>

#include <functional>
#include <vector>

#include "model/RemoteEntry.h"

class QWidget;

namespace tarn {

using DragStarter = std::function<void(QWidget* source, std::vector<RemoteEntry> entries, const QPixmap& image,
                                       const QPoint& hotSpot)>;

}  // namespace tarn
