/*
 * Trims a log-on question to the shown limits, sends a copy to the UI thread and waits. It takes
 * the answers back only when the handler accepted.
 */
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
  // The handler fills this shared copy, which stays alive even when the send is given up.
  auto asked = std::make_shared<LogonQuestion>(question);
  FrameMessage message(WM_LOGON_QUESTION);
  message.payload = FramePayload::Of(asked);
  intptr_t answered = 0;
  if (!bus->Send(std::move(message), stopEvent, &answered)) return false;
  // For example, three prompts with two answers returns false and leaves question.answers empty.
  if (answered != 1 || asked->answers.size() != question.prompts.size()) return false;
  question.answers = std::move(asked->answers);
  return true;
}

}  // namespace tarn
