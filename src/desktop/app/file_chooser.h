#pragma once
// The file dialogs of the program (open a file, save a file, choose a folder) behind one small
// service, so that tests answer them by script as they do the message boxes.
//
//   QString path = files.OpenFile(this, "导入", ToQt(sheets::kTableFileFilter));
//   if (path.isEmpty()) return;   // cancelled

#include <QString>
#include <QStringList>
#include <string_view>

class QWidget;

namespace kelvari::desktop {

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // `filter` is in the "描述(*.txt)|*.txt|..." form of the core's filters. "" when cancelled.
    virtual QString OpenFile(QWidget* parent, const QString& title, const QString& filter) = 0;
    // Entry `type` of the filter is the selected type at first; `proposedName` fills the name box
    // with that type's extension, which follows the type chosen in the dialog. The path returned
    // ends in one of the filter's extensions: a name without one gets the chosen type's.
    virtual QString SaveFile(QWidget* parent, const QString& title, const QString& filter,
                             const QString& proposedName, int type) = 0;
    virtual QString ChooseFolder(QWidget* parent, const QString& title) = 0;
};

// The real dialogs.
class DialogFileChooser : public FileChooser {
public:
    QString OpenFile(QWidget* parent, const QString& title, const QString& filter) override;
    QString SaveFile(QWidget* parent, const QString& title, const QString& filter,
                     const QString& proposedName, int type) override;
    QString ChooseFolder(QWidget* parent, const QString& title) override;
};

// "文本文档(*.txt)|*.txt|所有文件(*.*)|*.*" as Qt's "文本文档(*.txt);;所有文件(*.*)": each
// description followed by its pattern in brackets unless it already ends with them.
QString QtFileFilter(const QString& filter);

// The extension of each entry of such a filter, in order, without the dot: "txt" for "*.txt",
// "" for an entry that names none ("*.*").
QStringList FilterSuffixes(const QString& filter);

// `name` with the extension of filter entry `type`: an extension of another of the filter's
// entries is replaced (the name in the box follows a change of type), and a name with none of
// them gets it added ("a.2024" -> "a.2024.xlsx"). An entry without an extension changes nothing.
QString WithTypeSuffix(const QString& name, const QString& filter, int type);
// The path a save dialog gives back: as it is when it ends in one of the filter's extensions (a
// person who typed "a.csv" means CSV), else with the extension of entry `type` added.
QString WithSomeFilterSuffix(const QString& path, const QString& filter, int type);

}  // namespace kelvari::desktop
