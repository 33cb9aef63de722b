#include "ui/SessionDocument.h"

#include <QEventLoop>
#include <QTimer>

#include "model/FTPDir.h"
#include "platform/FrameBus.h"

namespace tarn {

SessionDocument::SessionDocument() {
  // A wait for a listing runs the event loop for one slice, so the window
  // stays alive and the listing's message can arrive meanwhile.
  doc_.SetPump([](int timeoutMs) {
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return true;
  });
}

void SessionDocument::OpenProfile(const CProfile& profile) { doc_.OpenSession(profile); }

std::string SessionDocument::CurrentFolder() const {
  CFTPDir* folder = doc_.CurrentFolder();
  return folder ? folder->GetPath() : std::string();
}

void SessionDocument::OnDirListed(const FrameMessage& message) {
  doc_.OnDirListed(reinterpret_cast<CFTPDir*>(message.lParam));
}

void SessionDocument::OnDescLoaded(const FrameMessage& message) {
  doc_.OnDescLoaded(reinterpret_cast<CFTPDir*>(message.lParam));
}

void SessionDocument::OnRefreshFolder(const FrameMessage& message) {
  if (CFTPDir* folder = doc_.FindFolder(message.text)) folder->RequestRefresh(false);
}

}  // namespace tarn
