// Qt's own texts follow the system locale: the file dialog and a message box, read from
// their widgets, speak Russian under LANG=ru_RU.UTF-8 and English under C.UTF-8. The
// locale is read once per process, so each language runs in a child run of this program.
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "QtTranslations.h"

namespace {

constexpr const char* kChildMark = "LANFILE_DIALOG_TEXTS_CHILD";

// In a child run: the texts of the file dialog's buttons and labels, and of a message box's
// OK and Cancel buttons, one per line.
TEST(QtTranslationsChild, PrintFileDialogTexts) {
    if (!qEnvironmentVariableIsSet(kChildMark)) return;  // only as a child of the test below
    InstallQtTranslations();
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QString texts;
    for (const QPushButton* button : dialog.findChildren<QPushButton*>()) {
        texts += QStringLiteral("button:") + button->text() + QLatin1Char('\n');
    }
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        texts += QStringLiteral("label:") + label->text() + QLatin1Char('\n');
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("lanfile"), QStringLiteral("x"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    for (const auto button : {QMessageBox::Ok, QMessageBox::Cancel}) {
        texts += QStringLiteral("message box:") + box.button(button)->text() + QLatin1Char('\n');
    }
    std::printf("%s", texts.toUtf8().constData());
}

QString ChildTexts(const QString& lang) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildMark), QStringLiteral("1"));
    for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES"}) {
        env.insert(QString::fromLatin1(name), lang);
    }
    env.remove(QStringLiteral("LANGUAGE"));
    child.setProcessEnvironment(env);
    child.start(QStringLiteral("/proc/self/exe"),
                {QStringLiteral("--gtest_filter=QtTranslationsChild.*")});
    if (!child.waitForFinished(30000)) return QStringLiteral("<child did not finish>");
    return QString::fromUtf8(child.readAllStandardOutput());
}

TEST(QtTranslations, DialogsFollowTheSystemLocale) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFile::exists(folder + QStringLiteral("/qtbase_ru.qm"))) {
        GTEST_SKIP() << "SKIPPED: Qt's Russian translation (qt6-translations-l10n) is missing";
    }
    struct Case {
        const char* lang;
        std::vector<const char*> shown;
        std::vector<const char*> notShown;
    };
    // clang-format off
    // The error dialog's and the version message's "OK" reads the same in both.
    const Case cases[] = {
        {"ru_RU.UTF-8", {"button:&Открыть", "button:Отмена", "label:&Имя файла:",
                         "message box:Отмена", "message box:OK"},
                        {"button:&Open", "button:Cancel", "message box:Cancel"}},
        {"C.UTF-8",     {"button:&Open", "button:Cancel", "label:File &name:",
                         "message box:Cancel", "message box:OK"},
                        {"button:&Открыть", "button:Отмена", "message box:Отмена"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        const QString texts = ChildTexts(QString::fromLatin1(c.lang));
        for (const char* text : c.shown) {
            EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text << "\n"
                                                                 << texts.toStdString();
        }
        for (const char* text : c.notShown) {
            EXPECT_FALSE(texts.contains(QString::fromUtf8(text))) << text << "\n"
                                                                  << texts.toStdString();
        }
    }
}

}  // namespace
