// The capture-card programming interface, a COM-style set of interfaces, as
// far as the capture-card input uses it. The library is found at run time at
// its installed place through the platform layer's framework lookup
// (<sim/private_functions.h>): kDeckLinkAPIPath, entry point
// kDeckLinkIteratorEntryPoint. Results are HRESULTs (S_OK, E_FAIL, E_NOINTERFACE, E_POINTER
// from CoreFoundation's COM conventions).
#pragma once
#include <CoreFoundation/CFPlugInCOM.h>
#include <CoreFoundation/CFString.h>

#include <cstdint>

constexpr const char* kDeckLinkAPIPath = "/Library/Frameworks/DeckLinkAPI.framework/DeckLinkAPI";
constexpr const char* kDeckLinkIteratorEntryPoint = "CreateDeckLinkIteratorInstance_0004";

// Four-character codes.
constexpr uint32_t FourCC(const char (&c)[5]) {
  return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 | uint8_t(c[3]);
}

typedef uint32_t BMDDisplayMode;
typedef uint32_t BMDPixelFormat;
typedef uint32_t BMDVideoInputFlags;
typedef uint32_t BMDFrameFlags;
typedef uint32_t BMDAudioSampleRate;
typedef uint32_t BMDAudioSampleType;
typedef uint32_t BMDDeckLinkAttributeID;
typedef uint32_t BMDDeckLinkConfigurationID;
typedef uint32_t BMDDeckLinkStatusID;
typedef uint32_t BMDVideoInputFormatChangedEvents;
typedef uint32_t BMDDetectedVideoInputFormatFlags;
typedef int64_t BMDTimeValue;
typedef int64_t BMDTimeScale;

constexpr BMDDisplayMode bmdModeUnknown = FourCC("iunk");
constexpr BMDDisplayMode bmdModeHD1080p50 = FourCC("Hp50");
constexpr BMDDisplayMode bmdModeHD1080p5994 = FourCC("Hp59");
constexpr BMDDisplayMode bmdModeHD1080p6000 = FourCC("Hp60");
constexpr BMDPixelFormat bmdFormat8BitYUV = FourCC("2vuy");  // Cb Y0 Cr Y1
constexpr BMDVideoInputFlags bmdVideoInputEnableFormatDetection = 1;
constexpr BMDFrameFlags bmdFrameHasNoInputSource = 0x80000000u;
constexpr BMDAudioSampleRate bmdAudioSampleRate48kHz = 48000;
constexpr BMDAudioSampleType bmdAudioSampleType16bitInteger = 16;
constexpr BMDDeckLinkAttributeID BMDDeckLinkSupportsInputFormatDetection = FourCC("infd");
constexpr BMDDeckLinkAttributeID BMDDeckLinkPersistentID = FourCC("peid");
constexpr BMDDeckLinkAttributeID BMDDeckLinkTopologicalID = FourCC("toid");
constexpr BMDDeckLinkAttributeID BMDDeckLinkMaximumAudioChannels = FourCC("mach");
constexpr BMDDeckLinkConfigurationID bmdDeckLinkConfigVideoInputConnection = FourCC("vicn");
constexpr BMDDeckLinkStatusID bmdDeckLinkStatusDetectedVideoInputMode = FourCC("dvim");
constexpr int64_t bmdVideoConnectionHDMI = 2;

constexpr REFIID IID_IUnknown = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
constexpr REFIID IID_IDeckLinkProfileAttributes = {0x17, 0xD4, 0xBF, 0x8E, 0x49, 0x11, 0x47, 0x3A,
                                                   0x80, 0xA0, 0x73, 0x1C, 0xF6, 0xFF, 0x34, 0x5B};
constexpr REFIID IID_IDeckLinkInput = {0xC2, 0x1C, 0xDB, 0x6E, 0xF4, 0x14, 0x46, 0xE4,
                                       0xA6, 0x36, 0x80, 0xA5, 0x66, 0xE0, 0xED, 0x37};
constexpr REFIID IID_IDeckLinkConfiguration = {0x91, 0x2F, 0x63, 0x4B, 0x2D, 0x4E, 0x40, 0xA4,
                                               0x8A, 0xAB, 0x8D, 0x80, 0xB7, 0x3F, 0x12, 0x89};
constexpr REFIID IID_IDeckLinkStatus = {0x5F, 0x55, 0x82, 0x00, 0x40, 0x28, 0x49, 0xBC,
                                        0xBE, 0xAC, 0xDB, 0x3F, 0xA4, 0xA9, 0x6E, 0x46};
constexpr REFIID IID_IDeckLinkInputCallback = {0xC6, 0xFC, 0xE4, 0xC9, 0xC4, 0xE4, 0x40, 0x47,
                                               0x82, 0xFB, 0x5D, 0x23, 0x82, 0x32, 0xA9, 0x02};

inline bool SameIID(const REFIID& a, const REFIID& b) {
  const uint8_t* x = &a.byte0;
  const uint8_t* y = &b.byte0;
  for (int i = 0; i < 16; ++i)
    if (x[i] != y[i]) return false;
  return true;
}

// The C++ form of the COM base interface.
class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

class IDeckLinkDisplayMode : public IUnknown {
 public:
  virtual BMDDisplayMode GetDisplayMode() = 0;
};

class IDeckLinkDisplayModeIterator : public IUnknown {
 public:
  virtual HRESULT Next(IDeckLinkDisplayMode** mode) = 0;
};

class IDeckLinkVideoInputFrame : public IUnknown {
 public:
  virtual long GetWidth() = 0;
  virtual long GetHeight() = 0;
  virtual long GetRowBytes() = 0;
  virtual BMDPixelFormat GetPixelFormat() = 0;
  virtual BMDFrameFlags GetFlags() = 0;
  virtual HRESULT GetBytes(void** buffer) = 0;
  virtual HRESULT GetStreamTime(BMDTimeValue* time, BMDTimeValue* duration, BMDTimeScale scale) = 0;
};

class IDeckLinkAudioInputPacket : public IUnknown {
 public:
  virtual long GetSampleFrameCount() = 0;
  virtual HRESULT GetBytes(void** buffer) = 0;
  virtual HRESULT GetPacketTime(BMDTimeValue* time, BMDTimeScale scale) = 0;
};

class IDeckLinkInputCallback : public IUnknown {
 public:
  virtual HRESULT VideoInputFormatChanged(BMDVideoInputFormatChangedEvents events, IDeckLinkDisplayMode* mode,
                                          BMDDetectedVideoInputFormatFlags flags) = 0;
  virtual HRESULT VideoInputFrameArrived(IDeckLinkVideoInputFrame* video, IDeckLinkAudioInputPacket* audio) = 0;
};

class IDeckLinkInput : public IUnknown {
 public:
  virtual HRESULT GetDisplayModeIterator(IDeckLinkDisplayModeIterator** iterator) = 0;
  virtual HRESULT EnableVideoInput(BMDDisplayMode mode, BMDPixelFormat format, BMDVideoInputFlags flags) = 0;
  virtual HRESULT DisableVideoInput() = 0;
  virtual HRESULT EnableAudioInput(BMDAudioSampleRate rate, BMDAudioSampleType type, uint32_t channels) = 0;
  virtual HRESULT DisableAudioInput() = 0;
  virtual HRESULT StartStreams() = 0;
  virtual HRESULT StopStreams() = 0;
  virtual HRESULT PauseStreams() = 0;
  virtual HRESULT FlushStreams() = 0;
  virtual HRESULT SetCallback(IDeckLinkInputCallback* callback) = 0;
};

class IDeckLinkProfileAttributes : public IUnknown {
 public:
  virtual HRESULT GetFlag(BMDDeckLinkAttributeID id, bool* value) = 0;
  virtual HRESULT GetInt(BMDDeckLinkAttributeID id, int64_t* value) = 0;
};

class IDeckLinkConfiguration : public IUnknown {
 public:
  virtual HRESULT GetInt(BMDDeckLinkConfigurationID id, int64_t* value) = 0;
};

class IDeckLinkStatus : public IUnknown {
 public:
  virtual HRESULT GetInt(BMDDeckLinkStatusID id, int64_t* value) = 0;
};

class IDeckLink : public IUnknown {
 public:
  // Names are new strings for the caller to release.
  virtual HRESULT GetModelName(CFStringRef* name) = 0;
  virtual HRESULT GetDisplayName(CFStringRef* name) = 0;
};

class IDeckLinkIterator : public IUnknown {
 public:
  virtual HRESULT Next(IDeckLink** device) = 0;
};

typedef IDeckLinkIterator* (*CreateDeckLinkIteratorFunction)();
