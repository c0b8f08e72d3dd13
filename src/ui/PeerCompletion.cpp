#include "PeerCompletion.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QWindow>
#include <algorithm>
#include <utility>

#include "UiWaker.h"

namespace {

constexpr int kAddressRole = Qt::UserRole + 1;

}  // namespace

// Lives on the UI thread as a child of the window: owns the completer, its model and the
// receiver of the wake-ups, and watches the field for focus and typing. It holds the shared
// state, so that outlives it.
class PeerCompletion::Attachment : public QObject {
  public:
    Attachment(QLineEdit* field, QObject* owner, std::shared_ptr<PeerCompletion> shared)
        : QObject(owner),
          shared_(std::move(shared)),
          field_(field),
          model_(new QStandardItemModel(this)),
          completer_(new QCompleter(model_, this)),
          waker_(new UiWaker(this, [this] { shared_->ApplyOffered(); })) {
        // Not the field's own completer: that one would put the shown text, name and all,
        // into the field. Attached this way, choosing is ours to handle.
        completer_->setWidget(field_);
        completer_->setCompletionMode(QCompleter::PopupCompletion);
        completer_->setFilterMode(Qt::MatchContains);
        completer_->setCaseSensitivity(Qt::CaseInsensitive);
        completer_->setModelSorting(QCompleter::UnsortedModel);
        QObject::connect(completer_, qOverload<const QModelIndex&>(&QCompleter::activated), this,
                         [this](const QModelIndex& index) {
                             field_->setText(index.data(kAddressRole).toString());
                         });
        QObject::connect(field_, &QLineEdit::textEdited, this,
                         [this](const QString& text) { Open(text); });
        field_->installEventFilter(this);
        // After the completer's own filter, so that this one sees the list's events first.
        // The replay of a press outside the list is this filter's alone.
        completer_->popup()->installEventFilter(this);
        completer_->popup()->setAttribute(Qt::WA_NoMouseReplay);
    }

    ~Attachment() override {
        // Gone with its owner, detached or not: later offers must not be posted to it.
        if (shared_->attachment_ == this) {
            shared_->offered_.Close();
            shared_->attachment_ = nullptr;
        }
    }

    QCompleter* Completer() const { return completer_; }
    UiWaker* Waker() const { return waker_; }

    void Show(const std::vector<Peer>& peers) {
        // The browse reports after every step; an unchanged list keeps the row the user is on.
        if (peers == shown_) return;
        shown_ = peers;
        model_->clear();
        for (const Peer& peer : peers) {
            const QString address = QString::fromStdString(peer.address);
            // The address first: a long name is cut at the end, and a name made to look like
            // an address cannot push the real one out of sight.
            auto* item = new QStandardItem(address + "  " + QString::fromStdString(peer.name));
            item->setData(address, kAddressRole);
            item->setEditable(false);
            model_->appendRow(item);
        }
        if (completer_->popup()->isVisible()) Open(completer_->completionPrefix());
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == completer_->popup()) return PassOnOutsidePress(event);
        if (watched != field_) return QObject::eventFilter(watched, event);
        // The whole list when the field is tabbed or clicked into, or asked with Down. The
        // click that brings the focus opens it once the button is released: opened on the
        // press, the list would take the rest of that click as one outside it and close.
        // Later clicks into the field only place the cursor, as ever.
        switch (event->type()) {
            case QEvent::FocusIn: {
                const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
                if (reason == Qt::MouseFocusReason) {
                    openOnRelease_ = true;
                } else if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                           reason == Qt::ShortcutFocusReason) {
                    Open({});
                }
                break;
            }
            case QEvent::FocusOut:
                if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
                    openOnRelease_ = false;
                }
                break;
            case QEvent::MouseButtonPress:
                // Into a window that is not active yet: its focus arrives with the
                // activation, for a reason of its own.
                if (!field_->hasFocus()) openOnRelease_ = true;
                break;
            case QEvent::MouseButtonRelease:
                if (openOnRelease_) {
                    openOnRelease_ = false;
                    Open({});
                }
                break;
            case QEvent::KeyPress:
                if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down &&
                    !completer_->popup()->isVisible()) {
                    Open({});
                    return true;
                }
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    // While the list is open it takes every press. One outside it closes the list and, in
    // the field's window, reaches what it was aimed at: a click on the transfer button
    // always clicks it, however the list came to stay open.
    bool PassOnOutsidePress(QEvent* event) {
        if (event->type() != QEvent::MouseButtonPress) return false;
        QAbstractItemView* list = completer_->popup();
        const auto* press = static_cast<QMouseEvent*>(event);
        if (list->rect().contains(press->position().toPoint())) return false;
        const QPoint global = press->globalPosition().toPoint();
        list->hide();
        QWidget* aimed = QApplication::widgetAt(global);
        QWindow* window = field_->window()->windowHandle();
        if (aimed != nullptr && aimed->window() == field_->window() && window != nullptr) {
            const QPointF local = window->mapFromGlobal(press->globalPosition());
            QMouseEvent replayed(QEvent::MouseButtonPress, local, local, press->globalPosition(),
                                 press->button(), press->buttons(), press->modifiers(),
                                 press->pointingDevice());
            QCoreApplication::sendEvent(window, &replayed);
        }
        return true;
    }

    // Opens the list filtered by text, or closes it when nothing matches.
    void Open(const QString& text) {
        completer_->setCompletionPrefix(text);
        QAbstractItemView* list = completer_->popup();
        if (model_->rowCount() == 0 || completer_->completionCount() == 0) {
            list->hide();
            return;
        }
        list->setFont(field_->font());  // a window of its own: it would not take the field's
        // At least as wide as the field, wider when the names need it, up to the window's
        // width; a longer name is cut with an ellipsis.
        const int wanted = list->sizeHintForColumn(0) +
                           list->verticalScrollBar()->sizeHint().width() + 2 * list->frameWidth();
        const int width = std::max(field_->width(), std::min(wanted, field_->window()->width()));
        completer_->complete(QRect(0, 0, width, field_->height()));
    }

    std::shared_ptr<PeerCompletion> shared_;
    QLineEdit* field_;
    QStandardItemModel* model_;
    QCompleter* completer_;
    UiWaker* waker_;
    bool openOnRelease_ = false;
    std::vector<Peer> shown_;
};

std::shared_ptr<PeerCompletion> PeerCompletion::Create(QLineEdit* field, QObject* owner) {
    auto shared = std::make_shared<PeerCompletion>();
    auto* attachment = new Attachment(field, owner, shared);  // owned by owner
    shared->attachment_ = attachment;
    shared->offered_.Open(attachment->Waker()->WakeFunction());
    return shared;
}

void PeerCompletion::Offer(const std::vector<Peer>& peers) {
    offered_.Change([&](std::optional<std::vector<Peer>>& offered) { offered = peers; });
}

void PeerCompletion::Detach() {
    // Closed first, so that no thread is posting to the attachment when it goes.
    offered_.Close();
    Attachment* attachment = std::exchange(attachment_, nullptr);
    if (attachment != nullptr) attachment->Completer()->popup()->hide();
}

QCompleter* PeerCompletion::Completer() const {
    return attachment_ != nullptr ? attachment_->Completer() : nullptr;
}

void PeerCompletion::ApplyOffered() {
    const std::optional<std::vector<Peer>> peers = offered_.Take();
    if (attachment_ != nullptr && peers) attachment_->Show(*peers);
}
