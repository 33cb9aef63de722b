// Small pieces the Options pages are built from: labelled rows, and check
// boxes, number fields and radio groups that load and store the setting
// they are named after.
#pragma once

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include "settings/Settings.h"

namespace tarn {

// A label whose mnemonic moves the focus to `buddy`.
inline QLabel* BuddyLabel(const QString& text, QWidget* buddy) {
  auto* label = new QLabel(text);
  label->setBuddy(buddy);
  return label;
}

// One row of a grid: label, field and an optional text after it.
inline void AddFieldRow(QGridLayout* grid, int row, QLabel* label, QWidget* field, QWidget* after = nullptr) {
  grid->addWidget(label, row, 0);
  grid->addWidget(field, row, 1, Qt::AlignLeft);
  if (after) grid->addWidget(after, row, 2);
  grid->setColumnStretch(3, 1);
}

inline std::string SettingName(const QObject* control) { return control->objectName().toStdString(); }

inline void LoadCheck(QCheckBox* box, const char* setting, int def) {
  box->setChecked(GetProfileInt(kSettingsSection, setting, def) != 0);
}

// Stores the box under the setting it is named after.
inline void SaveCheck(QCheckBox* box) {
  WriteProfileInt(kSettingsSection, SettingName(box).c_str(), box->isChecked() ? 1 : 0);
}

inline void LoadNumber(QLineEdit* edit, const char* setting, int def) {
  edit->setText(QString::number(GetProfileInt(kSettingsSection, setting, def)));
}

// A stored choice outside the group checks none of its buttons.
inline void LoadRadio(QButtonGroup* group, const char* setting, int def) {
  if (QAbstractButton* button = group->button(GetProfileInt(kSettingsSection, setting, def))) {
    button->setChecked(true);
  } else if (QAbstractButton* checked = group->checkedButton()) {
    group->setExclusive(false);
    checked->setChecked(false);
    group->setExclusive(true);
  }
}

}  // namespace tarn
