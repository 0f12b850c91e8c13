// Test controls of the power-management root domain: whether the computer
// has one, its lid, and refusals of its notifications.
#pragma once
#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

namespace qrb::sim::power {

// A root domain with an open lid; nothing refused.
void Reset();
void SetRootDomainPresent(bool present);
// The lid's state; none: a computer without a lid (no "AppleClamshellState").
// A change sends the clamshell message to interested clients.
void SetLid(std::optional<bool> closed);
// Sends the root domain's clamshell message with `argument` as it stands.
void SendClamshellMessage(uintptr_t argument);
// The next notification port creation or interest registration fails.
void FailNextNotificationPort();
void FailNextInterestRegistration();
// Interest registrations alive now.
unsigned InterestRegistrations();

// Power assertions held now, oldest first.
struct Assertion {
  uint32_t id;
  std::string type, name;
  uint32_t level;
};
std::vector<Assertion> Assertions();

}  // namespace qrb::sim::power
