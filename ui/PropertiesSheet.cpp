/*
 * Builds a modal, read-only dialog from one listing entry: a General tab with the entry's icon and
 * name, then eight labelled rows. Each value label takes its row's label text as its object name,
 * so Field can later find a row's text by that label.
 */
#include "ui/PropertiesSheet.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include "model/FTPItem.h"

namespace tarn {
namespace {

// The size is passed explicitly, so zero bytes inside the text are kept rather than ending it.
QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

QString SizeFieldText(uint64_t size) {
  // Example: 1536 bytes gives "1.50KB (1536 bytes)".
  return QStringLiteral("%1KB (%2 bytes)").arg(static_cast<double>(size) / 1024.0, 0, 'f', 2).arg(size);
}

PropertiesSheet::PropertiesSheet(const CFTPItem& entry, const QIcon& icon, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("%1 Properties").arg(Utf8(entry.Name())));
  setModal(true);
  auto* tabs = new QTabWidget(this);
  auto* general = new QWidget;
  auto* form = new QFormLayout(general);
  auto* picture = new QLabel;
  picture->setPixmap(icon.pixmap(32, 32));
  auto* name = new QLabel(Utf8(entry.Name()));
  form->addRow(picture, name);
  const QString description =
      entry.Description().empty() ? QStringLiteral("No description available") : Utf8(entry.Description());
  const std::pair<QString, QString> rows[] = {
      {QStringLiteral("Description:"), description},
      {QStringLiteral("Type:"), Utf8(entry.TypeText())},
      {QStringLiteral("Location:"), Utf8(entry.FullPath())},
      {QStringLiteral("Size:"), SizeFieldText(entry.Size())},
      {QStringLiteral("Modified:"), Utf8(entry.DateText())},
      {QStringLiteral("Owner:"), Utf8(entry.Owner())},
      {QStringLiteral("Group:"), Utf8(entry.Group())},
      {QStringLiteral("Permissions:"), Utf8(entry.Permissions())},
  };
  for (const auto& [label, value] : rows) {
    auto* field = new QLabel(value);
    // The label text, colon included, is the name Field looks up.
    field->setObjectName(label);
    field->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(label, field);
  }
  tabs->addTab(general, QStringLiteral("General"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs);
  layout->addWidget(buttons);
}

QString PropertiesSheet::Field(const QString& label) const {
  const auto* field = findChild<QLabel*>(label);
  // An unknown label yields an empty string.
  return field ? field->text() : QString();
}

}  // namespace tarn
