#include "OpenDialog.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QFileInfo>

namespace {

// The dialog in its any-file mode, which takes a typed name of a file that does not exist,
// taking several files too: chosen together in its lists, or typed as "a" "b". (No Q_OBJECT:
// where the desktop offers its own dialog, that one is used, for one file at a time.)
class SeveralFilesDialog : public QFileDialog {
  public:
    explicit SeveralFilesDialog(QWidget* owner) : QFileDialog(owner) {
        setFileMode(QFileDialog::AnyFile);
        setAcceptMode(QFileDialog::AcceptOpen);
        for (auto* list : findChildren<QAbstractItemView*>()) {
            if (list->objectName() == QStringLiteral("listView") ||
                list->objectName() == QStringLiteral("treeView")) {
                list->setSelectionMode(QAbstractItemView::ExtendedSelection);
            }
        }
    }

    void accept() override {
        const QStringList files = selectedFiles();
        if (files.size() < 2) {
            QFileDialog::accept();
            return;
        }
        // Several names: each is sent as it stands (a missing one fails in its turn), but a
        // folder among them opens it, as one chosen alone does.
        for (const QString& file : files) {
            if (QFileInfo(file).isDir()) {
                setDirectory(file);
                return;
            }
        }
        QDialog::accept();
    }
};

}  // namespace

bool OpenDialog::Execute() {
    SeveralFilesDialog dialog(owner_);
    if (!FileName.empty()) {
        const QFileInfo last(QString::fromStdString(FileName));
        dialog.setDirectory(last.absolutePath());
        dialog.selectFile(last.fileName());
    }
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return false;
    FileNames.clear();
    for (const QString& file : files) FileNames.push_back(file.toStdString());
    FileName = FileNames.front();
    return true;
}
