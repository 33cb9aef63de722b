// The program under test, built by the same application object as main()
// and shown, with what a journey test reads of it.
#pragma once

#include <QItemSelectionModel>
#include <QObject>

#include <string>

#include "session/Document.h"
#include "tests/ui/UiTestSupport.h"
#include "transfer/TransferItem.h"
#include "transfer/TransferList.h"
#include "ui/ContentsList.h"
#include "ui/FolderListModel.h"
#include "ui/LogView.h"
#include "ui/MainFrame.h"
#include "ui/TarnwickApp.h"
#include "ui/TransferManager.h"

namespace tarn::test {

class Program {
 public:
  Program() : frame(app.Frame()), doc(*app.Doc()) {
    QObject::connect(&app, &CTarnwickApp::Finished, [this] { ++finished; });
    frame.resize(900, 600);
    app.ShowMainWindow();
    Settle();
  }
  CFTPList& List() { return *frame.ContentsList(); }
  int RowOf(const std::string& name) { return ::tarn::test::RowOf(List(), name); }
  bool Shows(const std::string& name) {
    return ProcessUntil([&] { return !List().IsBusy() && RowOf(name) >= 0; });
  }
  void Focus(const std::string& name) {
    List().Selection()->setCurrentIndex(List().Model().index(RowOf(name), 0),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    frame.UpdateCommandStates();
  }
  std::string Log() { return frame.LogView()->toPlainText().toStdString(); }
  // The background item of a local path, or null.
  CTransferItem* Background(const std::string& local) {
    CTransferItem* found = nullptr;
    app.Transfers().ForEach([&](CTransferItem& item) {
      if (item.destination == local || item.source == local) found = &item;
    });
    return found;
  }
  // The row of a background item in the open Transfer Manager, or -1.
  int ManagerRowOf(const CTransferItem* item) {
    CTransferManagerDlg* manager = frame.TransferManager();
    for (int row = 0; manager && row < manager->Model().rowCount(); ++row)
      if (manager->Model().ItemAt(row) == item) return row;
    return -1;
  }

  CTarnwickApp app;
  CMainFrame& frame;
  CTarnwickDoc& doc;
  int finished = 0;
};

}  // namespace tarn::test
