#include "ArrivalNotifier.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QUrl>
#include <QWidget>

#include "UiWaker.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
constexpr std::size_t kMostRemembered = 32;  // shown notifications whose action we answer

}  // namespace

// The UI thread's side: takes the arrivals, calls the service, answers its actions.
class ArrivalNotifier::Front : public QObject {
    Q_OBJECT

  public:
    Front(QWidget* window, std::shared_ptr<ArrivalNotifier> notifier)
        : QObject(window),
          notifier_(std::move(notifier)),
          waker_(new UiWaker(this, [this] { TakeArrivals(); })) {}
    // Nothing is posted to a receiver that is gone.
    ~Front() override { notifier_->mailbox_.Close(); }
    Front(const Front&) = delete;
    Front& operator=(const Front&) = delete;

    UiWaker* Waker() const { return waker_; }

    void UseBus(const QDBusConnection& bus) {
        bus_ = bus;
        Listen();
    }

    void Close() {
        closed_ = true;
        waiting_.clear();
    }

  public slots:
    void OnActionInvoked(uint id, const QString& action) {
        const auto shown = folders_.find(id);
        if (shown == folders_.end()) return;
        const QString folder = shown->second;
        folders_.erase(shown);
        if (action != QStringLiteral("default") && action != QStringLiteral("open-folder")) return;
        // The desktop's own opener, given a file URL: no shell sees the path.
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    }

    void OnNotificationClosed(uint id, uint /*reason*/) { folders_.erase(id); }

  private:
    void TakeArrivals() {
        Waiting taken = notifier_->mailbox_.Take();
        if (closed_) return;
        // In front, the window itself shows what came.
        if (QApplication::activeWindow() != nullptr) return;
        for (Arrival& arrival : taken.arrivals) waiting_.push_back(std::move(arrival));
        while (waiting_.size() > kMostWaiting) waiting_.pop_front();
        SendNext();
    }

    void Listen() {
        if (!bus_ || listening_ || !bus_->isConnected()) return;
        listening_ = true;
        bus_->connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                      SLOT(OnActionInvoked(uint, QString)));
        bus_->connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                      SLOT(OnNotificationClosed(uint, uint)));
    }

    void SendNext() {
        if (inFlight_ || waiting_.empty() || closed_) return;
        if (!bus_) UseBus(QDBusConnection::sessionBus());
        if (!bus_->isConnected()) {
            waiting_.clear();
            return;
        }
        const Arrival arrival = std::move(waiting_.front());
        waiting_.pop_front();
        const ArrivalTexts texts = ArrivalNotificationTexts(arrival);
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
        const QString open = QString::fromUtf8(kArrivalOpenFolder);
        QVariantMap hints;
        hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("lanfile"));
        hints.insert(QStringLiteral("category"), arrival.stored
                                                     ? QStringLiteral("transfer.complete")
                                                     : QStringLiteral("transfer.error"));
        // The body may be read as markup by the service: the peer's name stays text.
        call << QStringLiteral("lanfile") << 0u << QStringLiteral("lanfile")
             << QString::fromStdString(texts.summary)
             << QString::fromStdString(texts.body).toHtmlEscaped()
             << QStringList{QStringLiteral("default"), open, QStringLiteral("open-folder"), open}
             << hints << -1;
        inFlight_ = true;
        auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(call), this);
        const QString folder = QString::fromStdString(arrival.folder);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                         [this, folder](QDBusPendingCallWatcher* done) {
                             const QDBusPendingReply<uint> reply = *done;
                             done->deleteLater();
                             inFlight_ = false;
                             if (reply.isValid()) Remember(reply.value(), folder);
                             SendNext();
                         });
    }

    void Remember(uint id, const QString& folder) {
        folders_[id] = folder;
        order_.push_back(id);
        while (order_.size() > kMostRemembered) {
            folders_.erase(order_.front());
            order_.pop_front();
        }
    }

    std::shared_ptr<ArrivalNotifier> notifier_;
    UiWaker* waker_;  // a child
    std::optional<QDBusConnection> bus_;
    bool listening_ = false;
    bool inFlight_ = false;
    bool closed_ = false;
    std::deque<Arrival> waiting_;
    std::map<uint, QString> folders_;
    std::deque<uint> order_;
};

std::shared_ptr<ArrivalNotifier> ArrivalNotifier::Create(QWidget* window) {
    auto notifier = std::make_shared<ArrivalNotifier>();
    notifier->front_ = new Front(window, notifier);  // owned by window
    notifier->mailbox_.Open(notifier->front_->Waker()->WakeFunction());
    return notifier;
}

void ArrivalNotifier::OnArrival(const Arrival& arrival) {
    mailbox_.Change([&](Waiting& waiting) {
        if (waiting.arrivals.size() == kMostWaiting) {
            waiting.arrivals.erase(waiting.arrivals.begin());
        }
        waiting.arrivals.push_back(arrival);
    });
}

void ArrivalNotifier::UseBus(const QDBusConnection& bus) { front_->UseBus(bus); }

void ArrivalNotifier::Close() {
    mailbox_.Close();
    front_->Close();
}

#include "ArrivalNotifier.moc"
