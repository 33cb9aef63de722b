#include "transfer/TransferWorkers.h"

#include "settings/Settings.h"
#include "engine/ConnectSequence.h"
#include "sftp/SftpConnectSequence.h"
#include "engine/RemoteConnection.h"
#include "engine/FailureText.h"
#include "engine/LogQueue.h"
#include "engine/SessionConnection.h"
#include "platform/FrameBus.h"
#include "engine/RunOnConnection.h"
#include "transfer/RunTransfer.h"
#include "transfer/TransferItem.h"
#include "transfer/TransferList.h"
#include "transfer/TransferMessages.h"
#include "transfer/TransferProgress.h"

namespace tarn {
namespace {

constexpr int kDispatchPollMs = 1000;

// A worker connects without status texts or sounds; the log shows its
// attempts as the engine writes them.
class SilentFeedback : public SessionFeedback {
 public:
  void SetStatusText(const std::string&) override {}
  void Beep(Sound) override {}
};

// An item that ended in Error keeps why, for its row in the Transfer
// Manager, and the log says so as it does for a foreground transfer.
void NoteFailure(CTransferItem& item, const Result& result) {
  if (item.State() != TransferState::Error || result.Ok()) return;
  item.SetFailure(result.Describe());
  const std::string line = FailureText(item.profile->name, TransferFailureSubject(item), result);
  if (!line.empty()) TheLogQueue().PostFailure(line + "\r\n");
}

}  // namespace

TransferWorkers::TransferWorkers(CTransferList& list, Event& shutdown, FrameBus* bus, ProgressViewFactory makeView)
    : list_(list), shutdown_(shutdown), bus_(bus), makeView_(std::move(makeView)) {}

TransferWorkers::~TransferWorkers() { Stop(); }

void TransferWorkers::Start() {
  if (!dispatcher_.joinable() && !shutdown_.IsSet()) dispatcher_ = std::thread([this] { Dispatch(); });
}

void TransferWorkers::Stop() {
  shutdown_.Set();
  if (dispatcher_.joinable()) dispatcher_.join();
  JoinEndedWorkers(true);
}

void TransferWorkers::Changed() {
  if (bus_) bus_->Post(FrameMessage::Notice(ID_TRANSFERS_CHANGED));
}

void TransferWorkers::Dispatch() {
  Event* events[] = {&shutdown_, &list_.WorkEvent()};
  for (;;) {
    if (WaitAny(events, kDispatchPollMs) == 0) break;
    JoinEndedWorkers(false);
    if (list_.CountPending() <= 0 || closePending_.load()) continue;
    const int method = GetProfileInt(kSettingsSection, "TransferMethod", 0);
    const int limit = GetProfileInt(kSettingsSection, "LimitTransfers", 1);
    const int most = GetProfileInt(kSettingsSection, "MaxTransfers", 5);
    if (method == 0) {
      ++active_;
      RunWorker(false);
      continue;
    }
    // A worker that has started but not yet taken an item still counts
    // for one pending item; comparing with every running worker instead
    // would start fewer workers the faster the first ones take their items.
    while (list_.CountPending() > starting_.load() && (limit == 0 || most > active_.load())) {
      ++active_;
      ++starting_;
      StartWorkerThread();
    }
  }
}

void TransferWorkers::StartWorkerThread() {
  auto ended = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(workersMutex_);
  workers_.push_back({std::thread([this, ended] {
                        RunWorker(true);
                        ended->store(true);
                      }),
                      ended});
}

void TransferWorkers::JoinEndedWorkers(bool all) {
  std::vector<Worker> ending;
  {
    std::lock_guard lock(workersMutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (all || it->ended->load()) {
        ending.push_back(std::move(*it));
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (Worker& worker : ending) worker.thread.join();
}

void TransferWorkers::Connect(const CTransferItem& item, SessionConnection& slot) {
  SilentFeedback feedback;
  RunSiteConnectSequence(*item.profile, shutdown_, slot, feedback, {});
  if (shutdown_.IsSet()) slot.Reset();
}

void TransferWorkers::RunWorker(bool ownThread) {
  Event cancel(Event::Mode::ManualReset);
  std::unique_ptr<ProgressView> view;
  std::unique_ptr<TransferProgress> progress;
  SessionConnection connection;
  std::string site;         // the profile name of the held connection
  std::string readyFolder;  // the upload folder known to exist on it
  // Each pass takes one item, and items are only ever taken once until
  // resubmitted, so the loop ends when the list has nothing pending.
  while (!shutdown_.IsSet()) {
    cancel.Reset();
    CTransferItem* item = list_.TakeNextPending();
    if (ownThread) {
      --starting_;
      ownThread = false;
    }
    if (!item) break;
    if (item->IsMarker()) {
      if (bus_) bus_->Send(FrameMessage(WM_REFRESH_FOLDER, 0, 0, item->name), &shutdown_);
      item->SetState(TransferState::Complete);
      Changed();
      continue;
    }
    if (!item->profile) {
      item->SetState(TransferState::Error);
      Changed();
      continue;
    }
    if (item->profile->name != site) {
      connection.ForgetSite();
      site = item->profile->name;
      readyFolder.clear();
    }
    if (!progress) {
      if (makeView_) view = makeView_(cancel);
      progress = std::make_unique<TransferProgress>(cancel, bus_, view.get());
    }
    Changed();
    // The item runs on the held connection, or on a new one (after a "421"
    // too); a connection it leaves out of step is closed on the way.
    const Result result = RunOnConnection(
        connection, [&](SessionConnection& slot) { Connect(*item, slot); }, connection.Generation(),
        [&](RemoteConnection& socket) {
          if (item->IsUpload()) {
            // The browse session may still be making the folder on its own
            // connection; the worker makes what is missing, once per folder
            // and connection.
            const std::string folder = item->destination.substr(0, item->destination.rfind('/') + 1);
            if (folder != readyFolder) MakeMissingFolders(socket, folder);
            readyFolder = folder;
          }
          progress->Start(*item);
          Result done = RunTransfer(socket, *item, &shutdown_, &cancel, progress.get());
          progress->StopTimer();
          return done;
        });
    // Shutdown while connecting leaves the item as it was taken; a site
    // that cannot be reached ends the item and the worker goes on.
    if (result.NeverConnected() && shutdown_.IsSet()) break;
    if (item->State() == TransferState::Active) item->SetState(TransferState::Error);
    NoteFailure(*item, result);
    // Whatever did not complete starts the next item on a new connection.
    if (item->State() != TransferState::Complete) connection.Reset();
    if (!connection.Get()) readyFolder.clear();
    Changed();
  }
  if (ownThread) --starting_;
  connection.Reset();
  if (view) view->Hide();
  progress.reset();
  view.reset();
  if (--active_ == 0 && closePending_.load() && bus_) bus_->Post(FrameMessage(WM_CLOSE));
}

}  // namespace tarn
