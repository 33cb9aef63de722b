/*
 * Asks whether an existing local file should be replaced by the incoming one. It lays out a
 * question icon, the message, and each file's icon beside its size and date, then adds one button
 * per Replace answer. Every button's click goes through Answer, which stores the choice and ends
 * the dialog. Callers read Answer() after exec().
 */
#include "ui/ConfirmReplace.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tarn {

QString ReplaceFileText(const ReplaceFileInfo& file) {
  // The integer division runs before the conversion, so the decimals are always .00. A 1536-byte
  // file gives 1536 / 1024 = 1, shown as "1.00KB", and any file under 1024 bytes shows "0.00KB".
  const double kilobytes = static_cast<double>(file.size / 1024);
  return QStringLiteral("%1KB\nmodified on %2")
      .arg(kilobytes, 0, 'f', 2)
      .arg(QLocale().toString(file.modified, QLocale::LongFormat));
}

CConfirmReplaceDlg::CConfirmReplaceDlg(const ReplaceFileInfo& existing, const ReplaceFileInfo& remote, QWidget* parent)
    : QDialog(parent),
      message_(new QLabel(QStringLiteral("This folder already contains a file called '%1'.").arg(existing.name))),
      existingText_(new QLabel(ReplaceFileText(existing))),
      remoteText_(new QLabel(ReplaceFileText(remote))) {
  setObjectName(QStringLiteral("confirmReplace"));
  setWindowTitle(QStringLiteral("Confirm File Replace"));
  // Plain text keeps a file name holding markup characters from being rendered as rich text.
  for (QLabel* label : {message_, existingText_, remoteText_}) label->setTextFormat(Qt::PlainText);

  auto icon = [this](const QIcon& picture) {
    auto* label = new QLabel;
    label->setPixmap(picture.pixmap(32, 32));
    label->setAlignment(Qt::AlignTop);
    return label;
  };
  auto* warning = new QLabel;
  warning->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
  warning->setAlignment(Qt::AlignTop);

  auto* grid = new QGridLayout;
  grid->addWidget(warning, 0, 0, 2, 1);
  grid->addWidget(message_, 0, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Would you like to replace the existing file")), 1, 1, 1, 2);
  grid->addWidget(icon(existing.icon), 2, 1);
  grid->addWidget(existingText_, 2, 2);
  grid->addWidget(new QLabel(QStringLiteral("with this one?")), 3, 1, 1, 2);
  grid->addWidget(icon(remote.icon), 4, 1);
  grid->addWidget(remoteText_, 4, 2);
  grid->setColumnStretch(2, 1);
  grid->setHorizontalSpacing(12);

  auto* buttons = new QDialogButtonBox;
  const struct {
    const char* text;
    DownloadQuestions::Replace answer;
  } choices[] = {{"&Yes", DownloadQuestions::Replace::Yes},
                 {"Yes to &All", DownloadQuestions::Replace::YesToAll},
                 {"&No", DownloadQuestions::Replace::No},
                 {"Cancel", DownloadQuestions::Replace::Cancel}};
  for (const auto& choice : choices) {
    // ActionRole keeps the box from emitting accepted or rejected for any of the four buttons, so
    // each one reports only through Answer.
    QPushButton* button = buttons->addButton(QString::fromLatin1(choice.text), QDialogButtonBox::ActionRole);
    // The object name is the label without its mnemonic ampersand: "Yes to &All" becomes "Yes to
    // All".
    button->setObjectName(QString::fromLatin1(choice.text).remove(QLatin1Char('&')));
    connect(button, &QPushButton::clicked, this, [this, answer = choice.answer] { Answer(answer); });
    // Yes is the default button, so Enter answers Yes.
    if (choice.answer == DownloadQuestions::Replace::Yes) button->setDefault(true);
  }

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(buttons);
  // The dialog takes the size of its contents and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void CConfirmReplaceDlg::Answer(DownloadQuestions::Replace answer) {
  answer_ = answer;
  // The result code is the answer's integer value plus one. Closing the window any other way goes
  // through reject, which leaves answer_ at its initial Cancel.
  done(static_cast<int>(answer) + 1);
}

}  // namespace tarn
