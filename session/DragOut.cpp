/*
 * Answer keeps the first valid folder a drop route names, deciding at once and asking nothing.
 * Deliver runs after the drag has ended: it sends that folder through the copy hook, checks it
 * again, plans the entries as Download would without asking for paths, and hands the plan to the
 * document.
 */
#include "session/DragOut.h"

#include <optional>

#include "session/CopyHook.h"
#include "session/Document.h"
#include "session/DownloadPlan.h"

namespace tarn {

DropFolder DragOut::Answer(const DropFolder& named) {
  if (!named.Taken()) return named;
  if (!folder_.empty()) return DropFolder::Refused("the items of this drag have been dropped already");
  if (std::string why = CheckDropFolder(named.folder); !why.empty()) return DropFolder::Refused(why);
  folder_ = named.folder;
  return named;
}

DragOut::Delivery DragOut::Deliver(CTarnwickDoc& doc, CopyHook& hook, const std::string& tempFolder,
                                   DownloadQuestions& questions, const std::function<void(bool)>& busy) {
  Delivery delivery;
  if (!HasDestination()) return delivery;
  // Set before any early return, so a refused or cancelled delivery still counts as the one run.
  delivered_ = true;
  // A session number of zero, or one the document no longer has, means the entries belong to no
  // open site.
  if (doc.SessionNumber() != sessionNumber_ || sessionNumber_ == 0) {
    delivery.refusal = "the site the items came from is no longer open";
    return delivery;
  }
  std::optional<std::string> folder = hook.PassDrop(tempFolder, folder_);
  if (!folder) {
    delivery.refusal = "the copy hook named no folder";
    return delivery;
  }
  if (std::string why = CheckDropFolder(*folder); !why.empty()) {
    delivery.refusal = why;
    return delivery;
  }
  std::string planFolder = *folder;
  const auto plan = PlanDownloads(entries_, false, planFolder, questions);
  if (!plan) {
    delivery.cancelled = true;
    return delivery;
  }
  if (busy) busy(true);
  delivery.started = doc.DownloadPlanned(*plan);
  if (busy) busy(false);
  return delivery;
}

}  // namespace tarn
