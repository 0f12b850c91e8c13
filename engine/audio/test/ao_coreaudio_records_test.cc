// Both CoreAudio outputs' private records as the option storage leaves them
// on a system where zero bytes are no valid mutex or condition: the bytes
// the storage does not set are garbage, and the drivers' own defaults must
// make the physical format change work. A device that never takes the
// format has the change give up at its two-second deadline.
#include <gtest/gtest.h>
#include <sim/audio_server.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "audio/out/ao_coreaudio_utils.h"
#include "audio/out/internal.h"
#include "audio/test/ao_env.h"
#include "audio/test/port_fixture.h"

namespace as = sim::audio_server;

namespace qov_test {
namespace {

// Opens `driver` on a new device whose physical format never changes, with
// the sync pair of its record first filled with a non-zero pattern and then
// with whatever the driver's defaults give it. Exits 0 when the change gave
// up at its deadline, 1 otherwise; a hang ends with the alarm.
void open_against_the_deadline(const char *driver, int format, const char *option)
{
    alarm(30);
    const AudioStreamBasicDescription s16_44 = as::PCMFormat(44100, 2, 16, false, true),
                                      f48 = as::PCMFormat(48000, 2, 32, true, true);
    AudioStreamBasicDescription ac3 = as::PCMFormat(48000, 2, 16, false, true);
    ac3.mFormatID = kAudioFormat60958AC3;
    as::DeviceSpec spec{.uid = std::string("records-") + driver + "-" + std::to_string(getpid()),
                        .name = "Records", .bufferFrames = 512};
    spec.outputFormats = {s16_44, format == AF_FORMAT_S_AC3 ? ac3 : f48};
    spec.physicalFormat = s16_44;
    spec.physicalFormatDelayMs = -1;
    as::AddDevice(spec);
    AoEnv env;
    if (option)
        env.set(option, "yes");
    ao *out = ao_alloc(false, env.global, AoEnv::wakeup_cb, &env, driver);
    if (!out)
        exit(1);
    out->samplerate = 48000;
    out->format = format;
    out->channels = chmap_of("stereo");
    out->device = ta_xstrdup(out, spec.uid.c_str());
    memset(out->priv, 0xa5, sizeof(coreaudio_format_sync));
    if (out->driver->priv_defaults)
        memcpy(out->priv, out->driver->priv_defaults, sizeof(coreaudio_format_sync));
    auto start = std::chrono::steady_clock::now();
    int res = out->driver->init(out);
    auto took = std::chrono::steady_clock::now() - start;
    bool held = env.logged("reached timeout\n") && took >= std::chrono::milliseconds(1990);
    if (res >= 0)
        out->driver->uninit(out);
    fprintf(stderr, held ? "deadline held\n" : "deadline lost\n");
    exit(held ? 0 : 1);
}

TEST(AoCoreAudioRecords, PhysicalFormatChangeKeepsItsDeadlineWhateverTheStorageHeld)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char *driver;
        int format;
        const char *option;
    } cases[] = {
        {"coreaudio", AF_FORMAT_FLOAT, "coreaudio-change-physical-format"},
        {"coreaudio_exclusive", AF_FORMAT_S_AC3, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.driver);
        EXPECT_EXIT(open_against_the_deadline(c.driver, c.format, c.option), testing::ExitedWithCode(0),
                    "deadline held");
    }
}

} // namespace
} // namespace qov_test
