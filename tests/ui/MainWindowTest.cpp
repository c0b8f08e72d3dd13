#include "Unit1.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "FormFixture.h"
#include "GuiTestSupport.h"
#include "StatusTexts.h"

namespace {

using MainWindowTest = FormFixture;

struct ControlRow {
    const char* name;
    int left, top, width, height;  // width and height 0: sized to the caption
    const char* text;
};

// The layout as the user sees it; start texts included.
const ControlRow kLayout[] = {
    {"Edit1", 8, 8, 121, 21, "127.0.0.1"},
    {"Button1", 136, 8, 283, 25, "Передача"},
    {"Label4", 8, 40, 0, 0, "Размер файла, байт:"},
    {"Label1", 120, 40, 305, 13, "Label1"},
    {"Label5", 8, 64, 0, 0, "Путь к файлу:"},
    {"Label2", 120, 64, 305, 13, "Label2"},
    {"Button2", 323, 83, 101, 25, "Версия сети"},
    {"Label3", 8, 96, 0, 0, "Папка клиента:"},
    {"Edit2", 8, 112, 417, 21, nullptr},  // the receive folder: its own test
    {"Label6", 8, 144, 0, 0, "Состояние:"},
    {"Label7", 72, 144, 353, 13, ""},
};

std::map<std::string, QWidget*> Controls(TForm1& form) {
    return {{"Edit1", &form.Edit1},     {"Button1", &form.Button1}, {"Label4", &form.Label4},
            {"Label1", &form.Label1},   {"Label5", &form.Label5},   {"Label2", &form.Label2},
            {"Button2", &form.Button2}, {"Label3", &form.Label3},   {"Edit2", &form.Edit2},
            {"Label6", &form.Label6},   {"Label7", &form.Label7}};
}

QString TextOf(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
    if (auto* button = qobject_cast<QPushButton*>(widget)) return button->text();
    return QStringLiteral("<unknown kind>");
}

void ExpectLayout(TForm1& form) {
    auto controls = Controls(form);
    for (const ControlRow& row : kLayout) {
        SCOPED_TRACE(row.name);
        QWidget* widget = controls.at(row.name);
        EXPECT_EQ(widget->parentWidget(), &form);
        EXPECT_EQ(widget->pos(), QPoint(row.left, row.top));
        if (row.width == 0) {
            EXPECT_EQ(widget->size(), widget->sizeHint()) << "an auto-size label fits its caption";
        } else {
            EXPECT_EQ(widget->size(), QSize(row.width, row.height));
        }
        if (row.text != nullptr) {
            EXPECT_EQ(TextOf(widget), QString::fromUtf8(row.text));
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_FALSE(label->wordWrap());
        }
    }
}

TEST_F(MainWindowTest, TheControlsStandAsLaidOut) {
    TForm1& form = Form();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Form1"));
    EXPECT_EQ(form.pos(), QPoint(184, 114));
    EXPECT_EQ(form.size(), QSize(430, 173));
    EXPECT_EQ(form.font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(form.font().pointSize(), 8);
    EXPECT_EQ(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));
    EXPECT_FALSE(form.windowIcon().isNull());
    EXPECT_TRUE(QApplication::applicationDisplayName() == QApplication::applicationName())
        << "a display name of our own would be appended to the caption";
    ExpectLayout(form);
}

TEST_F(MainWindowTest, TheFieldsHoldTextOfAnyLength) {
    const QString longText(100000, QLatin1Char('x'));
    for (QLineEdit* field : {&Form().Edit1, &Form().Edit2}) {
        field->setText(longText);
        EXPECT_EQ(field->text().size(), longText.size());
        field->end(false);
        QTest::keyClicks(field, QStringLiteral("yz"));
        EXPECT_EQ(field->text().size(), longText.size() + 2);
    }
}

TEST_F(MainWindowTest, ResizingMovesAndStretchesNoControl) {
    Form().show();
    Form().resize(900, 700);
    ExpectLayout(Form());
    Form().showMaximized();
    ExpectLayout(Form());
}

TEST_F(MainWindowTest, TheReceiveFolderStartsAsTheDownloadFolderOrTheCurrentOne) {
    TForm1 fresh(0);
    const QString folder = fresh.Edit2.text();
    EXPECT_EQ(folder, DefaultReceiveFolder());
    EXPECT_TRUE(folder.endsWith(QLatin1Char('/')));
    EXPECT_TRUE(QDir::isAbsolutePath(folder));
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_EQ(fresh.Bridge()->GetReceiveFolder(), folder.toStdString());
}

TEST_F(MainWindowTest, TheTransferButtonHasTheFocusAndTabFollowsTheTabOrder) {
    TForm1& form = Form();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(QApplication::focusWidget(), &form.Button1);
    std::vector<QWidget*> order;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(order,
              (std::vector<QWidget*>{&form.Edit1, &form.Edit2, &form.Button2, &form.Button1}));
}

TEST_F(MainWindowTest, TheDisplaysShowMarkupAsItStandsAndKeepTheirSize) {
    TForm1& form = Form();
    const std::string markup = "<b>bold</b> &amp; <img src=x>";
    const std::string longPath = folder_.Path() + "/" + std::string(400, 'x') + ".bin";
    std::thread([&] {
        form.Bridge()->SetStatusText(markup);
        form.Bridge()->SetTargetPathText(longPath);
    }).join();
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return form.Label7.text() == QString::fromStdString(markup); }));
    EXPECT_EQ(form.Label2.text(), QString::fromStdString(longPath));
    EXPECT_EQ(form.Label2.size(), QSize(305, 13));
    EXPECT_EQ(form.Label7.size(), QSize(353, 13));
}

TEST_F(MainWindowTest, TheVersionMessageShowsBothVersionsAndReceivingGoesOnBehindIt) {
    TForm1& form = Form();
    form.show();
    SeenMessageBox seen;
    bool appliedWhileOpen = false;
    seen.whileOpen = [&] {
        std::thread([&] { form.Bridge()->SetStatusText(kStatusClientConnected); }).join();
        appliedWhileOpen = ProcessEventsUntil(
            [&] { return form.Label7.text() == QString::fromUtf8(kStatusClientConnected); });
    };
    {
        ModalScript script({AnswerMessageBox(&seen)});
        QTest::mouseClick(&form.Button2, Qt::LeftButton);
    }
    EXPECT_EQ(seen.text, QStringLiteral("Версия сервера: 8.0.25\nВерсия клиента: 8.0.25"));
    EXPECT_TRUE(IsProgramMessageBox(seen, QMessageBox::NoIcon));
    EXPECT_TRUE(appliedWhileOpen);
}

}  // namespace
