// Adds the exclusive-output tests' device (by the UID given) to this
// process's audio server and prints what every process sees of it: its hog
// owner, whether it mixes and its physical format.
#include <sim/audio_server.h>
#include <stdio.h>

#include <CoreAudio/AudioHardware.h>

namespace as = sim::audio_server;

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    as::DeviceSpec spec{.uid = argv[1], .name = "Exclusive"};
    AudioStreamBasicDescription s16 = as::PCMFormat(48000, 2, 16, false, true), ac3 = s16;
    ac3.mFormatID = kAudioFormat60958AC3;
    spec.outputFormats = {s16, ac3};
    AudioObjectID device = as::AddDevice(spec);
    if (!device)
        return 1;
    AudioObjectPropertyAddress a = {kAudioDevicePropertyHogMode, kAudioObjectPropertyScopeGlobal, 0};
    pid_t hog = 0;
    UInt32 size = sizeof(hog);
    AudioObjectGetPropertyData(device, &a, 0, nullptr, &size, &hog);
    UInt32 mixing = 0;
    a.mSelector = kAudioDevicePropertySupportsMixing;
    size = sizeof(mixing);
    AudioObjectGetPropertyData(device, &a, 0, nullptr, &size, &mixing);
    AudioObjectID stream = 0;
    a = {kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput, 0};
    size = sizeof(stream);
    AudioObjectGetPropertyData(device, &a, 0, nullptr, &size, &stream);
    AudioStreamBasicDescription physical = {};
    a = {kAudioStreamPropertyPhysicalFormat, kAudioObjectPropertyScopeGlobal, 0};
    size = sizeof(physical);
    AudioObjectGetPropertyData(stream, &a, 0, nullptr, &size, &physical);
    printf("hog=%d mixing=%u format=%s\n", (int)hog, (unsigned)mixing, as::FourCC(physical.mFormatID).c_str());
    return 0;
}
