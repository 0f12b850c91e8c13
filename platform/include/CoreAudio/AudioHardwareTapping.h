// Process taps: created from a description, destroyed by id. The tap's
// properties (UID, description, format) are read and set like any object's.
#pragma once
#include <CoreAudio/AudioHardware.h>
#include <CoreAudio/CATapDescription.hpp>

QRB_AUDIO_EXPORT OSStatus AudioHardwareCreateProcessTap(CA::TapDescription* description, AudioObjectID* outTapID);
QRB_AUDIO_EXPORT OSStatus AudioHardwareDestroyProcessTap(AudioObjectID tapID);
