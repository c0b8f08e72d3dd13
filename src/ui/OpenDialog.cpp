#include "OpenDialog.h"

#include <QFileDialog>
#include <QFileInfo>

bool OpenDialog::Execute() {
    QFileDialog dialog(owner_);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!FileName.empty()) {
        const QFileInfo last(QString::fromStdString(FileName));
        dialog.setDirectory(last.absolutePath());
        dialog.selectFile(last.fileName());
    }
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return false;
    FileName = files.first().toStdString();
    return true;
}
