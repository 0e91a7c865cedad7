// The private X server and the one QApplication that a window test program's tests share: made
// before the first test, ended after the last.
#pragma once

#include "testsupport/XServer.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

namespace rtwintest {

class WindowEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_x = std::make_unique<testsupport::XServer>();
        ASSERT_TRUE(m_x->Available()) << "Xvfb did not start";
        static int argc = 1;
        static char name[] = "rtwindow_test";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override
    {
        m_app.reset();
        m_x.reset();
    }

private:
    std::unique_ptr<testsupport::XServer> m_x;
    std::unique_ptr<QApplication> m_app;
};

} // namespace rtwintest
