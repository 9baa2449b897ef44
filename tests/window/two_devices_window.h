#pragma once
// The fixture of the window tests that run real games against a real server (the menu, the shops, the
// match-making screen, the social screens): a private Xvfb, the two devices of the end-to-end tests, and
// screenshots read back as pixels, each kept as window_screenshots/<prefix>_<name> for people to look at.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "../e2e/two_devices.h"
#include "engine/render/bitmap.h"
#include "pixels.h"
#include "xvfb.h"

namespace verdalis::testing {

class TwoDevicesWindowTest : public e2e::TwoDevicesTest {
protected:
    explicit TwoDevicesWindowTest(std::string prefix) : prefix_(std::move(prefix)) {}
    void SetUp() override {
        xvfb = std::make_unique<Xvfb>();
        if (!xvfb->ok()) GTEST_SKIP() << xvfb->error();
        TwoDevicesTest::SetUp();
    }
    // Asks `d` for a screenshot named `name` and reads it back.
    Bitmap screenshot(e2e::Device& d, const std::string& name) {
        namespace fs = std::filesystem;
        fs::path file = root / name;
        e2e::Json answer = d.send({{"cmd", "screenshot"}, {"path", file.string()}});
        EXPECT_FALSE(answer.contains("error")) << answer.dump();
        std::string error;
        Bitmap b = Bitmap::loadPng(file.string(), error);
        EXPECT_FALSE(b.empty()) << error;
        fs::create_directories("window_screenshots");
        fs::copy_file(file, fs::path("window_screenshots") / (prefix_ + "_" + name),
                      fs::copy_options::overwrite_existing);
        return b;
    }
    std::unique_ptr<Xvfb> xvfb;

private:
    std::string prefix_;
};

}  // namespace verdalis::testing
