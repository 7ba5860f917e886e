/*
 * A dialog that edits one table row's sender and receiver cells on two tab pages of four checked
 * fields each: name, phone, address and zip. Fields are appended to fields_ page by page, so a
 * field sits at first plus part, with first 0 for the sender and 4 for the receiver. The address
 * rule also fills a panel of suggestion buttons per side, and clicking one writes it back and
 * checks again. On opening, the row's cells are split into the fields, all are checked and the
 * side that went wrong is shown. Save checks again and writes both cells only when both sides
 * pass.
 */
#include "desktop/parcel/parcel_editor.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/address/address_recognition.h"
#include "core/address/contact_validation.h"
#include "core/address/receiver_line.h"
#include "core/text/trim.h"
#include "desktop/app/plain_text.h"
#include "desktop/app/prompts.h"
#include "desktop/app/qt_support.h"
#include "desktop/ui/controls.h"
#include "desktop/ui/field_feedback.h"
#include "desktop/ui/pictures.h"
#include "desktop/ui/skin.h"

namespace kelvari::desktop {
namespace {

// The position of a field within its side; added to first, it indexes fields_.
enum Part : int { kName = 0, kPhone = 1, kAddress = 2, kZip = 3 };

// Hints for the fields, in Part order.
const char* const kHints[4] = {"姓名或店铺名", "手机号或固话", "详细的地址", "非必填项"};

// The number of suggestion buttons each side has; more suggestions are not shown.
constexpr int kMostChoices = 3;

// A check of the core that may rewrite the box (a normalised address) as a field's rule.
ValidatedField::Rule CoreRule(QLineEdit* box, parcel::FieldCheck (*check)(std::string_view)) {
    return [box, check](const QString& text) {
        const parcel::FieldCheck result = check(FromQt(text));
        if (result.valid && ToQt(result.text) != box->text())
            box->setText(ToQt(result.text));
        return result.valid ? QString() : ToQt(result.error);
    };
}

// A receiver is a person; a sender may be a shop whose name holds digits.
ValidatedField::Rule NameRule(parcel::ContactKind kind) {
    // An empty name gets its own message; any problem the core reports gets a general format
    // error.
    return [kind](const QString& text) {
        if (text.isEmpty())
            return QStringLiteral("不能为空");
        return parcel::ContactNameProblem(FromQt(text), kind).empty() ? QString()
                                                                      : QStringLiteral("格式错误");
    };
}

// Only the page starting at field 0 is the sender side; any other first is a person.
parcel::ContactKind KindOfSide(int first) {
    return first == 0 ? parcel::ContactKind::kSender : parcel::ContactKind::kPerson;
}

ValidatedField::Rule ZipRule() {
    // The zip may stay empty; only non-empty text has to be a zip code.
    return [](const QString& text) {
        return text.isEmpty() || parcel::IsZipCode(FromQt(text)) ? QString()
                                                                 : QStringLiteral("格式错误");
    };
}

}  // namespace

ParcelInfoWindow::ParcelInfoWindow(parcel::OrderTable& table, parcel::RowId row, Prompts& prompts,
                                   QWidget* parent)
    : QDialog(parent), table_(table), row_(row), prompts_(prompts) {
    setObjectName(QStringLiteral("ParcelInfoWindow"));
    setWindowTitle(QStringLiteral("编辑"));
    pages_ = new QTabWidget;
    // The sender page must be built first, so its fields take indexes 0..3 and the receiver's
    // 4..7.
    pages_->addTab(BuildPage(0, true), QStringLiteral("发货信息"));
    pages_->addTab(BuildPage(4, false), QStringLiteral("收货信息"));
    auto* submit = CaptionButton(QStringLiteral("提交"), "按钮1");
    submit->setDefault(true);
    connect(submit, &QPushButton::clicked, this, &ParcelInfoWindow::Save);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(submit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    layout->addLayout(buttons);

    // The row's two cells, whatever their check said, each field marked at once: the window is
    // opened to put a row right, so it opens where the row went wrong.
    bool senderValid = false, receiverValid = false;
    // A row that no longer exists leaves every field empty, and both sides count as invalid.
    if (std::optional<parcel::TableRow> current = table_.RowById(row_)) {
        const std::string& sender = current->cells[parcel::kColumnSender];
        const std::string& receiver = current->cells[parcel::kColumnReceiver];
        Fill(0, sender);
        Fill(4, receiver);
        senderValid =
            parcel::ValidateContactCell(sender, table_.ColumnTitle(parcel::kColumnSender)).valid;
        receiverValid =
            parcel::ValidateContactCell(receiver, table_.ColumnTitle(parcel::kColumnReceiver))
                .valid;
    }
    CheckAll();
    // Example: a valid sender and an invalid receiver open the receiver page. Every other case
    // opens the sender page.
    ShowSide(senderValid && !receiverValid ? 4 : 0);
}

ParcelInfoWindow::~ParcelInfoWindow() = default;

QWidget* ParcelInfoWindow::BuildPage(int first, bool sender) {
    const QString labels[4] = {QStringLiteral("联系人："), QStringLiteral("联系电话："),
                               sender ? QStringLiteral("发货地址：") : QStringLiteral("收货地址："),
                               QStringLiteral("邮政编码：")};
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->setColumnStretch(1, 1);
    for (int part = 0; part < 4; ++part) {
        // Object names run 1..8 across both pages.
        const int number = first + part + 1;
        auto* box = new QLineEdit;
        box->setObjectName(QStringLiteral("编辑框%1").arg(number));
        box->setMinimumWidth(280);
        auto* tick = new QLabel;
        tick->setObjectName(QStringLiteral("勾%1").arg(number));
        tick->setPixmap(TickPicture());
        auto* message = new QLabel;
        message->setObjectName(QStringLiteral("提示%1").arg(number));
        message->setMinimumWidth(120);
        // The address's help takes the row below it.
        const int row = part > kAddress ? part + 1 : part;
        grid->addWidget(FieldLabel(labels[part], box), row, 0);
        grid->addWidget(box, row, 1);
        grid->addWidget(tick, row, 2);
        grid->addWidget(message, row, 3);
        // side is 0 or 1 and indexes addressHelp_; side times 4 equals first.
        const int side = sender ? 0 : 1;
        ValidatedField::Rule rule =
            part == kName    ? NameRule(KindOfSide(first))
            : part == kPhone ? CoreRule(box, &parcel::CheckPhoneField)
            : part == kAddress
                ? [this, side](const QString& text) { return CheckAddress(side, text); }
                : ZipRule();
        fields_.push_back(new ValidatedField(
            box, nullptr, message, tick, QString::fromUtf8(kHints[part]), std::move(rule), this));
        // The help row spans the box, tick and message columns.
        if (part == kAddress)
            grid->addWidget(BuildAddressHelp(side, box, first + part + 1), kAddress + 1, 1, 1, 3);
    }
    return page;
}

QWidget* ParcelInfoWindow::BuildAddressHelp(int side, QLineEdit* box, int number) {
    AddressHelp& help = addressHelp_[side];
    help.panel = new QWidget;
    help.panel->setObjectName(QStringLiteral("地址建议%1").arg(number));
    auto* row = new QHBoxLayout(help.panel);
    row->setContentsMargins(0, 0, 0, 0);
    help.label = new QLabel;
    help.label->setTextFormat(Qt::PlainText);
    help.label->setObjectName(QStringLiteral("地址说明%1").arg(number));
    help.label->setStyleSheet(QStringLiteral("color: %1;").arg(CssColour(colours::kHint)));
    row->addWidget(help.label);
    for (int i = 0; i < kMostChoices; ++i) {
        auto* choice = new QPushButton;
        choice->setObjectName(QStringLiteral("地址选项%1_%2").arg(number).arg(i + 1));
        choice->setFlat(true);
        choice->setCursor(Qt::PointingHandCursor);
        connect(choice, &QPushButton::clicked, this, [this, side, box, i] {
            const AddressHelp& h = addressHelp_[side];
            // A button beyond the current suggestions does nothing; hidden buttons are never meant
            // to be clicked.
            if (i >= static_cast<int>(h.addresses.size()))
                return;
            box->setText(ToQt(h.addresses[i]));
            // Checking the field again reruns CheckAddress, which refreshes this panel for the new
            // text.
            fields_[side * 4 + kAddress]->Check();
            box->setFocus();
        });
        help.choices.push_back(choice);
        row->addWidget(choice);
    }
    row->addStretch(1);
    help.panel->hide();
    // What is offered belongs to the text that was checked.
    connect(box, &QLineEdit::textEdited, help.panel, &QWidget::hide);
    return help.panel;
}

QString ParcelInfoWindow::CheckAddress(int side, const QString& text) {
    const parcel::FieldCheck check = parcel::CheckAddressField(FromQt(text));
    // While fields_ does not yet hold this side's address field, the box is null. The check then
    // only fills the help and does not rewrite the box.
    QLineEdit* box = fields_.size() > static_cast<std::size_t>(side * 4 + kAddress)
                         ? fields_[side * 4 + kAddress]->Box()
                         : nullptr;
    if (check.valid && box && ToQt(check.text) != box->text())
        box->setText(ToQt(check.text));
    ShowAddressHelp(side, check);
    return check.valid ? QString() : ToQt(check.error);
}

void ParcelInfoWindow::ShowAddressHelp(int side, const parcel::FieldCheck& check) {
    AddressHelp& help = addressHelp_[side];
    help.addresses.clear();
    // At most one address per button; further suggestions are dropped.
    for (const parcel::AddressSuggestion& s : check.suggestions) {
        if (help.addresses.size() == help.choices.size())
            break;
        help.addresses.push_back(s.address);
    }
    for (std::size_t i = 0; i < help.choices.size(); ++i) {
        QPushButton* choice = help.choices[i];
        const bool shown = i < help.addresses.size();
        choice->setVisible(shown);
        if (!shown)
            continue;
        // The button shows the suggestion's short choice, while the tooltip and the accessible
        // name carry the wording of the change.
        const QString caption = ToQt(check.suggestions[i].choice);
        choice->setText(caption);
        choice->setAccessibleName(QStringLiteral("地址改为：") + caption);
        choice->setToolTip(PlainToolTip(ToQt(help.addresses[i])));
    }
    // With suggestions the label introduces them; without, it shows the check's note. An empty
    // note with no suggestions hides the panel.
    if (!help.addresses.empty()) {
        help.label->setText(QStringLiteral("可能是："));
    } else {
        help.label->setText(ToQt(check.note));
    }
    help.label->setAccessibleName(help.label->text());
    help.panel->setVisible(!help.addresses.empty() || !check.note.empty());
}

void ParcelInfoWindow::Fill(int first, const std::string& cell) {
    // A blank cell leaves its four fields empty, and they then fail their checks.
    if (text::TrimBlanksView(cell).empty())
        return;
    const parcel::Receiver found = parcel::ReadContactFields(cell);
    const std::string* parts[4] = {&found.name, &found.phone, &found.address, &found.zip};
    for (int part = 0; part < 4; ++part)
        fields_[first + part]->Box()->setText(ToQt(*parts[part]));
}

void ParcelInfoWindow::CheckAll() {
    for (ValidatedField* field : fields_)
        field->Check();
}

void ParcelInfoWindow::ShowSide(int first) {
    pages_->setCurrentIndex(first == 0 ? 0 : 1);
    // Focus goes to the first invalid field of the side, or to its name when all pass.
    ValidatedField* focus = fields_[first];
    for (int part = 0; part < 4; ++part) {
        if (!fields_[first + part]->IsValid()) {
            focus = fields_[first + part];
            break;
        }
    }
    focus->Box()->setFocus();
}

QString ParcelInfoWindow::SideText(int first) const {
    QStringList parts;
    for (int part = 0; part < 4; ++part)
        parts << fields_[first + part]->Box()->text();
    // An empty zip is written as six zeros, so the cell always holds four comma-joined parts.
    // Example: name A, phone 1, address B and no zip give "A,1,B,000000".
    if (parts[kZip].isEmpty())
        parts[kZip] = QStringLiteral("000000");
    return parts.join(QLatin1Char(','));
}

void ParcelInfoWindow::Save() {
    // A field the user never left counts as much as one they did: each is checked here again.
    CheckAll();
    auto empty = [this](int first) {
        // The zip is left out here because it may be empty; its format still counts under the next
        // check.
        for (int part : {kName, kPhone, kAddress})
            if (fields_[first + part]->Box()->text().isEmpty())
                return true;
        return false;
    };
    auto unconfirmed = [this](int first) {
        for (int part = 0; part < 4; ++part)
            if (!fields_[first + part]->IsValid())
                return true;
        return false;
    };
    QString problem;
    int side = 0;
    // Sides are checked in order, sender before receiver and emptiness before errors, and only the
    // first problem is reported.
    if (empty(0)) {
        problem = QStringLiteral("发货信息不完整，请根据提示进行填写！");
    } else if (unconfirmed(0)) {
        problem = QStringLiteral("发货信息存在错误，请更正后提交！");
    } else if (empty(4)) {
        problem = QStringLiteral("收货信息不完整，请根据提示进行填写！");
        side = 4;
    } else if (unconfirmed(4)) {
        problem = QStringLiteral("收货信息存在错误，请更正后提交！");
        side = 4;
    }
    if (!problem.isEmpty()) {
        ShowSide(side);
        prompts_.Show(this, PromptKind::Error, problem);
        return;
    }
    const std::pair<int, std::string> cells[] = {{parcel::kColumnSender, FromQt(SideText(0))},
                                                 {parcel::kColumnReceiver, FromQt(SideText(4))}};
    // Both cells are written in one call together with a default RowState.
    table_.SetCells(row_, cells, parcel::RowState{});
    accept();
}

}  // namespace kelvari::desktop
