// Test controls of open panels and alerts: the answers the next modal runs
// give, and what the last ones showed.
#pragma once
#include <AppKit/NSOpenPanel.hpp>

namespace qrb::sim::panels {

struct PanelAnswer {
  bool ok = false;
  std::vector<std::string> paths;
};
void QueuePanelAnswer(PanelAnswer answer);
struct AlertAnswer {
  NS::Integer button = NS::AlertFirstButtonReturn;
  std::string text;  // typed into the accessory field
};
void QueueAlertAnswer(AlertAnswer answer);
// Copies of the last panel and alert run (before their answers).
NS::OpenPanel LastPanel();
NS::Alert LastAlert();
// How often the about panel was shown and with what.
struct AboutPanelRecord {
  unsigned shown = 0;
  NS::AboutPanelOptions options;
};
AboutPanelRecord AboutPanel();
// No queued answers, no record.
void Reset();

}  // namespace qrb::sim::panels
