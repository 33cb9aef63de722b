#include "ui/TarnwickApp.h"

#include "settings/CommandLine.h"
#include "settings/Settings.h"
#include "settings/Startup.h"
#include "engine/LogQueue.h"
#include "folders/FTPDir.h"
#include "platform/FrameBus.h"
#include "platform/MessageBox.h"
#include "session/BrowseSession.h"
#include "transfer/AsciiFiles.h"
#include "transfer/TransferList.h"
#include "transfer/TransferMode.h"
#include "transfer/TransferWorkers.h"
#include "ui/FrameDocument.h"
#include "ui/LogView.h"
#include "ui/MainFrame.h"
#include "ui/MessageBoxes.h"
#include "ui/QtFrameBus.h"
#include "ui/SessionDocument.h"
#include "ui/TransferProgressWindow.h"

namespace tarn {

CTarnwickApp::CTarnwickApp(RecentProfiles* recent, FrameDocument* document) {
  RemoveObsoleteSettings();
  EnsureDescriptionFiles();
  SetTheDescriptionFileNames(ReadDescriptionFileNames());
  AsciiFiles::Instance().Load();
  WriteAppPath();
  ConvertPasswordsOnce();
  LoadTransferMode();

  // Messages reach the window once it exists; nothing sends before then,
  // as no thread of ours runs yet.
  bus_ = std::make_unique<QtFrameBus>(
      [this](const FrameMessage& message) -> intptr_t { return frame_ ? frame_->OnFrameMessage(message) : 0; });
  SetTheFrameBus(bus_.get());
  transfers_ = std::make_unique<CTransferList>();
  SetTheBackgroundTransfers(transfers_.get());
  if (!document) {
    ownDocument_ = std::make_unique<SessionDocument>();
    document = ownDocument_.get();
  }
  document_ = document;
  workers_ = std::make_unique<TransferWorkers>(
      *transfers_, shutdown_, bus_.get(),
      [](Event& cancel) { return std::make_unique<ProgressWindowView>(cancel); });
  frame_ = std::make_unique<CMainFrame>(FrameParts{*document_, recent, *bus_, *transfers_, *workers_, logSettings_,
                                                   [this] { Shutdown(); }});
  logWriter_ = std::make_unique<LogWriterThread>(TheLogQueue(), shutdown_, logSettings_, frame_->LogView());
  workers_->Start();
}

CTarnwickApp::~CTarnwickApp() {
  Shutdown();
  frame_.reset();
  workers_.reset();
  ownDocument_.reset();
  SetTheBackgroundTransfers(nullptr);
  transfers_.reset();
  SetTheFrameBus(nullptr);
  bus_.reset();
}

CTarnwickDoc* CTarnwickApp::Doc() { return document_->Doc(); }

void CTarnwickApp::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  // A running import stops and writes nothing; its thread is joined.
  frame_->StopImport();
  // The dispatcher, every worker and the log writer end at the shutdown
  // event; a worker waiting for the window is let go by it too.
  shutdown_.Set();
  workers_->Stop();
  logWriter_.reset();
  // The browse session ends before the bus: its thread may be sending.
  document_->EndSession();
  bus_->ShutDown();
  emit Finished();
}

void CTarnwickApp::ShowMainWindow() {
  int state = 1;
  if (GetProfileInt(kSettingsSection, "SaveSizePos", 0) == 1)
    state = GetProfileInt(kSettingsSection, "WindowState", 1);
  if (state == 3)
    frame_->showMaximized();
  else if (state == 2)
    frame_->showMinimized();
  else
    frame_->show();
}

void CTarnwickApp::ProcessCommandLine(const CommandLine& line) {
  switch (line.kind) {
    case CommandLine::Kind::Address:
    case CommandLine::Kind::Shortcut:
      frame_->ConnectWithProfile(ProfileForCommandLine(line));
      break;
    case CommandLine::Kind::InvalidAddress:
      ShowMessageBox(frame_.get(), "Invalid URL specified on command line", MessageIcon::Stop, MessageButtons::Ok);
      break;
    default:
      frame_->ConnectOnStartup();
      break;
  }
}

}  // namespace tarn
