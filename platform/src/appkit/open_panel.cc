// Open panels and alerts answered from queued test answers.
#include <AppKit/NSApplication.hpp>
#include <AppKit/NSOpenPanel.hpp>
#include <sim/panels.h>

#include <deque>
#include <mutex>

namespace {

struct PanelState {
  std::mutex mutex;
  std::deque<qrb::sim::panels::PanelAnswer> panelAnswers;
  std::deque<qrb::sim::panels::AlertAnswer> alertAnswers;
  NS::OpenPanel lastPanel;
  NS::Alert lastAlert;
  qrb::sim::panels::AboutPanelRecord about;
};

PanelState& State() {
  static auto* s = new PanelState;
  return *s;
}

constexpr NS::Integer kModalPanelNumber = -1;  // no window server number

// Marks the application modal for the duration of a run.
struct ModalSession {
  ModalSession() { NS::Application::sharedApplication()->setModalWindowNumber(kModalPanelNumber); }
  ~ModalSession() { NS::Application::sharedApplication()->setModalWindowNumber(0); }
};

}  // namespace

namespace NS {

Integer OpenPanel::runModal() {
  ModalSession session;
  if (delegate) delegate->windowDidBecomeKey();
  qrb::sim::panels::PanelAnswer answer;
  {
    std::lock_guard lock(State().mutex);
    State().lastPanel = *this;
    if (!State().panelAnswers.empty()) {
      answer = State().panelAnswers.front();
      State().panelAnswers.pop_front();
    }
  }
  paths = answer.ok ? answer.paths : std::vector<std::string>();
  return answer.ok ? ModalResponseOK : ModalResponseCancel;
}

Integer Alert::runModal() {
  ModalSession session;
  qrb::sim::panels::AlertAnswer answer;
  {
    std::lock_guard lock(State().mutex);
    State().lastAlert = *this;
    if (State().alertAnswers.empty()) {
      answer.button = buttons.size() > 1 ? AlertSecondButtonReturn : AlertFirstButtonReturn;
    } else {
      answer = State().alertAnswers.front();
      State().alertAnswers.pop_front();
    }
  }
  textFieldValue = textFieldPlaceholder ? answer.text : "";
  return answer.button;
}

void orderFrontStandardAboutPanel(const AboutPanelOptions& options) {
  std::lock_guard lock(State().mutex);
  State().about.shown++;
  State().about.options = options;
}

}  // namespace NS

namespace qrb::sim::panels {

void QueuePanelAnswer(PanelAnswer answer) {
  std::lock_guard lock(State().mutex);
  State().panelAnswers.push_back(std::move(answer));
}

void QueueAlertAnswer(AlertAnswer answer) {
  std::lock_guard lock(State().mutex);
  State().alertAnswers.push_back(std::move(answer));
}

NS::OpenPanel LastPanel() {
  std::lock_guard lock(State().mutex);
  return State().lastPanel;
}

NS::Alert LastAlert() {
  std::lock_guard lock(State().mutex);
  return State().lastAlert;
}

AboutPanelRecord AboutPanel() {
  std::lock_guard lock(State().mutex);
  return State().about;
}

void Reset() {
  std::lock_guard lock(State().mutex);
  State().about = AboutPanelRecord{};
  State().panelAnswers.clear();
  State().alertAnswers.clear();
  State().lastPanel = NS::OpenPanel{};
  State().lastAlert = NS::Alert{};
}

}  // namespace qrb::sim::panels
