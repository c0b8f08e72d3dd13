#include "Unit1.h"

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
#include "FileReceiver.h"
#include "FileSender.h"
#include "ReceiveTarget.h"

TForm1::TForm1(int receivePort)
    : Button1(this),
      Label1(this),
      OpenDialog1(this),
      Label2(this),
      Edit1(this),
      Edit2(this),
      Label3(this),
      Label4(this),
      Label5(this),
      Label6(this),
      Label7(this),
      Button2(this),
      bridge_(DisplayBridge::Create({&Label7, &Label1, &Label2, &Edit1, &Edit2}, this)) {
    LayOut();

    QObject::connect(&Button1, &QPushButton::clicked, this, [this] { Button1Click(&Button1); });
    QObject::connect(&Button2, &QPushButton::clicked, this, [this] { Button2Click(&Button2); });

    // At each yield point of a send, everything pending runs: repaints, typing, clicks,
    // queued display changes.
    IdAntiFreeze1.OnlyWhenIdle = false;
    IdAntiFreeze1.ProcessEvents = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
    // While a connect waits for the peer the window keeps painting, but takes no input: a
    // click or key (or a close) made meanwhile stays queued for the next yield point, so
    // nothing new can start inside the connect.
    IdTCPClient1.WhileConnecting = [] {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::ExcludeSocketNotifiers);
    };

    // The binding holds the bridge, not the window: a connection thread that outlives the
    // server's stop wait finds a detached bridge and drops its changes.
    IdTCPServer1.DefaultPort = receivePort;
    IdTCPServer1.OnExecute = [bridge = bridge_](TIdPeerThread& AThread) {
        IdTCPServer1Execute(AThread, *bridge);
    };
    IdTCPServer1.SetActive(true);
    // What a crash or an older version left in the receive folder goes now.
    SweepStaleReceiveFiles(bridge_->GetReceiveFolder());
    StartDiscovery();
}

TForm1::~TForm1() {
    bridge_->SetClosing();
    StopDiscovery();
    try {
        IdTCPServer1.SetActive(false);
    } catch (...) {
        // Stopping reports nothing the user could act on while the program ends.
    }
    bridge_->Detach();
}

void TForm1::StartDiscovery() {
    peers_ = PeerCompletion::Create(&Edit1, this);
    const int port = IdTCPServer1.BoundPort();
    announcement_ = std::make_unique<ServiceAnnouncement>(port);
    // Only peers on the port the sender connects to: the window has no other.
    browser_ = std::make_unique<PeerBrowser>(
        port, [peers = peers_, sendPort = IdTCPClient1.Port](const std::vector<Peer>& found, bool) {
            std::vector<Peer> offered;
            for (const Peer& peer : found) {
                if (peer.port == sendPort) offered.push_back(peer);
            }
            peers->Offer(offered);
        });
}

void TForm1::StopDiscovery() {
    // The browse's thread is joined before the list lets go of the field; the announcement
    // is withdrawn before the server stops listening.
    browser_.reset();
    peers_->Detach();
    announcement_.reset();
}

void TForm1::LayOut() {
    setWindowTitle(QStringLiteral("Form1"));
    setWindowIcon(ApplicationIcon());
    // The platform substitutes its own face; prefer those drawn to the metrics of the
    // original's, so that the captions keep the widths the layout was made for.
    QFont::insertSubstitutions(
        QStringLiteral("MS Sans Serif"),
        {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial"),
         QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica")});
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    setFont(font);
    QPalette facePalette = palette();
    facePalette.setColor(QPalette::Window, facePalette.color(QPalette::Button));
    setPalette(facePalette);
    setAutoFillBackground(true);
    // Qt scales the whole window to the screen's pixel density, which keeps every control
    // whole; its place, though, is the laid-out one in the screen's own pixels, where the
    // original platform puts it.
    const QScreen* where = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    const qreal ratio = where != nullptr ? where->devicePixelRatio() : 1.0;
    move(qRound(184 / ratio), qRound(114 / ratio));
    resize(430, 173);

    // No layout manager: every control keeps its place and size when the window is resized.
    Edit1.setGeometry(8, 8, 121, 21);
    Edit1.setText(QStringLiteral("127.0.0.1"));
    // The fields hold text of any length.
    Edit1.setMaxLength(std::numeric_limits<int>::max());
    Edit2.setMaxLength(std::numeric_limits<int>::max());
    Button1.setGeometry(136, 8, 283, 25);
    Button1.setText(QStringLiteral("Передача"));
    Button2.setGeometry(323, 83, 101, 25);
    Button2.setText(QStringLiteral("Версия сети"));
    Edit2.setGeometry(8, 112, 417, 21);
    Edit2.setText(DefaultReceiveFolder());

    struct Caption {
        QLabel& label;
        int left, top;
        const char* text;
    };
    for (const Caption& caption :
         {Caption{Label4, 8, 40, "Размер файла, байт:"}, Caption{Label5, 8, 64, "Путь к файлу:"},
          Caption{Label3, 8, 96, "Папка клиента:"}, Caption{Label6, 8, 144, "Состояние:"}}) {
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
         {Shown{Label1, 120, 40, 305, "Label1"}, Shown{Label2, 120, 64, 305, "Label2"},
          Shown{Label7, 72, 144, 353, ""}}) {
        shown.label.setTextFormat(Qt::PlainText);
        shown.label.setWordWrap(false);
        shown.label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        shown.label.setGeometry(shown.left, shown.top, shown.width, 13);
        shown.label.setFixedSize(shown.width, 13);
        shown.label.setText(QString::fromUtf8(shown.text));
    }

    FitFontToCaptions();

    setTabOrder(&Button1, &Edit1);
    setTabOrder(&Edit1, &Edit2);
    setTabOrder(&Edit2, &Button2);
    Button1.setFocus();
}

bool TForm1::CaptionsFit() const {
    // Each auto-sized caption ends before the control beside it.
    const std::pair<const QLabel*, const QWidget*> neighbours[] = {
        {&Label4, &Label1}, {&Label5, &Label2}, {&Label3, &Button2}, {&Label6, &Label7}};
    for (const auto& [caption, neighbour] : neighbours) {
        if (caption->x() + caption->sizeHint().width() >= neighbour->x()) return false;
    }
    // A line of text stands whole in the fixed-height displays, a caption in its button.
    if (Label1.sizeHint().height() > Label1.height()) return false;
    for (const QPushButton* button : {&Button1, &Button2}) {
        if (button->sizeHint().width() > button->width() ||
            button->sizeHint().height() > button->height()) {
            return false;
        }
    }
    return true;
}

void TForm1::FitFontToCaptions() {
    // The layout was made for the original face's metrics; a wider one that the system
    // picks instead (DejaVu Sans, when Liberation Sans is missing) is made smaller until
    // every caption fits its place again.
    constexpr double kSmallest = 5.0;
    QFont smaller = font();
    while (!CaptionsFit() && smaller.pointSizeF() > kSmallest) {
        smaller.setPointSizeF(smaller.pointSizeF() - 0.25);
        setFont(smaller);
        for (QLabel* caption : {&Label4, &Label5, &Label3, &Label6}) caption->adjustSize();
    }
}

void TForm1::Button1Click(QObject* /*Sender*/) {
    try {
        RunFileSender(
            IdTCPClient1, *bridge_, [this] { return ChooseFileToSend(); },
            [this](TCursor cursor) { SetApplicationCursor(cursor); });
    } catch (...) {
        ShowException(std::current_exception());
    }
}

std::optional<std::string> TForm1::ChooseFileToSend() {
    if (!OpenDialog1.Execute()) return std::nullopt;
    return OpenDialog1.FileName;
}

void TForm1::IdTCPServer1Execute(TIdPeerThread& AThread, DisplayOperations& display) {
    ReceiveFile(*AThread.Connection(), display);
}

void TForm1::Button2Click(QObject* /*Sender*/) {
    QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(),
                    QString::fromStdString(
                        VersionMessage(IdTCPServer1.VersionText(), IdTCPClient1.VersionText())),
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

std::string VersionMessage(const std::string& serverVersion, const std::string& clientVersion) {
    return "Версия сервера: " + serverVersion + "\nВерсия клиента: " + clientVersion;
}
