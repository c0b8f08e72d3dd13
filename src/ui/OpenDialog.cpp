#include "OpenDialog.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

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

    // What the user chose: the typed names when several were typed, the dialog's own choice
    // otherwise. Only after the dialog was confirmed.
    QStringList Chosen() const { return chosen_.isEmpty() ? selectedFiles() : chosen_; }

    void accept() override {
        chosen_ = TypedNames();
        if (chosen_.isEmpty() && selectedFiles().size() > 1) chosen_ = selectedFiles();
        if (chosen_.isEmpty()) {
            QFileDialog::accept();
            return;
        }
        // Several names: each is sent as it stands (a missing one fails in its turn), but a
        // folder among them opens it, as one chosen alone does.
        for (const QString& file : chosen_) {
            if (QFileInfo(file).isDir()) {
                setDirectory(file);
                chosen_.clear();
                return;
            }
        }
        QDialog::accept();
    }

  private:
    // Several names typed into the name field as "a" "b": each as typed, the dialog itself
    // would keep only those it lists, and a typed name of a missing file is taken too.
    QStringList TypedNames() const {
        const auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (field == nullptr || !field->text().contains(QLatin1Char('"'))) return {};
        const QStringList parts = field->text().split(QLatin1Char('"'));
        QStringList names;
        for (qsizetype i = 1; i < parts.size(); i += 2) {
            if (!parts[i].isEmpty()) names.append(directory().absoluteFilePath(parts[i]));
        }
        return names.size() > 1 ? names : QStringList();
    }

    QStringList chosen_;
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
    const QStringList files = dialog.Chosen();
    if (files.isEmpty()) return false;
    FileNames.clear();
    for (const QString& file : files) FileNames.push_back(file.toStdString());
    FileName = FileNames.front();
    return true;
}
