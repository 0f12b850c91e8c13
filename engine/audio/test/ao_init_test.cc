// Choosing and opening an output: the probing order from "ao",
// "audio-device" and the init flags, with failing stand-ins for the platform
// drivers that record the device they were given.
#include <gtest/gtest.h>

#include <map>

#include "audio/test/ao_env.h"

namespace qov_test {
namespace {

std::map<std::string, std::string> devices_seen;

int recording_init(ao *ao)
{
    devices_seen[ao->driver->name] = ao->device ? ao->device : "(default)";
    return -1;
}

const ao_driver failing_coreaudio = {.name = "coreaudio", .description = "test", .init = recording_init};
const ao_driver failing_avfoundation = {.name = "avfoundation", .description = "test", .init = recording_init};
const ao_driver failing_null = {.name = "null", .description = "test", .init = recording_init};

// The drivers named in "Trying audio driver" lines, space separated.
std::string tried(const std::vector<LogEntry> &log)
{
    std::string res;
    const std::string head = "Trying audio driver '";
    for (const LogEntry &e : log) {
        if (e.text.compare(0, head.size(), head) == 0)
            res += (res.empty() ? "" : " ") + e.text.substr(head.size(), e.text.size() - head.size() - 2);
    }
    return res;
}

std::string errors(const std::vector<LogEntry> &log)
{
    std::string res;
    for (const LogEntry &e : log) {
        if (e.level == QV_MSGL_ERR)
            res += e.text;
    }
    return res;
}

std::string seen()
{
    std::string res;
    for (auto &[name, dev] : devices_seen)
        res += (res.empty() ? "" : " ") + name + "=" + dev;
    return res;
}

TEST(AoInit, ProbingOrderDevicesAndMessages)
{
    const std::string failed_ca = "Failed to initialize audio driver 'coreaudio'\n";
    const std::string forced = "This audio driver/device was forced with the --audio-device option.\nTry unsetting it.\n";
    struct Row {
        const char *ao_list;
        const char *device;
        int flags;
        bool null_fails;
        const char *tried;
        const char *devices;  // what the recording drivers were given
        const char *opened;   // driver name ("*" when probing) or "" for none
        std::string errors;
    };
    const Row rows[] = {
        {"", "auto", 0, false, "coreaudio avfoundation", "avfoundation=(default) coreaudio=(default)", "",
         "Failed to initialize audio driver 'avfoundation'\n"},
        {"", "auto", AO_INIT_NULL_FALLBACK, false, "coreaudio avfoundation null",
         "avfoundation=(default) coreaudio=(default)", "null", ""},
        {"", "coreaudio/UID-42", 0, false, "coreaudio", "coreaudio=UID-42", "", failed_ca + forced},
        {"", "coreaudio/UID-42", AO_INIT_NULL_FALLBACK, false, "coreaudio null", "coreaudio=UID-42", "null", ""},
        {"", "coreaudio/UID-42", AO_INIT_NULL_FALLBACK, true, "coreaudio null", "coreaudio=UID-42 null=(default)",
         "", "Failed to initialize audio driver 'null'\n"},
        {"", "avfoundation", 0, false, "avfoundation", "avfoundation=(default)", "",
         "Failed to initialize audio driver 'avfoundation'\n"},
        {"null,", "auto", 0, true, "null coreaudio avfoundation",
         "avfoundation=(default) coreaudio=(default) null=(default)", "",
         "Failed to initialize audio driver 'avfoundation'\n"},
        {"null,", "auto", 0, false, "null", "", "null*", ""},
        {"coreaudio,null", "coreaudio/UID-7", 0, false, "coreaudio null", "coreaudio=UID-7", "null", ""},
        {"null,pcm", "auto", 0, false, "null", "", "null*", ""},
        {"avfoundation", "coreaudio/UID-7", 0, false, "avfoundation", "avfoundation=(default)", "",
         "Failed to initialize audio driver 'avfoundation'\n"},
        {"lavc", "auto", 0, false, "lavc", "", "", "Failed to initialize audio driver 'lavc'\n"},
        {"lavc", "auto", AO_INIT_NULL_FALLBACK, false, "lavc null", "", "null", ""},
    };
    RegisteredDriver ca(0, &failing_coreaudio), avf(1, &failing_avfoundation);
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string("ao=") + r.ao_list + " audio-device=" + r.device + " flags=" +
                     std::to_string(r.flags));
        AoEnv env;
        env.set("ao", r.ao_list);
        env.set("audio-device", r.device);
        devices_seen.clear();
        RegisteredDriver null_slot(2, r.null_fails ? &failing_null : &audio_out_null);
        qv_chmap stereo;
        qv_chmap_from_str(&stereo, bstr0("stereo"));
        ao *ao = ao_init_best(env.global, r.flags, AoEnv::wakeup_cb, &env, nullptr, 48000, AF_FORMAT_FLOAT, stereo);
        std::vector<LogEntry> log = env.cap.entries();
        EXPECT_EQ(tried(log), r.tried);
        EXPECT_EQ(seen(), r.devices);
        EXPECT_EQ(errors(log), r.errors);
        // "*": opened as one of several candidates (probing).
        EXPECT_EQ(ao ? std::string(ao_get_name(ao)) + (ao->probing ? "*" : "") : "", std::string(r.opened));
        if (ao)
            ao_uninit(ao);
    }
}

TEST(AoInit, UnknownDriverAndRegistryDescriptions)
{
    AoEnv env;
    EXPECT_EQ(env.open("nosuch"), nullptr);
    EXPECT_TRUE(env.logged("Audio output nosuch not found!\n"));

    const char *names[] = {"coreaudio", "avfoundation", "null", "coreaudio_exclusive", "pcm", "lavc"};
    m_obj_desc d;
    for (int n = 0; n < 6; n++) {
        ASSERT_TRUE(ao_obj_list.get_desc(&d, n));
        EXPECT_STREQ(d.name, names[n]);
        EXPECT_EQ(d.p, ao_driver_at(n));
        EXPECT_EQ(d.hidden, n == 5);
    }
    EXPECT_FALSE(ao_obj_list.get_desc(&d, 6));
}

TEST(AoInit, NullOutputGeometryAndSoftBuffer)
{
    struct Row {
        const char *opt, *value;
        int rate;
        int device_buffer;
        int queue_limit;
    };
    const Row rows[] = {
        {"audio-buffer", "0.2", 48000, 9472, 9600},
        {"audio-buffer", "0", 48000, 9472, 9472},
        {"audio-buffer", "1", 44100, 256 * (8821 / 256), 44100},
        {"ao-null-latency", "0.1", 48000, 9472 + 4800, 14272},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.opt) + "=" + r.value);
        AoEnv env;
        env.set(r.opt, r.value);
        ao *ao = env.open("null", AF_FORMAT_S16, r.rate);
        ASSERT_TRUE(ao);
        EXPECT_EQ(ao->device_buffer_size, r.device_buffer);
        EXPECT_EQ(ao->queue_limit, r.queue_limit);
        EXPECT_EQ(ao->sample_stride, 4);
        EXPECT_EQ(ao->num_planes, 1);
        EXPECT_EQ(ao->bytes_per_second, r.rate * 4);
        ao_uninit(ao);
    }
}

TEST(AoInit, TheFormatReadBackIsWhatTheDriverAccepted)
{
    struct Row {
        const char *format, *layouts;
        int want_format;
        const char *want_layout;
    };
    const Row rows[] = {
        {"", "", AF_FORMAT_FLOATP, "stereo"},
        {"s32", "", AF_FORMAT_S32, "stereo"},
        {"", "5.1", AF_FORMAT_FLOATP, "5.1"},
        {"u8", "mono,stereo", AF_FORMAT_U8, "stereo"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.format) + " " + r.layouts);
        AoEnv env;
        if (r.format[0])
            env.set("ao-null-format", r.format);
        if (r.layouts[0])
            env.set("ao-null-channel-layouts", r.layouts);
        ao *ao = env.open("null", AF_FORMAT_FLOATP);
        ASSERT_TRUE(ao);
        int rate = 0, format = 0;
        qv_chmap map = {};
        ao_get_format(ao, &rate, &format, &map);
        EXPECT_EQ(rate, 48000);
        EXPECT_EQ(format, r.want_format);
        char buf[64];
        EXPECT_STREQ(qv_chmap_to_str_buf(buf, sizeof(buf), &map), r.want_layout);
        EXPECT_EQ(ao->num_planes, af_fmt_is_planar(format) ? map.num : 1);
        ao_uninit(ao);
    }
}

}  // namespace
}  // namespace qov_test
