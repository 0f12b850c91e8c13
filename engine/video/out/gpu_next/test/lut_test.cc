// User LUT slots: a .cube file loaded once per option text, dropped with an
// empty option, and files above the size limit refused with the limit named.
#include "video/out/gpu_next/lut.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "qrb_test/temp_dir.h"
#include "video/out/gpu_next/test/config_env.h"
#include "video/out/placebo/utils.h"

namespace {

class GpuNextLut : public ::testing::Test {
protected:
    void TearDown() override
    {
        free_lut(&slot_);
        pl_log_destroy(&pllog_);
        ta_free(talloc_);
    }
    void update(const std::string &opt)
    {
        update_lut(&slot_, opt.c_str(), talloc_, env_.capture.log, pllog_, env_.global);
    }

    gpu_next_test::ConfigEnv env_{QV_MSGL_V};
    void *talloc_ = ta_xnew_context(nullptr);
    pl_log pllog_ = qvpl_log_create(talloc_, env_.capture.log);
    qrb_test::TempDir dir_{"qov-gpu-next-lut"};
    struct user_lut slot_;
};

TEST_F(GpuNextLut, CubeFileLoadsOnceAndDropsWithAnEmptyOption)
{
    std::string cube = "LUT_3D_SIZE 2\n";
    for (int b = 0; b < 2; b++)
        for (int g = 0; g < 2; g++)
            for (int r = 0; r < 2; r++)
                cube += std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + "\n";
    std::string path = dir_.write("identity.cube", cube);
    env_.capture.entries();
    update(path);
    ASSERT_TRUE(slot_.lut);
    EXPECT_EQ(slot_.lut->size[0], 2);
    EXPECT_NE(env_.capture.text().find("v: Loading custom LUT '" + path + "'\n"), std::string::npos);
    struct pl_custom_lut *loaded = slot_.lut;
    update(path); // unchanged: kept
    EXPECT_EQ(slot_.lut, loaded);
    EXPECT_EQ(env_.capture.text().find("Loading"), std::string::npos);
    update("");
    EXPECT_EQ(slot_.lut, nullptr);
    EXPECT_EQ(slot_.path, nullptr);
}

TEST_F(GpuNextLut, FilesAboveTheLimitAreRefused)
{
    // A sparse file one byte above the limit.
    std::string path = dir_.write("huge.cube", "");
    ASSERT_EQ(truncate(path.c_str(), (off_t)kMaxLutSize + 1), 0);
    update(path);
    EXPECT_EQ(slot_.lut, nullptr);
    std::string log = env_.capture.text();
    EXPECT_NE(log.find("error: Failed to read LUT data from " + path +
                       ", make sure it's a valid file and smaller or equal to 1610612736 bytes\n"),
              std::string::npos)
        << log;
}

} // namespace
