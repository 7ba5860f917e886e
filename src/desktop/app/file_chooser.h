#pragma once
// The file dialogs of the program (open a file, save a file, choose a folder) behind one small
// service, so that tests answer them by script as they do the message boxes.
//
//   QString path = files.OpenFile(this, "导入", ToQt(sheets::kTableFileFilter));
//   if (path.isEmpty()) return;   // cancelled

#include <QString>
#include <string_view>

class QWidget;

namespace kelvari::desktop {

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // `filter` is in the "描述(*.txt)|*.txt|..." form of the core's filters. "" when cancelled.
    virtual QString OpenFile(QWidget* parent, const QString& title, const QString& filter) = 0;
    // `proposedName` fills the name box at first.
    virtual QString SaveFile(QWidget* parent, const QString& title, const QString& filter,
                             const QString& proposedName) = 0;
    virtual QString ChooseFolder(QWidget* parent, const QString& title) = 0;
};

// The real dialogs.
class DialogFileChooser : public FileChooser {
public:
    QString OpenFile(QWidget* parent, const QString& title, const QString& filter) override;
    QString SaveFile(QWidget* parent, const QString& title, const QString& filter,
                     const QString& proposedName) override;
    QString ChooseFolder(QWidget* parent, const QString& title) override;
};

// "文本文档(*.txt)|*.txt|所有文件(*.*)|*.*" as Qt's "文本文档(*.txt);;所有文件(*.*)": each
// description followed by its pattern in brackets unless it already ends with them.
QString QtFileFilter(const QString& filter);

}  // namespace kelvari::desktop
