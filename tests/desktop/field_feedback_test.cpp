/*
 * Tests ValidatedField with the account field rules: each rule's messages, the marker, message and
 * tick shown for failing and passing text, the reset on editing, and the trim and check on leaving
 * the box. FieldForm builds one field in a small window, and ExpectRules runs a list of texts
 * through a shown form. It also covers the follow-ups that move the focus or fill the e-mail box,
 * the confirmation rule, and RatePassword with the strength meter that follows the box.
 */
#include "desktop/ui/field_feedback.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "desktop/account/field_rules.h"
#include "desktop/account/password_meter.h"
#include "desktop/app/qt_support.h"
#include "desktop/ui/skin.h"
#include "desktop_testing.h"

namespace kelvari::desktop {
namespace {

using testing::ShowActive;

// One validated box with its marker, message and tick, plus a second box to move the focus to.
struct FieldForm {
    // All widgets go into the window's layout and the field is parented to the window, so the
    // window owns everything.
    explicit FieldForm(const QString& hint, ValidatedField::Rule rule) {
        auto* layout = new QVBoxLayout(&window);
        box = new QLineEdit;
        marker = new QLabel(QStringLiteral("*"));
        message = new QLabel;
        tick = new QLabel;
        other = new QLineEdit;
        for (QWidget* w : {static_cast<QWidget*>(box), static_cast<QWidget*>(marker),
                           static_cast<QWidget*>(message), static_cast<QWidget*>(tick),
                           static_cast<QWidget*>(other)}) {
            layout->addWidget(w);
        }
        field = new ValidatedField(box, marker, message, tick, hint, std::move(rule), &window);
    }
    // Checks the text, as leaving the box does.
    QString CheckText(const QString& text) {
        // Check is called directly, so no focus change or event loop is needed.
        box->setText(text);
        field->Check();
        return message->text();
    }
    QColor MessageColour() const { return message->property("messageColour").value<QColor>(); }

    QWidget window;
    QLineEdit* box;
    QLabel* marker;
    QLabel* message;
    QLabel* tick;
    QLineEdit* other;
    ValidatedField* field;
};

struct RuleCase {
    const char* text;
    const char* message;  // "" : passes
};

void ExpectRules(const QString& hint, ValidatedField::Rule rule,
                 std::initializer_list<RuleCase> cases) {
    FieldForm form(hint, std::move(rule));
    // The window is shown so that isVisible can be true, because every child of a hidden window
    // reports itself hidden.
    form.window.show();
    for (const RuleCase& c : cases) {
        const QString shown = form.CheckText(QString::fromUtf8(c.text));
        // An empty expected message marks a passing case.
        if (*c.message) {
            EXPECT_EQ(shown.toStdString(), c.message) << c.text;
            EXPECT_EQ(form.MessageColour(), colours::kError) << c.text;
            EXPECT_FALSE(form.field->IsValid()) << c.text;
            EXPECT_TRUE(form.message->isVisible() && form.marker->isVisible()) << c.text;
            EXPECT_FALSE(form.tick->isVisible()) << c.text;
        } else {
            EXPECT_TRUE(form.field->IsValid()) << c.text << " -> " << shown.toStdString();
            EXPECT_TRUE(form.tick->isVisible()) << c.text;
            EXPECT_FALSE(form.message->isVisible() || form.marker->isVisible()) << c.text;
        }
    }
}

TEST(FieldFeedback, UserNameRules) {
    // 张三 counts as four bytes and is too short, like abcd, while 张三丰 passes; 12345 gets the
    // all-digits message rather than a length one.
    ExpectRules(UserNameHint(), UserNameRule(),
                {{"", "不能为空"},
                 {"zhang san", "包含空格键"},
                 {"abcd", "用户名过短"},
                 {"张三", "用户名过短"},
                 {"张三丰", ""},  // six bytes
                 {"abcdefghijklmnopqrstuvwxyz", "用户名过长"},
                 {"12345", "不能全为数字"},
                 {"zhang_3", ""}});
}

TEST(FieldFeedback, PasswordRules) {
    ExpectRules(PasswordHint(), PasswordRule(),
                {{"", "不能为空"},
                 {"ab1", "密码过短"},
                 {"abcdefgh123456789", "密码过长"},
                 {"123456", "不能全为数字"},
                 {"abcdef", "不能全为字母"},
                 {"!@#$%^", "不能全为字符"},
                 {"abc123", ""}});
}

TEST(FieldFeedback, QqEmailAndCurrentPasswordRules) {
    ExpectRules(QqNumberHint(), QqNumberRule(),
                {{"", "不能为空"}, {"1234", "号码有误"}, {"012345", "号码有误"}, {"10001", ""}});
    ExpectRules(EmailHint(), EmailRule(),
                {{"", "不能为空"},
                 {"a@b", "邮箱有误"},
                 {"zhang@", "邮箱有误"},
                 {"zhang.san@mail.example.com", ""}});
    ExpectRules(CurrentPasswordHint(), CurrentPasswordRule(), {{"", "不能为空"}, {"x", ""}});
}

TEST(FieldFeedback, EditingResetsAndLeavingTrimsAndChecks) {
    FieldForm form(UserNameHint(), UserNameRule());
    ASSERT_TRUE(ShowActive(&form.window));
    EXPECT_EQ(form.message->text(), UserNameHint());
    EXPECT_EQ(form.MessageColour(), colours::kHint);

    form.box->setFocus();
    QTest::keyClicks(form.box, QStringLiteral("  12345 "));
    form.other->setFocus();  // leaving the box checks it
    // Focus moves through the event loop, so the test waits before reading the box, whose leading
    // and trailing spaces are then gone.
    ASSERT_TRUE(testing::WaitFor([&] { return form.other->hasFocus(); }));
    EXPECT_EQ(form.box->text(), QStringLiteral("12345"));
    EXPECT_EQ(form.message->text(), QStringLiteral("不能全为数字"));

    // The first key after a failed check brings the grey hint back.
    form.box->setFocus();
    QTest::keyClick(form.box, Qt::Key_A);
    EXPECT_EQ(form.message->text(), UserNameHint());
    EXPECT_EQ(form.MessageColour(), colours::kHint);
    form.other->setFocus();
    // The text is now 12345a, so leaving the box passes.
    EXPECT_TRUE(form.field->IsValid());
    EXPECT_TRUE(form.tick->isVisible());
    form.box->setFocus();
    // Deleting the a makes the field invalid and hides the tick at once, before the box is left.
    QTest::keyClick(form.box, Qt::Key_Backspace);
    EXPECT_FALSE(form.field->IsValid());
    EXPECT_FALSE(form.tick->isVisible());
}

TEST(FieldFeedback, FollowUpsOfPasswordAndQqNumber) {
    FieldForm password(PasswordHint(), PasswordRule());
    FollowPasswordWithConfirmation(*password.field, password.other);
    ASSERT_TRUE(ShowActive(&password.window));
    password.box->setFocus();
    password.CheckText(QStringLiteral("abc123"));
    // A passing password check moves the focus on to the widget handed to the follow-up.
    EXPECT_TRUE(password.other->hasFocus());

    FieldForm qq(QqNumberHint(), QqNumberRule());
    FieldForm email(EmailHint(), EmailRule());
    FollowQqNumberWithEmail(*qq.field, *email.field);
    qq.window.show();
    email.window.show();
    qq.CheckText(QStringLiteral("12345678"));
    // A valid QQ number becomes the e-mail address with @qq.com added, and that address is then
    // checked and passes.
    EXPECT_EQ(email.box->text(), QStringLiteral("12345678@qq.com"));
    EXPECT_TRUE(email.field->IsValid());
    EXPECT_TRUE(email.tick->isVisible());
    // A wrong number leaves the e-mail box alone.
    email.box->setText(QStringLiteral("mine@example.com"));
    qq.CheckText(QStringLiteral("123"));
    EXPECT_EQ(email.box->text(), QStringLiteral("mine@example.com"));
}

TEST(FieldFeedback, ConfirmationComparesWithThePasswordBox) {
    QLineEdit passwordBox;
    passwordBox.setText(QStringLiteral("abc123"));
    // The comparison is case sensitive: ABC123 does not match abc123.
    ExpectRules(
        ConfirmationHint(), ConfirmationRule(&passwordBox),
        {{"", "不能为空"}, {"abc124", "密码不一致"}, {"ABC123", "密码不一致"}, {"abc123", ""}});
}

TEST(PasswordMeter, RatesByLengthAndKindsOfCharacters) {
    struct Case {
        const char* password;
        PasswordStrength strength;
    };
    // aB1!x has four kinds of character yet rates weak, while Abc12!, with the same four kinds and
    // one character more, rates strong.
    const Case cases[] = {
        {"", PasswordStrength::None},         {"aB1!x", PasswordStrength::Weak},
        {"abcdef", PasswordStrength::Weak},   {"abc123", PasswordStrength::Medium},
        {"Abcdef", PasswordStrength::Medium}, {"Abc12!", PasswordStrength::Strong},
        {"你好", PasswordStrength::Weak},     {"你好吗", PasswordStrength::Weak},
        {"ab12你", PasswordStrength::Medium},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RatePassword(QString::fromUtf8(c.password)), c.strength) << c.password;
}

TEST(PasswordMeter, FollowsTheBoxAndResetsTheField) {
    FieldForm form(PasswordHint(), PasswordRule());
    auto* meter = new PasswordStrengthMeter(&form.window);
    AttachStrengthMeter(*form.field, meter);
    form.window.show();
    // The meter takes a fixed size of 200x14.
    EXPECT_EQ(meter->size(), QSize(200, 14));
    form.CheckText(QStringLiteral("abcdef"));
    EXPECT_EQ(form.message->text(), QStringLiteral("不能全为字母"));
    // Editing after a failed check brings the hint back, and the meter follows each change of
    // text.
    form.box->setText(QStringLiteral("abcdef1"));
    EXPECT_EQ(meter->Strength(), PasswordStrength::Medium);
    EXPECT_EQ(form.message->text(), PasswordHint());
    form.box->setText(QStringLiteral("Abcde1+"));
    EXPECT_EQ(meter->Strength(), PasswordStrength::Strong);
    form.box->clear();
    EXPECT_EQ(meter->Strength(), PasswordStrength::None);
    // The cells are drawn: weak lights the first one in blue, the others stay grey.
    meter->SetStrength(PasswordStrength::Weak);
    // Pixel (2,1) lies in the first cell and (197,1) in the last, at the meter's two ends.
    QImage picture = meter->grab().toImage();
    EXPECT_EQ(QColor(picture.pixel(2, 1)), colours::kAccent);
    EXPECT_NE(QColor(picture.pixel(197, 1)), colours::kAccent);
}

}  // namespace
}  // namespace kelvari::desktop
