// Power management messages and keys of the root domain ("IOPMrootDomain").
#pragma once
#include <stdint.h>

// Sent to the root domain's general-interest clients when the lid opens or
// closes; bit 0 of the message argument is the new state (1: closed).
#define kIOPMMessageClamshellStateChange 0xE0034100u
#define kAppleClamshellStateKey "AppleClamshellState"
#define kIOPMrootDomainClass "IOPMrootDomain"
