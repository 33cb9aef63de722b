/*
 * Checks that the Go To dialog offers the given folders, starts with an empty path, and reads
 * backslashes typed into its box as slashes.
 */
#include <gtest/gtest.h>

#include <QComboBox>

#include "ui/Dialogs.h"

namespace tarn {
namespace {

TEST(GoToDialogTest, OffersTheFoldersAndTakesBackslashesAsSlashes) {
  GoToDialog dialog({"/", "/pub/"});
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Go To Folder");
  ASSERT_EQ(dialog.Box()->count(), 2);
  EXPECT_EQ(dialog.Box()->itemText(1).toStdString(), "/pub/");
  EXPECT_EQ(dialog.Path(), "") << "starts empty";
  dialog.Box()->setEditText(QStringLiteral("\\pub\\gnu"));
  EXPECT_EQ(dialog.Path(), "/pub/gnu");
}

}  // namespace
}  // namespace tarn
