/*
 * Turns the core's pipe-separated filters ("description|pattern|description|pattern") into Qt's
 * form, and keeps saved names carrying one of the filter's extensions. QtFileFilter and
 * FilterSuffixes walk the same description/pattern pairs, so Qt's name filter i matches suffix i.
 * SaveFile relies on that to map a chosen name filter back to its type. WithTypeSuffix rewrites a
 * name for one type; WithSomeFilterSuffix keeps any extension the filter knows and otherwise falls
 * back to WithTypeSuffix.
 */
#include "desktop/app/file_chooser.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QStringList>

namespace kelvari::desktop {

QString QtFileFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    // Parts are read two at a time. A trailing description without a pattern is dropped, and an
    // empty filter splits into one part and so gives no entries.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        const QString pattern = QStringLiteral("(%1)").arg(parts[i + 1]);
        entries << (description.endsWith(pattern) ? description
                                                  : description + QLatin1Char(' ') + pattern);
    }
    return entries.join(QStringLiteral(";;"));
}

QStringList FilterSuffixes(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList suffixes;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& pattern = parts[i + 1];
        // Only a single "*.ext" pattern yields a suffix: "*.txt" gives "txt", while "*.*", "*" or
        // "*.txt;*.csv" give an empty string. The empty string keeps the list aligned with the
        // entries.
        const bool plain = pattern.startsWith(QStringLiteral("*.")) && pattern.size() > 2 &&
                           !pattern.mid(2).contains(QLatin1Char('*')) &&
                           !pattern.contains(QLatin1Char(';'));
        suffixes << (plain ? pattern.mid(2) : QString());
    }
    return suffixes;
}

QString WithTypeSuffix(const QString& name, const QString& filter, int type) {
    const QStringList suffixes = FilterSuffixes(filter);
    if (type < 0 || type >= suffixes.size() || suffixes[type].isEmpty())
        return name;
    const QString wanted = QLatin1Char('.') + suffixes[type];
    if (name.endsWith(wanted, Qt::CaseInsensitive))
        return name;
    // Example with "文本|*.txt|表格|*.csv" and type 1: "a.TXT" becomes "a.csv", "a.csv" is kept, and
    // "a.2024" becomes "a.2024.csv". Every comparison ignores case.
    for (const QString& suffix : suffixes) {
        const QString other = QLatin1Char('.') + suffix;
        if (!suffix.isEmpty() && name.endsWith(other, Qt::CaseInsensitive))
            return name.left(name.size() - other.size()) + wanted;
    }
    return name + wanted;
}

QString WithSomeFilterSuffix(const QString& path, const QString& filter, int type) {
    for (const QString& suffix : FilterSuffixes(filter))
        if (!suffix.isEmpty() && path.endsWith(QLatin1Char('.') + suffix, Qt::CaseInsensitive))
            return path;
    return WithTypeSuffix(path, filter, type);
}

QString DialogFileChooser::OpenFile(QWidget* parent, const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, QString(), QtFileFilter(filter));
}

QString DialogFileChooser::SaveFile(QWidget* parent, const QString& title, const QString& filter,
                                    const QString& proposedName, int type) {
    const QStringList names = QtFileFilter(filter).split(QStringLiteral(";;"));
    const QStringList suffixes = FilterSuffixes(filter);
    // An out-of-range type falls back to the first entry. With an empty filter, names.value and
    // suffixes.value give empty strings.
    if (type < 0 || type >= names.size())
        type = 0;
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(names);
    dialog.selectNameFilter(names.value(type));
    dialog.setDefaultSuffix(suffixes.value(type));
    dialog.selectFile(WithTypeSuffix(proposedName, filter, type));
    // A change of type changes the extension of the name in the box (Qt's own dialog; a native
    // dialog does this itself) and the one a name without any gets.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& chosen) {
        // Qt reports the chosen name filter as its text, found back in names by position. A choice
        // that has no single extension leaves type, the default suffix and the name as they were.
        const int index = static_cast<int>(names.indexOf(chosen));
        if (index < 0 || suffixes.value(index).isEmpty())
            return;
        // type is captured by reference, so the path returned below uses the last type chosen that
        // has an extension.
        type = index;
        dialog.setDefaultSuffix(suffixes[index]);
        // The name box is looked up by object name. When no such child exists, or the box is
        // empty, nothing is renamed.
        if (auto* nameBox = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            nameBox && !nameBox->text().isEmpty())
            nameBox->setText(WithTypeSuffix(nameBox->text(), filter, index));
    });
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    // A cancelled dialog or an empty selection gives "".
    return files.isEmpty() ? QString() : WithSomeFilterSuffix(files.first(), filter, type);
}

QString DialogFileChooser::ChooseFolder(QWidget* parent, const QString& title) {
    return QFileDialog::getExistingDirectory(parent, title);
}

}  // namespace kelvari::desktop
