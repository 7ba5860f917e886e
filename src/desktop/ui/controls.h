#pragma once
// Small helpers that make the controls of the windows the same way: the control names of the
// window definitions as object names, labels that name their field for screen readers, and the
// table views of the program's lists.

#include <QString>

class QAbstractButton;
class QDateTimeEdit;
class QFrame;
class QLabel;
class QPushButton;
class QTableView;
class QWidget;

namespace kelvari::desktop {

// Gives the widget its control name (e.g. "编辑框3") and returns it.
template <typename W>
W* Named(W* widget, const char* controlName) {
    widget->setObjectName(QString::fromUtf8(controlName));
    return widget;
}

// A label for `field`: the label's buddy is the field and the field's accessible name is the
// label's text, so a screen reader (or a test) finds the field by what a person reads.
QLabel* FieldLabel(const QString& text, QWidget* field);

// A push button with the caption as its text and accessible name.
QPushButton* CaptionButton(const QString& caption, const char* controlName);

// A list view of the program: whole rows selected, fixed row height (so that 100,000 rows
// scroll smoothly), no row headers (the first column numbers the rows), the last column
// stretched.
QTableView* NewListView(const char* controlName, const QString& accessibleName);

// A date box showing "yyyy.MM.dd HH:mm:ss", with a calendar to pick from.
QDateTimeEdit* NewDateBox(const char* controlName);

// The paging frame under a list: "上一页" and "下一页", hidden until a query shows them (the
// frame keeps its place meanwhile).
struct PagingFrame {
    QFrame* frame = nullptr;
    QLabel* pageText = nullptr;  // "第 N / M 页，共 K 条" once a page has come; empty before
    QPushButton* previous = nullptr;
    QPushButton* next = nullptr;
};
PagingFrame NewPagingFrame(const char* frameName, const char* previousName, const char* nextName);

// The fixed row height of the list views.
inline constexpr int kListRowHeight = 24;

}  // namespace kelvari::desktop
