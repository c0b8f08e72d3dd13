#include "Unit1.h"

#include <QScreen>
#include <cmath>

#include <gtest/gtest.h>

// Run with the screen scaled by 1.25 (120 pixels per inch): the whole window grows with Qt's
// scaling, and stands at its laid-out place in the screen's own pixels.
TEST(HighDensityScreenTest, TheWindowStandsAtItsLaidOutPlaceInScreenPixels) {
    TForm1 form(0);
    const qreal ratio = form.screen()->devicePixelRatio();
    ASSERT_DOUBLE_EQ(ratio, 1.25) << "run without QT_SCALE_FACTOR=1.25";
    EXPECT_LE(std::abs(form.pos().x() * ratio - 184), 1.0) << form.pos().x();
    EXPECT_LE(std::abs(form.pos().y() * ratio - 114), 1.0) << form.pos().y();
    // Its size and its controls are the laid-out ones in Qt's scaled pixels.
    EXPECT_EQ(form.size(), QSize(430, 173));
    EXPECT_EQ(form.Button1.geometry(), QRect(136, 8, 283, 25));
}
