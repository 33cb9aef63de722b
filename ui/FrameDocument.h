// What the main frame needs from the document. The document implements it;
// NullFrameDocument stands in while the program has no browse session.
#pragma once

#include <cstdint>
#include <string>

#include "settings/Profile.h"
#include "platform/FrameBus.h"

namespace tarn {

class CTarnwickDoc;

class FrameDocument {
 public:
  virtual ~FrameDocument() = default;

  // The document behind the panes; null when the program has none.
  virtual CTarnwickDoc* Doc() { return nullptr; }

  // Opens a browse session for the profile (no prompt, no recent entry).
  virtual void OpenProfile(const CProfile& profile) = 0;
  // A browse session exists.
  virtual bool HasSession() const = 0;
  // A connect is running.
  virtual bool IsConnecting() const = 0;
  // Cancels the session's pending commands (Cancel).
  virtual void Cancel() = 0;
  // Closes the session (Disconnect).
  virtual void Disconnect() = 0;
  // False when the document refuses to close (a foreground transfer kept).
  virtual bool CanClose() = 0;
  // Ends the session without asking, writing the site's cache as a close
  // does (the program's shutdown).
  virtual void EndSession() {}
  // The document's title: the connected profile's name, or empty.
  virtual std::string Title() const = 0;
  // The current remote folder ("/pub/"), empty when none is shown.
  virtual std::string CurrentFolder() const = 0;
  // Opens a remote folder (Up One Level).
  virtual void OpenFolder(const std::string& path) = 0;
  // WM_DIRLISTED: lParam is the listed folder record.
  virtual void OnDirListed(const FrameMessage& message) = 0;
  // WM_DESCLOADED: lParam is the folder record whose descriptions came.
  virtual void OnDescLoaded(const FrameMessage& message) = 0;
  // WM_REFRESH_FOLDER: text is the remote folder path to re-list.
  virtual void OnRefreshFolder(const FrameMessage& message) = 0;
};

// The document of a program without browse sessions: nothing connects, so
// every command that needs a session stays disabled. Opening a profile only
// writes a log line saying so.
class NullFrameDocument : public FrameDocument {
 public:
  void OpenProfile(const CProfile& profile) override;
  bool HasSession() const override { return false; }
  bool IsConnecting() const override { return false; }
  void Cancel() override {}
  void Disconnect() override {}
  bool CanClose() override { return true; }
  std::string Title() const override { return {}; }
  std::string CurrentFolder() const override { return {}; }
  void OpenFolder(const std::string&) override {}
  void OnDirListed(const FrameMessage&) override {}
  void OnDescLoaded(const FrameMessage&) override {}
  void OnRefreshFolder(const FrameMessage&) override {}
};

}  // namespace tarn
