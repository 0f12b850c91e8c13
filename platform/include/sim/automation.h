// Test controls of what the user allowed: Apple-event automation of other
// applications, and the code-signing identity of this process.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qrb::sim::automation {

enum class Consent { kNotAsked, kGranted, kDenied };
// Nothing asked, no forced statuses, a code identity without hash.
void Reset();
// The user's decision for a target application (by bundle identifier), and
// what the user answers when asked.
void SetConsent(const std::string& bundleId, Consent consent);
void SetAnswerWhenAsked(const std::string& bundleId, bool allow);
// The check of that target answers `status` (for example -50), whatever the
// consent; none: decided by consent again.
void ForceStatus(const std::string& bundleId, std::optional<int32_t> status);
// How often a user was asked.
unsigned Prompts();

// The code-directory hash of this process's signature; none: the signing
// information has no hash. `codeAvailable` false: SecCodeCopySelf fails.
void SetCodeIdentity(std::optional<std::vector<uint8_t>> hash, bool codeAvailable = true);

}  // namespace qrb::sim::automation
