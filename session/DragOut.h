// One drag of remote entries out of the program, from its start to the
// downloads. The entries are values taken when the drag starts, with the
// session they came from. A route (XDS or Ark's D-Bus call) hands the
// destination it learned to Answer, which decides at once, inside the
// target's request, and asks nothing; the downloads and their questions
// come later, in Deliver, once the drag has ended and the answer has left.
// A drag takes one destination. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "model/RemoteEntry.h"
#include "session/DropDestination.h"

namespace tarn {

class CTarnwickDoc;
class CopyHook;
class DownloadQuestions;

class DragOut {
 public:
  DragOut(std::vector<RemoteEntry> entries, uint64_t sessionNumber)
      : entries_(std::move(entries)), sessionNumber_(sessionNumber) {}

  const std::vector<RemoteEntry>& Entries() const { return entries_; }
  // The folder taken (ending in "/"), or empty.
  const std::string& Folder() const { return folder_; }

  // The route's answer to a destination: taken (the folder is kept for
  // Deliver) or refused with the reason. Only the first folder taken
  // counts; any later one is refused.
  DropFolder Answer(const DropFolder& named);
  // A destination was taken and not yet delivered.
  bool HasDestination() const { return !folder_.empty() && !delivered_; }

  struct Delivery {
    int started = 0;        // downloads started or queued
    bool cancelled = false;  // a question's Cancel: nothing downloaded
    std::string refusal;     // why nothing was downloaded (for the user), else empty
  };
  // The design's DownloadTo for the destination taken: the folder goes
  // through the copy hook, is checked again (a drop never creates it),
  // then each entry is planned as Download plans it, without asking for a
  // path (resume, Confirm File Replace with Yes to All, Cancel), and the
  // plan downloads, with busy(true) before and busy(false) after (the
  // wait cursor; the questions come before it). Runs once.
  Delivery Deliver(CTarnwickDoc& doc, CopyHook& hook, const std::string& tempFolder, DownloadQuestions& questions,
                   const std::function<void(bool)>& busy = {});

 private:
  std::vector<RemoteEntry> entries_;
  uint64_t sessionNumber_;
  std::string folder_;
  bool delivered_ = false;
};

}  // namespace tarn
