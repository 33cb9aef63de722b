/*
 * Passes the frame's document calls to the CTarnwickDoc it holds. It adds only a null check for
 * the current folder and a lookup of folders by path for refresh messages.
 */
#include "ui/SessionDocument.h"

#include "folders/FTPDir.h"
#include "platform/FrameBus.h"
#include "ui/TransferProgressWindow.h"

namespace tarn {

SessionDocument::SessionDocument() {
  // Foreground transfers show the same progress window as the workers.
  doc_.SetProgressViewFactory([](Event& cancel) { return std::make_unique<ProgressWindowView>(cancel); });
}

void SessionDocument::OpenProfile(const CProfile& profile) { doc_.OpenSession(profile); }

std::string SessionDocument::CurrentFolder() const {
  CFTPDir* folder = doc_.CurrentFolder();
  // Without a current folder the path is empty.
  return folder ? folder->GetPath() : std::string();
}

void SessionDocument::OnDirListed(const FrameMessage& message) {
  doc_.OnDirListed(message);
}

void SessionDocument::OnDescLoaded(const FrameMessage& message) {
  doc_.OnDescLoaded(message);
}

void SessionDocument::OnRefreshFolder(const FrameMessage& message) {
  // A refresh naming a path with no known folder is dropped.
  if (CFTPDir* folder = doc_.FindFolder(message.text)) folder->RequestRefresh(false);
}

}  // namespace tarn
