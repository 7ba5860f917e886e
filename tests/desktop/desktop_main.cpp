// The test program's main: the application object every widget needs, on the offscreen
// platform unless another one is asked for.

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "desktop/app/qt_support.h"
#include "desktop/ui/skin.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    kelvari::desktop::InitialiseDesktopResources();
    kelvari::desktop::ScopedMessagePump pump;
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Windows start service calls on detached workers (notices, heartbeats) that may still be
    // waiting on the network now. Like the program, end without running the library clean-ups
    // (OpenSSL's, curl's) under their feet.
    std::fflush(nullptr);
    std::_Exit(result);
}
