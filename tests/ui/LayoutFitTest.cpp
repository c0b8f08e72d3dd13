// The real window laid out with the face the machine resolves, and again with fontconfig
// limited to DejaVu: no caption runs into the control beside it and no text is cut in its
// control. Fontconfig is read once per process, so the DejaVu run is a child run of this
// test program.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTest>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "MainWindow.h"
#include "TestSupport.h"
#include "VirtualDisplay.h"
#include "WindowControls.h"

namespace {

constexpr const char* kExpectedFamily = "LANFILE_EXPECTED_FAMILY";
constexpr const char* kDejaVuFolder = "/usr/share/fonts/truetype/dejavu";

int TextWidth(const QWidget& widget, const QString& text) {
    return widget.fontMetrics().horizontalAdvance(text);
}

// The room a button gives its caption, from the style in use.
int ButtonTextRoom(const QPushButton& button) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    return button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button).width();
}

void ExpectLaidOutWithoutOverlapOrCut(MainWindow& mainWindow) {
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
    const QString family = QFontInfo(SizeCaption(mainWindow).font()).family();
    std::printf("resolved face: %s, %.2f pt, style %s\n", family.toUtf8().constData(),
                SizeCaption(mainWindow).font().pointSizeF(),
                TransferButton(mainWindow).style()->name().toUtf8().constData());
    SCOPED_TRACE(family.toStdString());
    // Smaller than this the captions are hard to read.
    EXPECT_GE(mainWindow.font().pointSizeF(), 7.5);

    // A caption and the control to its right, on the same row.
    const std::pair<const QLabel*, const QWidget*> neighbours[] = {
        {&SizeCaption(mainWindow), &SizeDisplay(mainWindow)},
        {&PathCaption(mainWindow), &TargetPathDisplay(mainWindow)},
        {&FolderCaption(mainWindow), &VersionButton(mainWindow)},
        {&StatusCaption(mainWindow), &StatusLine(mainWindow)},
    };
    for (const auto& [caption, neighbour] : neighbours) {
        SCOPED_TRACE(caption->text().toStdString());
        EXPECT_LT(caption->geometry().right(), neighbour->x());
        EXPECT_GE(caption->width(), TextWidth(*caption, caption->text())) << "caption cut";
    }
    // Every label's text stands whole in its height; the displays' texts at start fit.
    for (const QLabel* label :
         {&SizeDisplay(mainWindow), &TargetPathDisplay(mainWindow), &FolderCaption(mainWindow),
          &SizeCaption(mainWindow), &PathCaption(mainWindow), &StatusCaption(mainWindow),
          &StatusLine(mainWindow)}) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_LE(label->fontMetrics().height(), label->height());
        EXPECT_LE(TextWidth(*label, label->text()), label->width());
    }
    for (const QPushButton* button : {&TransferButton(mainWindow), &VersionButton(mainWindow)}) {
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_LE(TextWidth(*button, button->text()), ButtonTextRoom(*button));
        EXPECT_LE(button->fontMetrics().height(), button->height());
    }
    EXPECT_LE(TextWidth(PeerAddressEdit(mainWindow), PeerAddressEdit(mainWindow).text()),
              PeerAddressEdit(mainWindow).width());
}

TEST(LayoutFit, WithTheResolvedFace) {
    MainWindow mainWindow(0);
    ExpectLaidOutWithoutOverlapOrCut(mainWindow);
    const QByteArray expected = qgetenv(kExpectedFamily);
    if (!expected.isEmpty()) {
        EXPECT_EQ(QFontInfo(SizeCaption(mainWindow).font()).family(), QString::fromUtf8(expected))
            << "fontconfig did not keep to the face it was limited to";
    }
}

TEST(LayoutFit, WithDejaVuOnly) {
    if (qEnvironmentVariableIsSet(kExpectedFamily)) return;  // the child run itself
    if (!QDir(QString::fromLatin1(kDejaVuFolder)).exists()) {
        GTEST_SKIP() << "SKIPPED: DejaVu (fonts-dejavu-core) is missing";
    }
    TempDir folder;
    const std::string config = folder / "fonts.conf";
    WriteFileBytes(config, std::string("<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>") +
                               kDejaVuFolder + "</dir>\n  <cachedir>" + folder.Path() +
                               "/cache</cachedir>\n"
                               // The system's rules, as on a desktop with only DejaVu.
                               "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n"
                               "</fontconfig>\n");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FONTCONFIG_FILE"), QString::fromStdString(config));
    env.insert(QString::fromLatin1(kExpectedFamily), QStringLiteral("DejaVu Sans"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("/proc/self/exe"),
                {QStringLiteral("--gtest_filter=LayoutFit.WithTheResolvedFace")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    std::printf("%s", output.toUtf8().constData());
}

// Under every style installed here, one window at a time.
TEST(LayoutFit, UnderEveryInstalledStyle) {
    const QString before = QApplication::style()->name();
    const QStringList styles = QStyleFactory::keys();
    for (const char* wanted : {"Fusion", "Adwaita", "Adwaita-Dark"}) {
        if (!styles.contains(QString::fromLatin1(wanted), Qt::CaseInsensitive)) {
            std::printf("SKIPPED: the %s style is not installed (adwaita-qt6)\n", wanted);
        }
    }
    for (const QString& key : styles) {
        SCOPED_TRACE(key.toStdString());
        QApplication::setStyle(key);
        {
            MainWindow mainWindow(0);
            ExpectLaidOutWithoutOverlapOrCut(mainWindow);
            // Such styles give their buttons more room than the layout has.
            if (key.startsWith(QStringLiteral("Adwaita"), Qt::CaseInsensitive)) {
                EXPECT_EQ(mainWindow.style()->name().toLower().toStdString(), "fusion");
                EXPECT_EQ(VersionButton(mainWindow).style(), mainWindow.style());
            }
        }
        // The application's own style is left as it was.
        EXPECT_EQ(QApplication::style()->name().toLower().toStdString(),
                  key.toLower().toStdString());
    }
    QApplication::setStyle(before);
}

// The desktop's GTK theme, which needs a display of its own.
TEST(LayoutFit, UnderTheGtkTheme) {
    if (qEnvironmentVariableIsSet(kExpectedFamily)) return;  // a child run
    const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                           QStringLiteral("/platformthemes/libqgtk3.so");
    if (!QFile::exists(plugin)) {
        GTEST_SKIP() << "SKIPPED: Qt's GTK theme (qt6-gtk-platformtheme) is not installed";
    }
    if (FindProgram("Xvfb").empty()) GTEST_SKIP() << "SKIPPED: needs Xvfb for the GTK theme";
    TempDir folder;
    const std::string output = folder / "output";
    const VirtualDisplay server;
    const std::string display = server.Name();
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";

    ChildProcess child;
    ChildProcess::Options options = OutputTo(output, output);
    // The GTK theme keeps a few bytes of its own (GLib's) to the end, which the leak check of
    // the sanitizer build would report; the layout is what this run is about.
    options.environment = {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "QT_QPA_PLATFORMTHEME=gtk3",
                           "ASAN_OPTIONS=detect_leaks=0"};
    ASSERT_TRUE(child.Start({QCoreApplication::applicationFilePath().toStdString(),
                             "--gtest_filter=LayoutFit.WithTheResolvedFace"},
                            options));
    const int status = child.Wait(60000);
    const std::string text = ReadFileBytes(output);
    EXPECT_EQ(status, 0) << text;
    std::printf("%s", text.c_str());
}

}  // namespace
