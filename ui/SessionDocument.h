// The main frame's view of the document: CTarnwickDoc behind the frame's
// small interface, with the Qt event loop as its pump while it waits for a
// listing.
#pragma once

#include "session/Document.h"
#include "ui/FrameDocument.h"

namespace tarn {

class SessionDocument : public FrameDocument {
 public:
  SessionDocument();

  CTarnwickDoc* Doc() override { return &doc_; }
  void OpenProfile(const CProfile& profile) override;
  bool HasSession() const override { return doc_.HasSession(); }
  bool IsConnecting() const override { return doc_.IsConnecting() != 0; }
  void Cancel() override { doc_.Cancel(); }
  void Disconnect() override { doc_.Disconnect(); }
  bool CanClose() override { return doc_.CanClose(); }
  void EndSession() override { doc_.EndSession(); }
  std::string Title() const override { return doc_.Title(); }
  std::string CurrentFolder() const override;
  void OpenFolder(const std::string& path) override { doc_.GoTo(path); }
  void OnDirListed(const FrameMessage& message) override;
  void OnDescLoaded(const FrameMessage& message) override;
  void OnRefreshFolder(const FrameMessage& message) override;

 private:
  CTarnwickDoc doc_;
};

}  // namespace tarn
