/*
 * Runs one transfer item on a connection and turns the engine's outcome into a Result; it also
 * makes missing remote folders before uploads. ItemProgress sits between the engine and the
 * optional display, so a resume offset reaches the item even when no display exists. A local file
 * that cannot be opened is shown to the user and reported as a LocalFile failure before the
 * transfer state is looked at.
 */
#include "transfer/RunTransfer.h"

#include <cstdio>

#include "engine/RemoteConnection.h"
#include "engine/Progress.h"
#include "platform/Event.h"
#include "platform/FrameBus.h"
#include "platform/MessageBox.h"
#include "transfer/TransferItem.h"

namespace tarn {
namespace {

// Passes the engine's progress on and keeps a resumed download's offset in
// the item, also when nothing shows the progress.
class ItemProgress final : public IProgress {
 public:
  ItemProgress(CTransferItem& item, IProgress* shown) : item_(item), shown_(shown) {}
  void Update(uint64_t count) override {
    if (shown_) shown_->Update(count);
  }
  void Resumed(uint64_t offset) override {
    item_.SetStartOffset(offset);
    if (shown_) shown_->Resumed(offset);
  }
  // Without a display, the engine gets a private event of this object's own and kInfinite as its
  // poll interval.
  Event& CancelEvent() override { return shown_ ? shown_->CancelEvent() : unused_; }
  int PollTimer() override { return shown_ ? shown_->PollTimer() : kInfinite; }

 private:
  CTransferItem& item_;
  IProgress* shown_;
  Event unused_{Event::Mode::ManualReset};
};

void TellUser(const char* format, const std::string& path, Event* stopEvent) {
  // The first call, with no buffer, measures the text: "Unable to open output file: %s" with
  // "/tmp/a" gives 34. The second call writes into the string, whose data() has room for the
  // terminator.
  std::string text(std::snprintf(nullptr, 0, format, path.c_str()), '\0');
  std::snprintf(text.data(), text.size() + 1, format, path.c_str());
  AskUser(TheFrameBus(), text, MessageIcon::Stop, MessageButtons::Ok, stopEvent);
}

}  // namespace

Result RunTransfer(RemoteConnection& connection, CTransferItem& item, Event* stopEvent, Event* cancelEvent,
                   IProgress* progress) {
  // Active is set before the engine runs, so the user-interface thread sees it during the run; the
  // outcome's state replaces it afterwards.
  item.SetState(TransferState::Active);
  const TransferJob job = item.Job();
  ItemProgress sink(item, progress);
  const TransferOutcome outcome = job.IsUpload() ? connection.Store(job, stopEvent, cancelEvent, &sink)
                                                 : connection.Retrieve(job, stopEvent, cancelEvent, &sink);
  item.SetState(outcome.state);
  // Local-file problems are handled first, whatever state the outcome holds.
  switch (outcome.localFile) {
    case TransferOutcome::LocalFileProblem::CannotOpenOutput:
      TellUser("Unable to open output file: %s", job.destination, stopEvent);
      return Result::Failure(Result::Kind::LocalFile, "Unable to open output file: " + job.destination);
    case TransferOutcome::LocalFileProblem::CannotOpenInput:
      TellUser("Unable to open input file: %s", job.source, stopEvent);
      return Result::Failure(Result::Kind::LocalFile, "Unable to open input file: " + job.source);
    case TransferOutcome::LocalFileProblem::None:
      break;
  }
  // Only Complete and Cancelled map directly; any other state falls through to the connection's
  // recorded failure.
  switch (outcome.state) {
    case TransferState::Complete: return Result::Success();
    case TransferState::Cancelled: return Result::Failure(Result::Kind::Cancelled);
    default: break;
  }
  // The connection knows why; a transfer that failed without a recorded
  // cause still failed.
  const Result& why = connection.Failure();
  return why.Ok() ? Result::Failure(Result::Kind::ConnectionLost, "The transfer did not complete") : why;
}

void MakeMissingFolders(RemoteConnection& connection, const std::string& folder) {
  // Nothing is done for an empty path or one the connection can already enter.
  if (folder.empty() || connection.ChangeFolder(folder)) return;
  int made = 0;
  // Each prefix up to a "/" after the first character is tried: "/a/b/" tries "/a/" and then
  // "/a/b/". A prefix that cannot be entered is made without its slash ("/a"), and the loop stops
  // at the first that can be neither entered nor made.
  for (size_t slash = folder.find('/', 1); slash != std::string::npos && made < 64;
       slash = folder.find('/', slash + 1), ++made) {
    const std::string part = folder.substr(0, slash + 1);
    if (!connection.ChangeFolder(part) && !connection.MakeFolder(part.substr(0, part.size() - 1))) break;
  }
}

}  // namespace tarn
