#include "MainWindow.h"
#include "WindowControls.h"

#include <QScreen>
#include <cmath>

#include <gtest/gtest.h>

// Run with the screen scaled by 1.25 (120 pixels per inch): the whole window grows with Qt's
// scaling, and stands at its laid-out place in the screen's own pixels.
TEST(HighDensityScreenTest, TheWindowStandsAtItsLaidOutPlaceInScreenPixels) {
    MainWindow mainWindow(0);
    const qreal ratio = mainWindow.screen()->devicePixelRatio();
    ASSERT_DOUBLE_EQ(ratio, 1.25) << "run without QT_SCALE_FACTOR=1.25";
    EXPECT_LE(std::abs(mainWindow.pos().x() * ratio - 184), 1.0) << mainWindow.pos().x();
    EXPECT_LE(std::abs(mainWindow.pos().y() * ratio - 114), 1.0) << mainWindow.pos().y();
    // Its size and its controls are the laid-out ones in Qt's scaled pixels.
    EXPECT_EQ(mainWindow.size(), QSize(430, 173));
    EXPECT_EQ(TransferButton(mainWindow).geometry(), QRect(136, 8, 283, 25));
}
