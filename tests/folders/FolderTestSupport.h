// Fakes of the session, the document and the tree for folder tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "folders/FTPDir.h"
#include "folders/FolderRegistry.h"
#include "platform/Event.h"

namespace tarn::test {

// Records every listing request instead of queueing it.
class RecordingSession : public IFolderSession {
 public:
  int PostList(CFTPDir* folder) override {
    posted.push_back(folder);
    return 1;
  }
  Event* QuitEvent() override { return &quit; }
  int PostDescriptions(CFTPDir*, const std::string& remotePath, uint64_t, uint64_t) override {
    descriptions.push_back(remotePath);
    return 1;
  }
  std::vector<std::string> descriptions;

  std::vector<CFTPDir*> posted;
  Event quit{Event::Mode::ManualReset};
};

class RecordingTree : public IFolderTree {
 public:
  void ShowBusy(CFTPDir& folder) override { calls.push_back("busy " + folder.GetPath()); }
  void RemoveSubfolders(CFTPDir& folder) override { calls.push_back("remove " + folder.GetPath()); }
  std::vector<std::string> calls;
};

}  // namespace tarn::test
