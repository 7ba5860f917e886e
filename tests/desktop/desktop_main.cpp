// The test program's main: the application object every widget needs, on the offscreen
// platform unless another one is asked for.

#include <gtest/gtest.h>

#include <QApplication>

#include "desktop/ui/skin.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    kelvari::desktop::InitialiseDesktopResources();
    ::testing::InitGoogleTest(&argc, argv);
    // Every test's jobs are waited for when its fixture goes, so nothing runs past this point.
    return RUN_ALL_TESTS();
}
