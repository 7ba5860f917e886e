/*
 * Factories for the common controls. Each one creates a parentless widget, gives it its object
 * name through Named and sets its accessible name, so whichever layout or parent takes the widget
 * owns it. The paging frame groups a page label and two buttons in one frame of fixed size.
 */
#include "desktop/ui/controls.h"

#include <QDateTimeEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

namespace kelvari::desktop {

QLabel* FieldLabel(const QString& text, QWidget* field) {
    auto* label = new QLabel(text);
    // The buddy lets the label's mnemonic move the focus to the field.
    label->setBuddy(field);
    field->setAccessibleName(text);
    return label;
}

QPushButton* CaptionButton(const QString& caption, const char* controlName) {
    auto* button = Named(new QPushButton(caption), controlName);
    button->setAccessibleName(caption);
    return button;
}

QTableView* NewListView(const char* controlName, const QString& accessibleName) {
    auto* view = Named(new QTableView, controlName);
    view->setAccessibleName(accessibleName);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // ExtendedSelection lets Shift and Ctrl select several rows. NoEditTriggers keeps the cells
    // read-only.
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->setAlternatingRowColors(true);
    view->verticalHeader()->hide();
    // A fixed section size means every row has the default height without being measured.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(kListRowHeight);
    view->horizontalHeader()->setStretchLastSection(true);
    view->horizontalHeader()->setHighlightSections(false);
    return view;
}

QDateTimeEdit* NewDateBox(const char* controlName) {
    auto* box = Named(new QDateTimeEdit, controlName);
    box->setDisplayFormat(QStringLiteral("yyyy.MM.dd HH:mm:ss"));
    box->setCalendarPopup(true);
    return box;
}

PagingFrame NewPagingFrame(const char* frameName, const char* previousName, const char* nextName) {
    PagingFrame paging;
    paging.frame = Named(new QFrame, frameName);
    paging.previous = CaptionButton(QStringLiteral("上一页"), previousName);
    paging.next = CaptionButton(QStringLiteral("下一页"), nextName);
    paging.pageText = new QLabel;
    // The page text's name is derived from the frame's, e.g. frame "X" gives "X_页码".
    paging.pageText->setObjectName(QString::fromUtf8(frameName) + QStringLiteral("_页码"));
    paging.pageText->setAccessibleName(QStringLiteral("页码"));
    auto* row = new QHBoxLayout(paging.frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(paging.pageText);
    row->addWidget(paging.previous);
    row->addWidget(paging.next);
    // As high as the buttons, shown or not; as wide as the buttons and the page text ask.
    paging.frame->setFixedHeight(paging.frame->sizeHint().height());
    paging.frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    paging.previous->hide();
    paging.next->hide();
    return paging;
}

}  // namespace kelvari::desktop
