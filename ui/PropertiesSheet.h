// An entry's Properties: a read-only sheet titled "%s Properties" with one
// page, "General", showing everything the listing said about the entry.
#pragma once

#include <QDialog>
#include <QIcon>

namespace tarn {

class CFTPItem;

class PropertiesSheet : public QDialog {
  Q_OBJECT

 public:
  PropertiesSheet(const CFTPItem& entry, const QIcon& icon, QWidget* parent = nullptr);

  // The text a field shows, by its label ("Location:", "Size:", ...); for
  // tests and the screenshot.
  QString Field(const QString& label) const;
};

// "%.2fKB (%i bytes)": the size in kilobytes with two decimals, then the
// byte count.
QString SizeFieldText(uint64_t size);

}  // namespace tarn
