#include "desktop/app/file_chooser.h"

#include <QFileDialog>
#include <QStringList>

namespace kelvari::desktop {

QString QtFileFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        const QString pattern = QStringLiteral("(%1)").arg(parts[i + 1]);
        entries << (description.endsWith(pattern) ? description
                                                  : description + QLatin1Char(' ') + pattern);
    }
    return entries.join(QStringLiteral(";;"));
}

QString DialogFileChooser::OpenFile(QWidget* parent, const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, QString(), QtFileFilter(filter));
}

QString DialogFileChooser::SaveFile(QWidget* parent, const QString& title, const QString& filter,
                                    const QString& proposedName) {
    return QFileDialog::getSaveFileName(parent, title, proposedName, QtFileFilter(filter));
}

QString DialogFileChooser::ChooseFolder(QWidget* parent, const QString& title) {
    return QFileDialog::getExistingDirectory(parent, title);
}

}  // namespace kelvari::desktop
