// The program as one object. main() makes it, and so do the window tests:
// it owns everything that lives for the whole run (the frame bus, the
// background transfer list with its dispatcher and workers, the log writer,
// the document and the main window) and puts their start-up and shutdown in
// one order.
#pragma once

#include <QObject>

#include <memory>

#include "platform/Event.h"

namespace tarn {

class CMainFrame;
class CTarnwickDoc;
class CTransferList;
class FrameDocument;
class LogWriterThread;
class QtFrameBus;
class RecentProfiles;
class TransferWorkers;
struct CommandLine;

class CTarnwickApp : public QObject {
  Q_OBJECT

 public:
  // Start-up, in order: the settings' start-up steps (obsolete values, the
  // description and ASCII lists, "AppPath", the password conversion, the
  // transfer mode), the bus (TheFrameBus), the transfer list (where the
  // sessions send background transfers), the document, the main window,
  // the log writer and the dispatcher. `recent` (null when "MaxMRU" is 0)
  // is used, not owned. `document` (not owned, outliving this object)
  // replaces the program's browse document for tests of the window alone;
  // null, as in the program, makes the program's own.
  explicit CTarnwickApp(RecentProfiles* recent = nullptr, FrameDocument* document = nullptr);
  // Shuts down (if the window has not) and frees everything in reverse order.
  ~CTarnwickApp() override;
  CTarnwickApp(const CTarnwickApp&) = delete;
  CTarnwickApp& operator=(const CTarnwickApp&) = delete;

  // Shows the main window as "SaveSizePos" and "WindowState" say.
  void ShowMainWindow();
  // Acts on the command line once the window is up: an address or shortcut
  // connects, an address without host is refused, anything else runs the
  // start-up connect (the e-mail question, the Connect dialog).
  void ProcessCommandLine(const CommandLine& line);

  CMainFrame& Frame() { return *frame_; }
  FrameDocument& Document() { return *document_; }
  // The browse document; null when a test replaced the document.
  CTarnwickDoc* Doc();
  CTransferList& Transfers() { return *transfers_; }
  TransferWorkers& Workers() { return *workers_; }
  QtFrameBus& Bus() { return *bus_; }
  Event& ShutdownEvent() { return shutdown_; }
  // The main window has closed for good and everything has shut down.
  bool ShutDown() const { return shutDown_; }

 signals:
  // Emitted once, when the run is over: the window closed for good and the
  // threads have ended. The program's event loop ends here.
  void Finished();

 private:
  // Ends the run: the shutdown event (dispatcher, workers, log writer),
  // the workers joined, the bus shut down, the document's session ended.
  // Runs once; the window calls it when it has closed for good.
  void Shutdown();

  Event shutdown_{Event::Mode::ManualReset};
  Event logSettings_{Event::Mode::AutoReset};
  std::unique_ptr<QtFrameBus> bus_;
  std::unique_ptr<CTransferList> transfers_;
  std::unique_ptr<FrameDocument> ownDocument_;
  FrameDocument* document_ = nullptr;
  std::unique_ptr<CMainFrame> frame_;
  std::unique_ptr<LogWriterThread> logWriter_;
  std::unique_ptr<TransferWorkers> workers_;
  bool shutDown_ = false;
};

}  // namespace tarn
