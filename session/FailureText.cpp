/*
 * Words the start of a failure line for each kind of request by visiting the request variant. A
 * folder held weakly that has since been discarded leaves its path empty after the prefix.
 */
#include "session/FailureText.h"

#include <type_traits>
#include <variant>

#include "folders/FTPDir.h"
#include "transfer/TransferItem.h"

namespace tarn {
namespace {

// Empty when the document has let the folder go.
std::string FolderPath(const std::weak_ptr<CFTPDir>& folder) {
  const std::shared_ptr<CFTPDir> shown = folder.lock();
  return shown ? shown->GetPath() : std::string();
}

}  // namespace

std::string FailureSubject(const RequestBody& request) {
  return std::visit(
      [](const auto& body) -> std::string {
        using Kind = std::decay_t<decltype(body)>;
        if constexpr (std::is_same_v<Kind, ConnectRequest>) {
          return "Unable to open folder: " + FolderPath(body.root);
        } else if constexpr (std::is_same_v<Kind, ListRequest>) {
          return "Unable to open folder: " + FolderPath(body.folder);
        } else if constexpr (std::is_same_v<Kind, ChangeFolderRequest>) {
          return "Unable to open folder: " + body.path;
        } else if constexpr (std::is_same_v<Kind, TransferRequest>) {
          // Without an item there is nothing to name, so a generic subject is used.
          return body.item ? TransferFailureSubject(*body.item) : "Transfer failed";
        } else if constexpr (std::is_same_v<Kind, RetrieveToFileRequest> ||
                             std::is_same_v<Kind, DescriptionRequest>) {
          return "Unable to retrieve: " + body.remotePath;
        } else if constexpr (std::is_same_v<Kind, RenameRequest>) {
          return "Unable to rename: " + body.oldPath;
        } else if constexpr (std::is_same_v<Kind, MakeFolderRequest>) {
          return "Unable to create folder: " + body.path;
        } else if constexpr (std::is_same_v<Kind, DeleteFileRequest> || std::is_same_v<Kind, DeleteTreeRequest>) {
          return "Unable to delete: " + body.path;
        } else {
          return "Command failed";
        }
      },
      request);
}

}  // namespace tarn
