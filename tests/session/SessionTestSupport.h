// A document with a headless main window for session tests: this thread
// plays the UI thread, dispatching the frame bus while it waits.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "folders/FTPDir.h"
#include "platform/HeadlessFrameBus.h"
#include "platform/MessageBox.h"
#include "folders/FolderMessages.h"
#include "session/Document.h"
#include "transfer/TransferProgress.h"
#include "tests/support/FakeFtpServer.h"

namespace tarn::test {

// The fake server's answer to LIST: the listing over a data connection.
inline FtpScript Listing(const std::string& text) {
  return {Reply("150 Here comes the listing\r\n"), DataSend(text), Reply("226 Done\r\n")};
}

// An anonymous, passive, one-attempt profile "Fake Site" for the fake
// server on this port.
inline CProfile FakeSiteProfile(uint16_t port) {
  CProfile p("Fake Site");
  p.host = "127.0.0.1";
  p.port = port;
  p.login = "anonymous";
  p.password = "me@example.org";
  p.pasvMode = 1;
  p.retries = 1;
  return p;
}

// A scripted server's answers to a log-on with a password and to browsing
// its root ("/"): the commands every window journey begins with.
inline FakeFtpServer& AnswerLogonAndBrowsing(FakeFtpServer& server) {
  return server.On("USER", Reply("331 Password\r\n"))
      .On("PASS", Reply("230 Welcome\r\n"))
      .On("SYST", Reply("215 UNIX Type: L8\r\n"))
      .On("PWD", Reply("257 \"/\" is current\r\n"))
      .On("CWD", Reply("250 OK\r\n"))
      .On("TYPE", Reply("200 Type set\r\n"));
}

// Holds a foreground transfer at its first report of bytes until the test
// releases it, so the test can act in the middle of the data (bounded: the
// hold ends by itself after ten seconds).
class ProgressGate {
 public:
  ProgressViewFactory Factory() {
    return [state = state_](Event&) -> std::unique_ptr<ProgressView> { return std::make_unique<View>(state); };
  }
  // The transfer thread waits at the gate.
  bool Reached() const { return state_->reached.IsSet(); }
  void Release() { state_->release.Set(); }

 private:
  struct State {
    Event reached{Event::Mode::ManualReset};
    Event release{Event::Mode::ManualReset};
    std::atomic<bool> passed{false};
  };
  class View : public ProgressView {
   public:
    explicit View(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void Show(const ProgressTexts& texts) override {
      if (texts.barPosition == 0 || state_->passed.exchange(true)) return;
      state_->reached.Set();
      state_->release.Wait(10000);
    }
    void Hide() override {}

   private:
    std::shared_ptr<State> state_;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class RecordingView : public DocumentView {
 public:
  void OnUpdate(int hint, CFTPDir* folder) override { updates.push_back({hint, folder}); }
  std::vector<std::pair<int, CFTPDir*>> updates;
};

class HeadlessWindow {
 public:
  HeadlessWindow()
      : bus([this](const FrameMessage& m) -> intptr_t {
          switch (m.id) {
            case WM_DIRLISTED: doc.OnDirListed(m); return 0;
            case WM_DESCLOADED: doc.OnDescLoaded(m); return 0;
            case WM_MESSAGE_BOX: {
              questions.push_back(m.payload.As<MessageBoxRequest>()->text);
              int answer = answers.empty() ? IDNO : answers.front();
              if (!answers.empty()) answers.erase(answers.begin());
              return answer;
            }
            default: return 0;
          }
        }) {
    SetTheFrameBus(&bus);
    bus.DispatchPending();  // this thread is the UI thread
    doc.SetViews(&contents, &tree, nullptr);
  }
  ~HeadlessWindow() {
    doc.Disconnect();
    SetTheFrameBus(nullptr);
  }
  // Dispatches the bus until `done` holds; false after timeoutMs.
  bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    uint64_t start = TickCount();
    while (!done()) {
      if (TickCount() - start > static_cast<uint64_t>(timeoutMs)) return false;
      bus.DispatchFor(20);
    }
    return true;
  }

  // The views outlive the document, which tells them when it empties.
  RecordingView contents, tree;
  HeadlessFrameBus bus;
  CTarnwickDoc doc;
  std::vector<std::string> questions;
  std::vector<int> answers;
};

}  // namespace tarn::test
