#include "MainWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStandardPaths>
#include <limits>

#include "ApplicationIcon.h"
#include "ApplicationTitle.h"
#include "ErrorDialog.h"
#include "ReceiveTarget.h"
#include "WindowAccessibility.h"
#include "WindowStyle.h"
#include "WindowTexts.h"
#include "WindowTransfers.h"

MainWindow::MainWindow(int receivePort)
    : transferButton(this),
      sizeDisplay(this),
      fileDialog(this),
      targetPathDisplay(this),
      peerAddressEdit(this),
      receiveFolderEdit(this),
      folderCaption(this),
      sizeCaption(this),
      pathCaption(this),
      statusCaption(this),
      statusLine(this),
      versionButton(this),
      bridge_(DisplayBridge::Create(
          {&statusLine, &sizeDisplay, &targetPathDisplay, &peerAddressEdit, &receiveFolderEdit},
          this)),
      arrivals_(ArrivalNotifier::Create(this)) {
    LayOut();
    SetUpSendingAdditions();

    QObject::connect(&transferButton, &QPushButton::clicked, this,
                     [this] { TransferButtonClick(); });
    QObject::connect(&versionButton, &QPushButton::clicked, this, [this] { VersionButtonClick(); });

    // At each yield point of a send, everything pending runs: repaints, typing, clicks,
    // queued display changes.
    antiFreeze.ProcessEvents = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
    // While a connect or the close waits for the peer the window keeps painting, but takes
    // no input: a click or key (or a close) made meanwhile stays queued for the next yield
    // point, so nothing new can start inside the wait.
    client.SetWhileWaiting([] {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::ExcludeSocketNotifiers);
    });

    // Each connection runs the file receiver, reported through the bridge, not the window: a
    // connection thread that outlives the server's stop wait finds a detached bridge and
    // drops its changes.
    AssembleReceivingServer(
        server, WindowReceivingSetup(bridge_, receivePort, progress_->Receives(), arrivals_));
    server.SetActive(true);
    // What a crash or an older version left in the receive folder goes now.
    SweepStaleReceiveFiles(ReceiveFolderText(bridge_->GetReceiveFolder()));
    StartDiscovery();
}

MainWindow::~MainWindow() {
    bridge_->SetClosing();
    progress_->Detach();
    arrivals_->Close();
    StopDiscovery();
    try {
        server.SetActive(false);
    } catch (...) {
        // Stopping reports nothing the user could act on while the program ends.
    }
    bridge_->Detach();
}

void MainWindow::StartDiscovery() {
    peers_ = PeerCompletion::Create(&peerAddressEdit, this);
    const int port = server.BoundPort();
    announcement_ = std::make_unique<ServiceAnnouncement>(port);
    // Only peers on the port the sender connects to: the window has no other.
    browser_ = std::make_unique<PeerBrowser>(
        [peers = peers_, sendPort = client.Port](const std::vector<Peer>& found, bool) {
            std::vector<Peer> offered;
            for (const Peer& peer : found) {
                if (peer.port == sendPort) offered.push_back(peer);
            }
            peers->Offer(offered);
        });
}

void MainWindow::StopDiscovery() {
    // The browse's thread is joined before the list lets go of the field; the announcement
    // is withdrawn before the server stops listening.
    browser_.reset();
    peers_->Detach();
    announcement_.reset();
}

void MainWindow::LayOut() {
    setWindowTitle(QStringLiteral("Form1"));
    setWindowIcon(ApplicationIcon());
    // The layout's face is not on Linux; prefer faces drawn to its metrics, so that the
    // captions keep the widths the layout was made for.
    QFont::insertSubstitutions(
        QStringLiteral("MS Sans Serif"),
        {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial"),
         QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica")});
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(kLaidOutPointSize);
    setFont(font);
    QPalette facePalette = palette();
    facePalette.setColor(QPalette::Window, facePalette.color(QPalette::Button));
    setPalette(facePalette);
    setAutoFillBackground(true);
    // Qt scales the whole window to the screen's pixel density, which keeps every control
    // whole; its place, though, is the laid-out one in the screen's own pixels.
    const QScreen* where = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    const qreal ratio = where != nullptr ? where->devicePixelRatio() : 1.0;
    move(qRound(184 / ratio), qRound(114 / ratio));
    resize(430, 173);

    // No layout manager: every control keeps its place and size when the window is resized.
    peerAddressEdit.setGeometry(8, 8, 121, 21);
    peerAddressEdit.setText(QStringLiteral("127.0.0.1"));
    // The fields hold text of any length.
    peerAddressEdit.setMaxLength(std::numeric_limits<int>::max());
    receiveFolderEdit.setMaxLength(std::numeric_limits<int>::max());
    transferButton.setGeometry(136, 8, 283, 25);
    transferButton.setText(QStringLiteral("Передача"));
    versionButton.setGeometry(323, 83, 101, 25);
    versionButton.setText(QStringLiteral("Версия сети"));
    receiveFolderEdit.setGeometry(8, 112, 417, 21);
    receiveFolderEdit.setText(DefaultReceiveFolder());

    struct Caption {
        QLabel& label;
        int left, top;
        const char* text;
    };
    for (const Caption& caption : {Caption{sizeCaption, 8, 40, "Размер файла, байт:"},
                                   Caption{pathCaption, 8, 64, "Путь к файлу:"},
                                   Caption{folderCaption, 8, 96, "Папка клиента:"},
                                   Caption{statusCaption, 8, 144, "Состояние:"}}) {
        caption.label.setTextFormat(Qt::PlainText);
        caption.label.setText(QString::fromUtf8(caption.text));
        caption.label.move(caption.left, caption.top);
        caption.label.adjustSize();  // auto size: as wide as the caption
    }

    // The displays show peer-supplied texts: plain text, one line, cut at the right edge.
    struct Shown {
        QLabel& label;
        int left, top, width;
        const char* text;
    };
    for (const Shown& shown :
         {Shown{sizeDisplay, 120, 40, 305, "Label1"},
          Shown{targetPathDisplay, 120, 64, 305, "Label2"}, Shown{statusLine, 72, 144, 353, ""}}) {
        shown.label.setTextFormat(Qt::PlainText);
        shown.label.setWordWrap(false);
        shown.label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        shown.label.setGeometry(shown.left, shown.top, shown.width, 13);
        shown.label.setFixedSize(shown.width, 13);
        shown.label.setText(QString::fromUtf8(shown.text));
    }

    FitFontToCaptions();
    MakeControlsAccessible(*this);

    setTabOrder(&transferButton, &peerAddressEdit);
    setTabOrder(&peerAddressEdit, &receiveFolderEdit);
    setTabOrder(&receiveFolderEdit, &versionButton);
    transferButton.setFocus();
}

bool MainWindow::CaptionsFit() const {
    // Each auto-sized caption ends before the control beside it.
    const std::pair<const QLabel*, const QWidget*> neighbours[] = {
        {&sizeCaption, &sizeDisplay},
        {&pathCaption, &targetPathDisplay},
        {&folderCaption, &versionButton},
        {&statusCaption, &statusLine}};
    for (const auto& [caption, neighbour] : neighbours) {
        if (caption->x() + caption->sizeHint().width() >= neighbour->x()) return false;
    }
    // A line of text stands whole in the fixed-height displays, a caption in its button.
    if (sizeDisplay.sizeHint().height() > sizeDisplay.height()) return false;
    for (const QPushButton* button : {&transferButton, &versionButton}) {
        if (button->sizeHint().width() > button->width() ||
            button->sizeHint().height() > button->height()) {
            return false;
        }
    }
    return true;
}

void MainWindow::FitFontToCaptions() {
    // The layout was made for the layout face's metrics; a wider one that the system
    // picks instead (DejaVu Sans, when Liberation Sans is missing) is made smaller until
    // every caption fits its place again, but never so small that it is hard to read. A
    // style whose buttons leave their captions no room at that size (wide paddings, tall
    // minimum heights) gives way to Fusion, for this window alone.
    if (ShrinkFontToFit()) return;
    UseFallbackStyle(*this);
    ShrinkFontToFit();
}

bool MainWindow::ShrinkFontToFit() {
    QFont smaller = font();
    smaller.setPointSizeF(kLaidOutPointSize);
    for (;;) {
        setFont(smaller);
        for (QLabel* caption : {&sizeCaption, &pathCaption, &folderCaption, &statusCaption})
            caption->adjustSize();
        if (CaptionsFit()) return true;
        if (smaller.pointSizeF() - 0.25 < kSmallestPointSize) return false;
        smaller.setPointSizeF(smaller.pointSizeF() - 0.25);
    }
}

void MainWindow::TransferButtonClick() { SendFiles(ChooseFilesToSend()); }

void MainWindow::VersionButtonClick() {
    QMessageBox box(
        QMessageBox::NoIcon, ApplicationTitle(),
        QString::fromStdString(VersionMessage(server.VersionText(), client.VersionText())),
        QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

QString DefaultReceiveFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::currentPath();
    folder = QDir(folder).absolutePath();
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}
