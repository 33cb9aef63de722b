#include "platform/LogonQuestion.h"

#include "platform/FrameBus.h"

namespace tarn {

bool AskLogonQuestion(FrameBus* bus, LogonQuestion& question, Event* stopEvent) {
  if (!bus) return false;
  if (question.prompts.size() > kMaxLogonPrompts) question.prompts.resize(kMaxLogonPrompts);
  for (std::string* text : {&question.site, &question.name, &question.instruction})
    if (text->size() > kMaxLogonText) text->resize(kMaxLogonText);
  for (LogonPrompt& prompt : question.prompts)
    if (prompt.text.size() > kMaxLogonText) prompt.text.resize(kMaxLogonText);
  question.answers.clear();
  intptr_t answered = 0;
  if (!bus->Send({WM_LOGON_QUESTION, 0, reinterpret_cast<intptr_t>(&question)}, stopEvent, &answered)) return false;
  return answered == 1 && question.answers.size() == question.prompts.size();
}

}  // namespace tarn
