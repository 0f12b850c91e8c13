// Test controls of the workspace's opening of files, folders and web
// addresses: what was opened, and paths the system cannot open.
#pragma once
#include <string>
#include <vector>

namespace qrb::sim::workspace {

// Everything opened so far, in order (file paths or web addresses).
std::vector<std::string> Opened();
// Forgets the record and the refusals.
void ResetOpened();
// Opening this exact path fails, as when no application handles it.
void RefuseOpening(const std::string& path);

}  // namespace qrb::sim::workspace
